// The preset menu of the job pages against a back end that keeps presets as the real one does:
// applying one fills the form and the next task, saving takes the form (never the input, output
// or cut), names are checked, unverified hardware encoders give way to software, imports ask about
// names in use, and a page opens with its default.
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import type { Component } from 'vue'
import { describe, expect, it } from 'vitest'
import EncodePage from './EncodePage.vue'
import RemuxPage from './RemuxPage.vue'
import BurnPage from './BurnPage.vue'
import type { FakeBridge } from '../testing/fakeBridge'
import { addedTasks, byId, chooseInput, has, jobPageTests, submit, value } from '../testing/page'
import { burnEncodeDefaults, encodeDefaults } from '../lib/submit'
import type { GPUInfo, MediaInfo, Preset, PresetJob } from '../types'

const movie: MediaInfo = {
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, r_frame_rate: '25/1' },
    { index: 1, codec_type: 'audio', codec_name: 'aac' },
    { index: 2, codec_type: 'audio', codec_name: 'aac' },
    { index: 3, codec_type: 'subtitle', codec_name: 'subrip' },
  ],
  format: { duration: '2.0' },
}

const cpu: GPUInfo = {
  name: 'CPU',
  vendor: 'cpu',
  encoders: [
    { name: 'libx264', codec: 'h264', label: 'H.264 (libx264)', available: true },
    { name: 'libx265', codec: 'hevc', label: 'H.265/HEVC (libx265)', available: true },
  ],
}
const nvidia: GPUInfo = {
  name: 'GeForce',
  vendor: 'nvidia',
  encoders: [
    { name: 'h264_nvenc', codec: 'h264', label: 'H.264 (NVENC)', available: false },
    { name: 'hevc_nvenc', codec: 'hevc', label: 'HEVC (NVENC)', available: true },
  ],
}

const start = jobPageTests(movie, {
  SelectInputFile: '/v/first.mp4',
  GetConfig: { outputDir: '', namingRule: '{name}_{codec}' },
})

const user = (job: PresetJob, name: string, settings: Preset['settings']): Preset => ({
  name,
  job,
  builtIn: false,
  settings,
})
const builtIn = (job: PresetJob, name: string, settings: Preset['settings']): Preset => ({
  ...user(job, name, settings),
  builtIn: true,
})

/**
 * Answers of a back end that keeps `presets`: SavePreset creates or replaces by job and name
 * (refusing a built-in's name), DeletePreset removes, defaults are kept per job.
 */
function presetBackend(presets: Preset[], defaults: Partial<Record<PresetJob, string>> = {}) {
  const kept = { encode: '', remux: '', burn: '', ...defaults }
  return {
    GetPresets: () => structuredClone(presets),
    GetPresetDefaults: () => ({ ...kept }),
    SavePreset: (p: Preset) => {
      const at = presets.findIndex((x) => x.job === p.job && x.name === p.name)
      if (at >= 0 && presets[at].builtIn) return new Error('built-in name')
      if (at >= 0) presets[at] = p
      else presets.push(p)
      return null
    },
    DeletePreset: (job: PresetJob, name: string) => {
      const at = presets.findIndex((x) => x.job === job && x.name === name && !x.builtIn)
      if (at >= 0) presets.splice(at, 1)
      return null
    },
    SetPresetDefault: (job: PresetJob, name: string) => {
      kept[job] = name
      return null
    },
  }
}

async function mountWith(page: Component, answers: Record<string, unknown>, gpuInfo: GPUInfo[] = [cpu]) {
  const { wrapper, fake } = start(page, answers, { props: { gpuInfo } })
  await flushPromises()
  return { wrapper, fake }
}

async function choose(w: VueWrapper, name: string) {
  await byId(w, 'preset-select').setValue(name)
  await flushPromises()
}

async function nameAndConfirm(w: VueWrapper, button: string, name: string) {
  await byId(w, button).trigger('click')
  await byId(w, 'preset-name').setValue(name)
  await byId(w, 'preset-name-panel').trigger('submit')
  await flushPromises()
}

const saved = (fake: FakeBridge) => fake.callsOf('SavePreset').map(([p]) => p as Preset)
const isOff = (w: VueWrapper, id: string) => byId(w, id).attributes('disabled') !== undefined

