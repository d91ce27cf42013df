import { describe, expect, it } from 'vitest'
import { failureText, submitJob, type SubmitCalls } from './submit'

describe('failureText', () => {
  it.each([
    ['an Error', new Error('task manager not initialized'), '添加失败: task manager not initialized'],
    [
      'a bare text, as the shell may reject with',
      'json: cannot unmarshal',
      '添加失败: json: cannot unmarshal',
    ],
    ['an object with a message', { message: 'refused' }, '添加失败: refused'],
    ['an Error without a message', new Error(''), '添加失败: Error'],
    ['nothing', undefined, '添加失败: undefined'],
  ])('%s', (_, err, want) => {
    expect(failureText(err)).toBe(want)
  })
})

describe('submitJob', () => {
  function recorder(fail?: string) {
    const log: string[] = []
    const step = (name: string) => async (arg: unknown) => {
      log.push(`${name}(${String(arg)})`)
      if (name === fail) throw new Error(`${name} refused`)
      return name === 'add' ? 'id1' : undefined
    }
    const calls: SubmitCalls = { addTask: step('add'), setHWAccel: step('accel'), startTask: step('start') }
    return { log, calls }
  }

  it.each([
    ['add-first', undefined, ['add(T)', 'accel(cuda)', 'start(id1)']],
    ['accel-first', undefined, ['accel(cuda)', 'add(T)', 'start(id1)']],
    ['add-first', 'add', ['add(T)']],
    ['add-first', 'accel', ['add(T)', 'accel(cuda)']],
    ['accel-first', 'accel', ['accel(cuda)']],
    ['accel-first', 'start', ['accel(cuda)', 'add(T)', 'start(id1)']],
  ] as const)('%s, failing at %s', async (order, fail, want) => {
    const { log, calls } = recorder(fail)
    const done = submitJob(calls, 'T', 'cuda', order)
    if (fail) await expect(done).rejects.toThrow(`${fail} refused`)
    else await expect(done).resolves.toBe('id1')
    expect(log).toEqual(want)
  })
})

describe('submitJob after a failed press', () => {
  // Each step fails while its name is in `failing`; AddTask hands out a new id each time.
  function backEnd(failing: Set<string>) {
    const log: string[] = []
    let ids = 0
    const step = (name: string) => async (arg: unknown) => {
      log.push(`${name}(${typeof arg === 'string' ? arg : 'T'})`)
      if (failing.has(name)) throw new Error(`${name} refused`)
      return name === 'add' ? `id${++ids}` : undefined
    }
    const calls: SubmitCalls = { addTask: step('add'), setHWAccel: step('accel'), startTask: step('start') }
    return { log, calls }
  }

  it.each([
    ['add-first', 'start', ['add(T)', 'accel(cuda)', 'start(id1)', 'accel(cuda)', 'start(id1)']],
    ['add-first', 'accel', ['add(T)', 'accel(cuda)', 'accel(cuda)', 'start(id1)']],
    ['accel-first', 'start', ['accel(cuda)', 'add(T)', 'start(id1)', 'accel(cuda)', 'start(id1)']],
    ['add-first', 'add', ['add(T)', 'add(T)', 'accel(cuda)', 'start(id1)']],
  ] as const)('%s, failing once at %s, starts the task it added', async (order, fail, want) => {
    const failing = new Set<string>([fail])
    const { log, calls } = backEnd(failing)
    const added = { id: '', key: '' }
    const task = { type: 'encode', inputFile: '/a.mp4', createdAt: '2026-01-01T00:00:00.000Z' }
    await expect(submitJob(calls, task, 'cuda', order, added)).rejects.toThrow(`${fail} refused`)
    failing.clear()
    const later = { ...task, createdAt: '2026-01-01T00:00:05.000Z' }
    await expect(submitJob(calls, later, 'cuda', order, added)).resolves.toBe('id1')
    expect(log).toEqual(want)
    expect(added).toEqual({ id: '', key: '' })
  })

  it('adds anew when the job or its accelerator changed', async () => {
    const { log, calls } = backEnd(new Set(['start']))
    const added = { id: '', key: '' }
    const task = { type: 'encode', inputFile: '/a.mp4' }
    await expect(submitJob(calls, task, '', 'add-first', added)).rejects.toThrow()
    await expect(submitJob(calls, task, 'cuda', 'add-first', added)).rejects.toThrow()
    await expect(
      submitJob(calls, { ...task, inputFile: '/b.mp4' }, 'cuda', 'add-first', added),
    ).rejects.toThrow()
    expect(log.filter((l) => l.startsWith('add'))).toHaveLength(3)
    expect(added.id).toBe('id3')
  })
})
