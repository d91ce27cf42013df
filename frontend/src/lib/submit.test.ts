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