describe('applying a preset', () => {
  const cases: {
    job: PresetJob
    page: Component
    settings: Preset['settings']
    fill?: (w: VueWrapper) => Promise<void>
    fields: Record<string, string>
    output: string
    record: Record<string, unknown>
  }[] = [
    {
      job: 'encode',
      page: EncodePage,
      settings: {
        encode: {
          videoCodec: 'libx265',
          audioCodec: 'libopus',
          crf: 0,
          videoBitrate: '8M',
          preset: 'slow',
          width: 1280,
          height: 720,
          fps: 30,
          audioBitrate: '128k',
        },
        output: { format: 'mkv', naming: '{name}_small' },
      },
      fields: {
        'video-codec': 'libx265',
        'rate-mode': 'bitrate',
        'bitrate-amount': '8',
        'bitrate-unit': 'M',
        preset: 'slow',
        width: '1280',
        'output-format': 'mkv',
      },
      output: '/v/first_small.mkv',
      record: {
        encode: {
          ...encodeDefaults(),
          videoCodec: 'libx265',
          audioCodec: 'libopus',
          crf: 0,
          videoBitrate: '8M',
          preset: 'slow',
          width: 1280,
          height: 720,
          fps: 30,
          audioBitrate: '128k',
          mapStreams: null,
        },
      },
    },
    {
      job: 'remux',
      page: RemuxPage,
      settings: {
        remux: { outputFormat: 'mkv' },
        tracks: { audio: 'first', subtitle: 'none' },
        output: { format: 'mkv', naming: '' },
      },
      fields: {},
      output: '/v/first_copy.mkv',
      record: { remux: { outputFormat: 'mkv', mapStreams: [0, 1], subFiles: [], audioFiles: [] } },
    },
    {
      job: 'burn',
      page: BurnPage,
      settings: {
        encode: { ...burnEncodeDefaults(), videoCodec: 'libx265', crf: 30, preset: 'fast' },
        style: { alignment: 6, marginV: 40 },
        output: { format: 'mp4', naming: '{name}_subbed' },
      },
      fill: (w) => byId(w, 'add-row').trigger('click'),
      fields: { 'video-codec': 'libx265', 'crf-value': '30', preset: 'fast' },
      output: '/v/first_subbed.mp4',
      record: {
        encode: { ...burnEncodeDefaults(), videoCodec: 'libx265', crf: 30, preset: 'fast', mapStreams: null },
        subtitle: {
          subtitles: [
            { source: 'internal', index: 3, filePath: '', language: '', alignment: 6, marginV: 40 },
          ],
        },
      },
    },
  ]

  it.each(cases)('$job: fills the fields and the next task carries them', async (c) => {
    const { wrapper, fake } = await mountWith(c.page, presetBackend([user(c.job, 'Mine', c.settings)]))
    await chooseInput(wrapper)
    await choose(wrapper, 'Mine')
    await c.fill?.(wrapper)
    await flushPromises()
    for (const [id, want] of Object.entries(c.fields)) {
      const el = byId(wrapper, id)
      const shown = ['INPUT', 'SELECT'].includes(el.element.tagName) ? value(wrapper, id) : el.text()
      expect(shown, id).toBe(want)
    }
    if (c.job === 'remux') expect(wrapper.get('.container-btn.chosen').text()).toContain('MKV')
    expect(value(wrapper, 'output-path')).toBe(c.output)
    await submit(wrapper)
    expect(addedTasks(fake)).toMatchObject([{ outputFile: c.output, ...c.record }])
  })

  it('puts the preset back on the cleared form after a submission', async () => {
    const settings = { encode: { ...encodeDefaults(), width: 640 }, output: { format: 'mkv', naming: '' } }
    const { wrapper } = await mountWith(EncodePage, presetBackend([user('encode', 'Small', settings)]))
    await chooseInput(wrapper)
    await choose(wrapper, 'Small')
    await byId(wrapper, 'width').setValue('800')
    await submit(wrapper)
    expect([value(wrapper, 'width'), value(wrapper, 'output-format')]).toEqual(['640', 'mkv'])
    expect(value(wrapper, 'preset-select')).toBe('Small')
  })
})

