import { describe, expect, it } from 'vitest'
import { applyOrder, applyProgress, applyTaskUpdate, countActive, mergeReload, queuedInOrder } from './tasks'
import type { Task } from '../types'

function task(id: string, status: string, extra: Partial<Task> = {}): Task {
  return { id, type: 'encode', inputFile: `/in/${id}.mp4`, outputFile: `/out/${id}.mp4`, status, ...extra }
}

describe('task:updated', () => {
  it('appends an unknown id at the end', () => {
    const list = [task('a', 'running')]
    applyTaskUpdate(list, task('b', 'pending'))
    expect(list.map((t) => t.id)).toEqual(['a', 'b'])
  })

  it('overwrites present fields and keeps the ones left out', () => {
    const list = [task('a', 'running', { args: ['-i', 'x'], logs: ['l1'], progress: { percent: 40 } })]
    const update = { id: 'a', type: 'encode', inputFile: '/in/a.mp4', status: 'failed', error: 'boom' }
    applyTaskUpdate(list, update)
    expect(list[0]).toMatchObject({ status: 'failed', error: 'boom', args: ['-i', 'x'], logs: ['l1'] })
    expect(list[0].progress).toEqual({ percent: 40 })
  })

  it.each([null, 'x', 42, [], {}, { id: 7 }])('ignores the payload %j', (payload) => {
    const list = [task('a', 'running')]
    expect(applyTaskUpdate(list, payload)).toBeNull()
    expect(list).toEqual([task('a', 'running')])
  })
})

describe('task:progress', () => {
  it('merges field by field into a known task', () => {
    const list = [task('a', 'running', { progress: { percent: 10, eta: '00:01:00', speed: '1x' } })]
    expect(applyProgress(list, { taskId: 'a', progress: { percent: 55, speed: '2x' } })).toBe(true)
    expect(list[0].progress).toEqual({ percent: 55, eta: '00:01:00', speed: '2x' })
  })

  it('creates the progress of a task that had none', () => {
    const list = [task('a', 'running')]
    applyProgress(list, { taskId: 'a', progress: { percent: 5 } })
    expect(list[0].progress).toEqual({ percent: 5 })
  })

  it.each([
    ['unknown id', { taskId: 'zz', progress: { percent: 5 } }],
    ['no progress', { taskId: 'a' }],
    ['progress not an object', { taskId: 'a', progress: 5 }],
    ['not an object', 'a'],
  ])('changes nothing for %s', (_, payload) => {
    const list = [task('a', 'running', { progress: { percent: 1 } })]
    expect(applyProgress(list, payload)).toBe(false)
    expect(list).toEqual([task('a', 'running', { progress: { percent: 1 } })])
  })
})

describe('reload', () => {
  it('replaces the list in the answer order', () => {
    const current = [task('a', 'running'), task('x', 'pending')]
    const out = mergeReload(current, [task('b', 'pending'), task('a', 'done')])
    expect(out.map((t) => [t.id, t.status])).toEqual([
      ['b', 'pending'],
      ['a', 'done'],
    ])
  })

  it.each([null, undefined, 'nope', {}])('an answer without a list (%j) empties it', (answer) => {
    expect(mergeReload([task('a', 'done')], answer)).toEqual([])
  })

  // A task that failed within milliseconds sent its last events before the reload answered.
  it.each(['done', 'failed', 'canceled', 'interrupted'])(
    'never moves a %s task back to unfinished',
    (final) => {
      const mine = task('a', final, { progress: { percent: 100 }, completedAt: '2026-01-01T00:00:00Z' })
      for (const stale of ['pending', 'running']) {
        const out = mergeReload([mine], [task('a', stale, { progress: { percent: 0 } })])
        expect(out).toEqual([mine])
      }
    },
  )

  it('takes a final answer over an unfinished entry, and one final status over another', () => {
    const out = mergeReload(
      [task('a', 'running'), task('b', 'canceled')],
      [task('a', 'failed'), task('b', 'done')],
    )
    expect(out.map((t) => t.status)).toEqual(['failed', 'done'])
  })

  it('skips entries that are not tasks', () => {
    expect(mergeReload([], [null, { id: 3 }, task('a', 'done')]).map((t) => t.id)).toEqual(['a'])
  })
})

it('counts running and pending tasks', () => {
  const list = ['running', 'pending', 'done', 'failed', 'canceled', 'pending', 'odd'].map((s, i) =>
    task(String(i), s),
  )
  expect(countActive(list)).toBe(3)
  expect(countActive([])).toBe(0)
})

describe('tasks:order', () => {
  const list = () => [
    task('r', 'running'),
    task('q1', 'queued', { queueSeq: 4 }),
    task('d', 'done'),
    task('q2', 'queued', { queueSeq: 7 }),
    task('p1', 'pending'),
  ]
  it.each<[string, unknown, string[]]>([
    ['the whole list', { ids: ['d', 'q2', 'p1', 'q1', 'r'] }, ['d', 'q2', 'p1', 'q1', 'r']],
    ['the waiting tasks only', { ids: ['p1', 'q2', 'q1'] }, ['r', 'p1', 'd', 'q2', 'q1']],
    ['unknown ids among them', { ids: ['zz', 'q2', 7, 'q1'] }, ['r', 'q2', 'd', 'q1', 'p1']],
    ['the same order', { ids: ['q1', 'q2'] }, ['r', 'q1', 'd', 'q2', 'p1']],
    ['no ids', {}, ['r', 'q1', 'd', 'q2', 'p1']],
    ['not an object', 'q2,q1', ['r', 'q1', 'd', 'q2', 'p1']],
  ])('puts %s in order and leaves the others in their places', (_, payload, ids) => {
    const l = list()
    const before = new Map(l.map((t) => [t.id, t]))
    applyOrder(l, payload)
    expect(l.map((t) => t.id)).toEqual(ids)
    // the same entries, so the view keeps following them
    for (const t of l) expect(t).toBe(before.get(t.id))
  })

  it('lists the queued tasks in the order of the list, which is the order they start in', () => {
    const l = list()
    applyOrder(l, { ids: ['q2', 'q1'] })
    expect(queuedInOrder(l).map((t) => t.id)).toEqual(['q2', 'q1'])
  })
})

it('counts paused and queued tasks as active too: they still hold their places', () => {
  const list = ['paused', 'queued', 'interrupted', 'running'].map((s, i) => task(String(i), s))
  expect(countActive(list)).toBe(3)
})
