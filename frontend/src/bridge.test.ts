import { afterEach, describe, expect, it } from 'vitest'
import {
  bridge,
  direct,
  errorMessage,
  hasEvents,
  hasMethod,
  invoke,
  onEvent,
  platform,
  tryCall,
} from './bridge'
import { installFakeBridge } from './testing/fakeBridge'

afterEach(() => {
  delete window.clipwright
})

describe('without the bound object', () => {
  it('skips direct calls, rejects bridge operations and subscribes to nothing', async () => {
    expect(hasMethod('GetConfig')).toBe(false)
    expect(hasEvents()).toBe(false)
    await expect(direct.getConfig()).resolves.toBeUndefined()
    await expect(bridge.getTasks()).rejects.toThrow('GetTasks')
    expect(() => onEvent('task:log', () => {})).not.toThrow()
    expect(['linux', 'windows']).toContain(platform())
  })

  it.each([null, 42, 'x', {}, { call: 'nope' }, { App: null }])('treats %j as missing', async (obj) => {
    window.clipwright = obj as never
    expect(hasMethod('GetTasks')).toBe(false)
    await expect(invoke('GetTasks')).rejects.toBeInstanceOf(Error)
  })
})

describe('with a call function', () => {
  it('passes arguments and answers through, and rejects with the exact message', async () => {
    const fake = installFakeBridge({
      AddTask: (t: unknown) => `id-${(t as { type: string }).type}`,
      StartTask: new Error('task not found: x'),
    })
    await expect(bridge.addTask({ type: 'encode' })).resolves.toBe('id-encode')
    const err = await bridge.startTask('x').catch((e: unknown) => e)
    expect(errorMessage(err)).toBe('task not found: x')
    expect(fake.calls).toEqual([
      { method: 'AddTask', args: [{ type: 'encode' }] },
      { method: 'StartTask', args: ['x'] },
    ])
  })

  it('counts only listed methods as offered, and all when there is no list', () => {
    installFakeBridge({ GetConfig: {} })
    expect([hasMethod('GetConfig'), hasMethod('GetGPUInfo')]).toEqual([true, false])
    installFakeBridge({ GetConfig: {} }, { allMethods: true })
    expect(hasMethod('GetGPUInfo')).toBe(true)
  })

  it('turns a throwing call into a rejection and a failed direct call into no answer', async () => {
    window.clipwright = {
      call: () => {
        throw new Error('sync failure')
      },
    }
    await expect(invoke('GetTasks')).rejects.toThrow('sync failure')
    await expect(tryCall('GetTasks')).resolves.toBeUndefined()
  })

  it('reports the platform it was given', () => {
    installFakeBridge({}, { platform: 'windows' })
    expect(platform()).toBe('windows')
  })
})

describe('with the bound object as a member', () => {
  it('calls its methods and knows which exist', async () => {
    const seen: unknown[][] = []
    window.clipwright = {
      platform: 'linux',
      on: () => {},
      App: {
        GetMediaInfo: async (...a: unknown[]) => {
          seen.push(a)
          return { streams: [] }
        },
        RemoveTask: async () => {
          throw new Error('cannot remove running task')
        },
      },
    }
    expect([hasMethod('GetMediaInfo'), hasMethod('GetConfig')]).toEqual([true, false])
    await expect(bridge.getMediaInfo('/a b.mp4')).resolves.toEqual({ streams: [] })
    expect(seen).toEqual([['/a b.mp4']])
    await expect(bridge.removeTask('x')).rejects.toThrow('cannot remove running task')
    await expect(direct.getConfig()).resolves.toBeUndefined()
  })
})

it('keeps delivering events after a handler throws', () => {
  const fake = installFakeBridge({})
  const got: unknown[] = []
  onEvent('task:log', (p) => {
    if (p === 'bad') throw new Error('handler failed')
    got.push(p)
  })
  const warn = console.warn
  console.warn = () => {}
  try {
    fake.emit('task:log', 'bad')
    fake.emit('task:log', 'good')
  } finally {
    console.warn = warn
  }
  expect(got).toEqual(['good'])
})

it.each([
  ['a text', 'boom', 'boom'],
  ['an Error', new Error('boom'), 'boom'],
  ['an object with a message', { message: 'boom' }, 'boom'],
  ['a number', 3, '3'],
])('errorMessage of %s', (_, e, want) => expect(errorMessage(e)).toBe(want))

describe('getLanguage', () => {
  it.each([
    ['the answer', { setting: 'en', language: 'en' }, { setting: 'en', language: 'en' }],
    ['the default of the test stand-in', 'default', { setting: 'system', language: 'zh' }],
    ['nothing on a failure', new Error('boom'), undefined],
    ['nothing when not offered', undefined, undefined],
  ])('gives %s', async (_, answer, want) => {
    installFakeBridge(answer === 'default' ? {} : { GetLanguage: answer })
    await expect(direct.getLanguage()).resolves.toEqual(want)
  })
})