describe('saving the form as a new preset', () => {
  const cases: {
    job: PresetJob
    page: Component
    touch: (w: VueWrapper) => Promise<unknown>
    settings: Preset['settings']
  }[] = [
    {
      job: 'encode',
      page: EncodePage,
      touch: async (w) => {
        await byId(w, 'width').setValue('1280')
        await byId(w, 'output-format').setValue('webm')
      },
      settings: {
        encode: { ...encodeDefaults(), width: 1280 },
        output: { format: 'webm', naming: '' },
      },
    },
    {
      job: 'remux',
      page: RemuxPage,
      // The second audio and the subtitle off: the first audio only, no subtitles.
      touch: async (w) => {
        await byId(w, 'container-mkv').trigger('click')
        await byId(w, 'switch-2').trigger('click')
        await byId(w, 'switch-3').trigger('click')
      },
      settings: {
        remux: { outputFormat: 'mkv' },
        tracks: { audio: 'first', subtitle: 'none' },
        output: { format: 'mkv', naming: '' },
      },
    },
    {
      job: 'burn',
      page: BurnPage,
      touch: async (w) => {
        await byId(w, 'crf-slider').setValue('20')
        await byId(w, 'add-row').trigger('click')
        await byId(w, 'row-advanced').trigger('click')
        await byId(w, 'row-alignment').setValue('2')
        await byId(w, 'row-margin').setValue('30')
      },
      settings: {
        encode: { ...burnEncodeDefaults(), crf: 20 },
        style: { alignment: 2, marginV: 30 },
        output: { format: 'mp4', naming: '' },
      },
    },
  ]

  it.each(cases)('$job: sends the fields, never the input, output or cut', async (c) => {
    const { wrapper, fake } = await mountWith(c.page, presetBackend([]))
    await chooseInput(wrapper)
    await byId(wrapper, 'cut-start').setValue('0.5')
    await c.touch(wrapper)
    await flushPromises()
    await nameAndConfirm(wrapper, 'preset-new', '  Mine  ')
    const [preset] = saved(fake)
    expect(preset).toEqual({ name: 'Mine', job: c.job, builtIn: false, settings: c.settings })
    expect(JSON.stringify(preset)).not.toMatch(/\/v\/|"cut"|"start"/)
    expect(value(wrapper, 'preset-select')).toBe('Mine')
    expect(has(wrapper, 'preset-name-panel')).toBe(false)
  })
})

describe('preset names', () => {
  const presets = () => [
    builtIn('encode', 'Fast', { encode: encodeDefaults() }),
    user('encode', 'Mine', { encode: encodeDefaults() }),
    user('encode', 'Other', { encode: encodeDefaults() }),
  ]
  const cases: { action: string; name: string; error: string; refusal?: string }[] = [
    { action: 'preset-new', name: '   ', error: '请输入预设名称' },
    { action: 'preset-new', name: '😀'.repeat(65), error: '预设名称不能超过 64 个字符' },
    { action: 'preset-new', name: 'Fast', error: '已有名为「Fast」的预设' },
    { action: 'preset-new', name: 'Mine', error: '已有名为「Mine」的预设' },
    { action: 'preset-rename', name: 'Other', error: '已有名为「Other」的预设' },
    { action: 'preset-rename', name: '', error: '请输入预设名称' },
    { action: 'preset-new', name: 'Bad', error: 'settings refused', refusal: 'settings refused' },
  ]

  it.each(cases)('$action "$name": $error', async (c) => {
    const back = presetBackend(presets())
    const { wrapper, fake } = await mountWith(EncodePage, {
      ...back,
      SavePreset: c.refusal ? new Error(c.refusal) : back.SavePreset,
    })
    await choose(wrapper, 'Mine')
    await nameAndConfirm(wrapper, c.action, c.name)
    expect(byId(wrapper, 'preset-name-error').text()).toBe(c.error)
    expect(fake.callsOf('SavePreset')).toHaveLength(c.refusal ? 1 : 0)
    expect(fake.callsOf('DeletePreset')).toEqual([])
  })

  it('counts characters, not UTF-16 units: 64 of them are taken', async () => {
    const { wrapper, fake } = await mountWith(EncodePage, presetBackend(presets()))
    await nameAndConfirm(wrapper, 'preset-new', '😀'.repeat(64))
    expect(saved(fake).map((p) => p.name)).toEqual(['😀'.repeat(64)])
  })

  it('a rename saves the new name, removes the old and moves the default along', async () => {
    const { wrapper, fake } = await mountWith(EncodePage, presetBackend(presets(), { encode: 'Mine' }))
    await nameAndConfirm(wrapper, 'preset-rename', 'Renamed')
    expect(saved(fake).map((p) => p.name)).toEqual(['Renamed'])
    expect(fake.callsOf('DeletePreset')).toEqual([['encode', 'Mine']])
    expect(fake.callsOf('SetPresetDefault')).toEqual([['encode', 'Renamed']])
    expect(value(wrapper, 'preset-select')).toBe('Renamed')
  })
})

describe('built-in and user presets', () => {
  const presets = () => [
    builtIn('encode', 'Fast', { encode: { ...encodeDefaults(), preset: 'veryfast' } }),
    user('encode', 'Mine', { encode: encodeDefaults() }),
  ]

  it('a built-in cannot be updated, renamed or deleted; a copy saves its settings under a new name', async () => {
    const { wrapper, fake } = await mountWith(EncodePage, presetBackend(presets()))
    expect(byId(wrapper, 'preset-select').text()).toContain('Fast（内置）')
    await choose(wrapper, 'Fast')
    expect(['preset-update', 'preset-rename', 'preset-delete'].map((id) => isOff(wrapper, id))).toEqual([
      true,
      true,
      true,
    ])
    await byId(wrapper, 'width').setValue('320')
    await byId(wrapper, 'preset-copy').trigger('click')
    expect(value(wrapper, 'preset-name')).toBe('Fast 副本')
    await byId(wrapper, 'preset-name-panel').trigger('submit')
    await flushPromises()
    expect(saved(fake)).toEqual([user('encode', 'Fast 副本', presets()[0].settings)])
    expect(has(wrapper, 'preset-copy')).toBe(false)
    expect(isOff(wrapper, 'preset-update')).toBe(false)
  })

  it('deletes a user preset only once the page asked', async () => {
    const { wrapper, fake } = await mountWith(EncodePage, presetBackend(presets()))
    await choose(wrapper, 'Mine')
    await byId(wrapper, 'preset-delete').trigger('click')
    expect(byId(wrapper, 'preset-delete-panel').text()).toContain('删除预设「Mine」？')
    await byId(wrapper, 'preset-delete-no').trigger('click')
    expect(fake.callsOf('DeletePreset')).toEqual([])
    await byId(wrapper, 'preset-delete').trigger('click')
    await byId(wrapper, 'preset-delete-yes').trigger('click')
    await flushPromises()
    expect(fake.callsOf('DeletePreset')).toEqual([['encode', 'Mine']])
    expect(value(wrapper, 'preset-select')).toBe('')
  })

  it('update overwrites the chosen user preset with the form', async () => {
    const { wrapper, fake } = await mountWith(EncodePage, presetBackend(presets()))
    await choose(wrapper, 'Mine')
    await byId(wrapper, 'height').setValue('480')
    await byId(wrapper, 'preset-update').trigger('click')
    await flushPromises()
    expect(saved(fake)).toEqual([
      user('encode', 'Mine', {
        encode: { ...encodeDefaults(), height: 480 },
        output: { format: 'mp4', naming: '' },
      }),
    ])
    expect(byId(wrapper, 'preset-status').text()).toBe('已更新预设「Mine」')
  })
})

describe('hardware encoders', () => {
  it.each([
    {
      codec: 'h264_nvenc',
      shown: 'libx264',
      notice: '本机没有可用的 h264_nvenc 编码器，已改用软件编码器 libx264',
    },
    {
      codec: 'hevc_qsv',
      shown: 'libx265',
      notice: '本机没有可用的 hevc_qsv 编码器，已改用软件编码器 libx265',
    },
    { codec: 'hevc_nvenc', shown: 'hevc_nvenc', notice: '' },
  ])('$codec applies as $shown', async ({ codec, shown, notice }) => {
    const settings = { encode: { ...encodeDefaults(), videoCodec: codec, preset: 'p5' } }
    const { wrapper, fake } = await mountWith(EncodePage, presetBackend([user('encode', 'GPU', settings)]), [
      nvidia,
      cpu,
    ])
    await chooseInput(wrapper)
    await choose(wrapper, 'GPU')
    expect(value(wrapper, 'video-codec')).toBe(shown)
    expect(has(wrapper, 'page-notice') ? byId(wrapper, 'page-notice').text() : '').toBe(notice)
    await submit(wrapper)
    expect(addedTasks<{ encode: { videoCodec: string } }>(fake)[0].encode.videoCodec).toBe(shown)
  })

  it('a default applied before the adapters are known falls back once they come', async () => {
    const settings = { encode: { ...encodeDefaults(), videoCodec: 'h264_nvenc' } }
    const { wrapper } = await mountWith(
      EncodePage,
      presetBackend([user('encode', 'GPU', settings)], { encode: 'GPU' }),
      [],
    )
    await wrapper.setProps({ gpuInfo: [nvidia, cpu] })
    await flushPromises()
    expect(value(wrapper, 'video-codec')).toBe('libx264')
    expect(byId(wrapper, 'page-notice').text()).toContain('h264_nvenc')
  })
})

describe('opening a page', () => {
  it.each([
    { default: 'Small', width: '640', chosen: 'Small' },
    { default: '', width: '0', chosen: '' },
    { default: 'Gone', width: '0', chosen: '' },
  ])('with the default "$default" applies it when it exists', async (c) => {
    const settings = { encode: { ...encodeDefaults(), width: 640 } }
    const { wrapper } = await mountWith(
      EncodePage,
      presetBackend([user('encode', 'Small', settings)], { encode: c.default, remux: 'Small' }),
    )
    expect([value(wrapper, 'width'), value(wrapper, 'preset-select')]).toEqual([c.width, c.chosen])
  })

  it('shows no menu to a back end without presets', async () => {
    const { wrapper } = await mountWith(EncodePage, {})
    expect(has(wrapper, 'presets')).toBe(false)
  })

  it('sets and clears the default of its own job', async () => {
    const { wrapper, fake } = await mountWith(
      RemuxPage,
      presetBackend([user('remux', 'Keep', { remux: { outputFormat: 'mkv' } })]),
    )
    await choose(wrapper, 'Keep')
    await byId(wrapper, 'preset-default').trigger('click')
    await flushPromises()
    expect(byId(wrapper, 'preset-select').text()).toContain('Keep · 默认')
    await byId(wrapper, 'preset-default').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SetPresetDefault')).toEqual([
      ['remux', 'Keep'],
      ['remux', ''],
    ])
  })
})

describe('import and export', () => {
  const mine = () => [
    user('encode', 'A', { encode: encodeDefaults() }),
    user('encode', 'B', { encode: { ...encodeDefaults(), crf: 30 } }),
    user('remux', 'R', { remux: { outputFormat: 'mkv' } }),
  ]

  it('tells what was taken and left out, and asks about each name in use', async () => {
    const incomingA = user('encode', 'A', { encode: { ...encodeDefaults(), crf: 18 } })
    const incomingB = user('encode', 'B', { encode: { ...encodeDefaults(), crf: 40 } })
    const back = presetBackend(mine())
    const { wrapper, fake } = await mountWith(EncodePage, {
      ...back,
      SelectPresetsFile: '/p/in.json',
      ImportPresets: {
        taken: ['New', 'Newer'],
        notTaken: [{ name: 'New', field: 'encode.crf', reason: '超出范围' }],
        conflicts: [incomingA, incomingB],
      },
    })
    await byId(wrapper, 'preset-import').trigger('click')
    await flushPromises()
    expect(fake.callsOf('ImportPresets')).toEqual([['/p/in.json']])
    expect(byId(wrapper, 'page-notice').text()).toBe(
      '已导入 2 个预设：New、Newer\n以下设置未导入：\n「New」encode.crf：超出范围',
    )
    expect(byId(wrapper, 'preset-conflict-text').text()).toBe('替换已有的预设「A」？')
    await byId(wrapper, 'preset-conflict-replace').trigger('click')
    await flushPromises()
    expect(byId(wrapper, 'preset-conflict-text').text()).toBe('替换已有的预设「B」？')
    await byId(wrapper, 'preset-conflict-skip').trigger('click')
    await flushPromises()
    expect(saved(fake)).toEqual([incomingA])
    expect(has(wrapper, 'preset-conflict')).toBe(false)
  })

  it('a cancelled file dialog imports nothing', async () => {
    const { wrapper, fake } = await mountWith(EncodePage, {
      ...presetBackend(mine()),
      SelectPresetsFile: '',
      ImportPresets: { taken: [], notTaken: [], conflicts: [] },
    })
    await byId(wrapper, 'preset-import').trigger('click')
    await flushPromises()
    expect(fake.callsOf('ImportPresets')).toEqual([])
  })

  it.each([
    { unchecked: [] as number[], names: [] as string[] },
    { unchecked: [0], names: ['B'] },
  ])('exports the job user presets checked (all: [])', async ({ unchecked, names }) => {
    const { wrapper, fake } = await mountWith(EncodePage, {
      ...presetBackend(mine()),
      SelectPresetsSaveFile: '/p/out.json',
      ExportPresets: null,
    })
    await byId(wrapper, 'preset-export').trigger('click')
    const items = wrapper.findAll('[data-testid="preset-export-item"]')
    expect(items).toHaveLength(2)
    for (const i of unchecked) await items[i].setValue(false)
    await byId(wrapper, 'preset-export-ok').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SelectPresetsSaveFile')).toEqual([['clipwright-presets.json']])
    expect(fake.callsOf('ExportPresets')).toEqual([['/p/out.json', 'encode', names]])
  })
})
