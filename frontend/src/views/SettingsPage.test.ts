import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import SettingsPage from './SettingsPage.vue'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'
import { byId, optionTexts, value } from '../testing/page'
import type { GPUInfo } from '../types'
import { rules } from '../lib/rules'
import answer from '../testing/rules.json'
import { currentLocale, setLocale, type Locale } from '../i18n'

const intel: GPUInfo = {
  name: 'Intel UHD 630',
  vendor: 'intel',
  encoders: [
    {
      name: 'h264_qsv',
      codec: 'h264',
      label: 'H.264 QSV',
      available: false,
      reason: 'Error initializing an internal MFX session: unsupported (-3)',
    },
  ],
}
const nvidia: GPUInfo = {
  name: 'RTX 4060',
  vendor: 'nvidia',
  encoders: [
    { name: 'h264_nvenc', codec: 'h264', label: 'H.264 NVENC', available: true },
    { name: 'av1_nvenc', codec: 'av1', label: 'AV1 NVENC', available: false, reason: '此 ffmpeg 未提供' },
  ],
}
const cpu: GPUInfo = {
  name: 'Ryzen 5',
  vendor: 'cpu',
  encoders: [{ name: 'libx264', codec: 'h264', label: 'H.264 (libx264)', available: true }],
}
const accelerators = [
  { name: 'cuda', available: true, reason: '' },
  { name: 'vaapi', available: false, reason: 'Device creation failed: -542398533.' },
  { name: 'qsv', available: true, reason: '' },
]
const found = {
  ffmpegPath: '/usr/bin/ffmpeg',
  ffprobePath: '/usr/bin/ffprobe',
  ffmpegVer: 'ffmpeg version 5.1.8-0+deb12u1',
  ffprobeVer: 'ffprobe version 5.1.8-0+deb12u1',
}

let fake: FakeBridge | undefined
afterEach(() => {
  fake?.uninstall()
  fake = undefined
  rules.value = null
  vi.restoreAllMocks()
})

async function setup(answers: Record<string, unknown> = {}) {
  const all: Record<string, unknown> = {
    CheckFFmpeg: found,
    GetGPUInfo: [nvidia, intel, cpu],
    GetAccelerators: accelerators,
    RedetectHardware: null,
    GetConfig: { theme: 'light', preferredAccel: '', outputDir: '', namingRule: '' },
    SetHWAccel: null,
    SaveConfig: null,
    SelectOutputDir: '/home/u/Videos/out',
    ...answers,
  }
  fake = installFakeBridge(all)
  const wrapper = mount(SettingsPage)
  await flushPromises()
  return { wrapper, fake }
}

const adapterRows = (w: VueWrapper) =>
  w
    .findAll('[data-testid="adapter"]')
    .map((a) => [
      a.get('.adapter-name').text(),
      a.get('.avail-badge').text(),
      ...a.findAll('.encoder-line').map((l) => l.text().replace(/\s+/g, ' ')),
    ])
const dots = (w: VueWrapper) => w.findAll('.tool-box .dot').map((d) => d.classes().includes('dot-ok'))

describe('SettingsPage', () => {
  it('shows the tools, the adapters and its texts after detection', async () => {
    const { wrapper, fake } = await setup()
    const text = wrapper.text()
    for (const t of [
      '设置',
      'FFmpeg 状态',
      '重新检测',
      'FFmpeg',
      'FFprobe',
      '版本',
      '路径',
      'ffmpeg version 5.1.8-0+deb12u1',
      '/usr/bin/ffprobe',
      '硬件检测',
      '首选硬件加速',
      '默认使用的硬件加速器',
      '输出设置',
      '默认输出目录',
      '浏览',
      '文件命名规则',
      '无进展超时',
      '秒',
      '0 表示不限',
    ]) {
      expect(text, t).toContain(t)
    }
    expect(dots(wrapper)).toEqual([true, true])
    expect(wrapper.emitted('ffmpegChecked')).toEqual([[true]])
    expect(adapterRows(wrapper)).toEqual([
      ['RTX 4060', '可用', '✓ H.264 NVENC', '✗ AV1 NVENC 不可用: 此 ffmpeg 未提供'],
      [
        'Intel UHD 630',
        '不可用',
        '✗ H.264 QSV 不可用: Error initializing an internal MFX session: unsupported (-3)',
      ],
      ['Ryzen 5', '可用', '✓ H.264 (libx264)'],
    ])
    const lines = wrapper.findAll('[data-testid="encoder-line"]')
    expect(lines.map((l) => l.attributes('title') ?? '')).toEqual([
      '',
      '不可用: 此 ffmpeg 未提供',
      '不可用: Error initializing an internal MFX session: unsupported (-3)',
      '',
    ])
    expect(wrapper.findAll('[data-testid="guessed"]')).toHaveLength(0)
    expect(fake.callsOf('RedetectHardware')).toEqual([])
    expect(
      byId(wrapper, 'preferred-accel')
        .findAll('option')
        .map((o) => [o.text(), o.attributes('disabled') !== undefined]),
    ).toEqual([
      ['RTX 4060 (CUDA)', false],
      ['Intel UHD 630 (QSV) (不可用)', true],
      ['CPU 软件编码', false],
    ])
    expect(
      byId(wrapper, 'naming-rule')
        .findAll('option')
        .map((o) => o.text()),
    ).toEqual([
      '{name}_{codec} — video_x264.mp4',
      '{name}_encoded — video_encoded.mp4',
      '{name}_{date} — video_YYYYMMDD.mp4',
    ])
    expect(byId(wrapper, 'output-dir').attributes('data-placeholder')).toBe('选择默认保存目录...')
    // nothing saved: the first usable adapter is used, and not saved
    expect(value(wrapper, 'preferred-accel')).toBe('cuda')
    expect(fake.callsOf('SetHWAccel')).toEqual([['cuda']])
    expect(fake.callsOf('SaveConfig')).toEqual([])
  })

  it.each([
    [
      'no ffmpeg found',
      { ffmpegPath: '', ffprobePath: '', ffmpegVer: '', ffprobeVer: '' },
      ['未检测到', '未检测到'],
      [false, false],
      false,
    ],
    [
      'ffmpeg found, ffprobe not',
      { ...found, ffprobePath: '', ffprobeVer: '' },
      ['ffmpeg version 5.1.8-0+deb12u1', '未检测到'],
      [true, true],
      true,
    ],
  ])('%s', async (_, answer, versions, green, ok) => {
    const { wrapper } = await setup({ CheckFFmpeg: answer })
    expect(wrapper.findAll('.tool-ver').map((v) => v.text())).toEqual(versions)
    expect(dots(wrapper)).toEqual(green)
    expect(wrapper.emitted('ffmpegChecked')).toEqual([[ok]])
    if (!ok) expect(wrapper.findAll('.tool-path').map((v) => v.text())).toEqual(['—', '—'])
  })

  it('without CheckFFmpeg nothing is emitted and the defaults show', async () => {
    const { wrapper } = await setup({ CheckFFmpeg: undefined })
    expect(wrapper.emitted('ffmpegChecked')).toBeUndefined()
    expect(dots(wrapper)).toEqual([false, false])
  })

  it.each([
    ['a saved qsv gives way when the Intel adapter cannot encode', 'qsv', 'cuda'],
    ['a saved cpu is replaced, not saved', 'cpu', 'cuda'],
  ])('%s', async (_, saved, want) => {
    const { wrapper, fake } = await setup({
      GetConfig: { preferredAccel: saved, outputDir: '/srv/out', namingRule: '' },
    })
    expect(value(wrapper, 'preferred-accel')).toBe(want)
    expect(fake.callsOf('SetHWAccel')).toEqual([[want]])
    expect(fake.callsOf('SaveConfig')).toEqual([])
    expect((byId(wrapper, 'output-dir').element as HTMLInputElement).value).toBe('/srv/out')
    expect(value(wrapper, 'naming-rule')).toBe('{name}_{codec}')
  })

  it('a naming rule of its own leaves the select without a choice', async () => {
    const { wrapper } = await setup({ GetConfig: { namingRule: '{date}-{name}' } })
    expect((byId(wrapper, 'naming-rule').element as HTMLSelectElement).selectedIndex).toBe(-1)
  })

  it('falls back to the encoder catalogue without GetGPUInfo', async () => {
    const { wrapper } = await setup({
      GetGPUInfo: undefined,
      GetHardwareEncoders: [
        { name: 'h264_qsv', label: 'Intel QSV H.264', type: 'intel', codec: 'h264', available: true },
      ],
    })
    expect(wrapper.findAll('.adapter-name').map((n) => n.text())).toEqual(['intel', 'CPU'])
    expect(value(wrapper, 'preferred-accel')).toBe('qsv')
  })

  it('the placeholder adapter without encoders counts as unusable', async () => {
    const { wrapper, fake } = await setup({
      GetGPUInfo: [{ name: 'Unknown GPU', vendor: 'unknown', encoders: null }, cpu],
    })
    expect(adapterRows(wrapper)[0]).toEqual(['Unknown GPU', '不可用'])
    expect(fake.callsOf('SetHWAccel')).toEqual([['cpu']])
  })

  it('nothing verified: the processor alone, and "CPU 软件编码" is chosen', async () => {
    const { wrapper, fake } = await setup({
      GetGPUInfo: [cpu],
      GetAccelerators: accelerators.map((a) => ({ ...a, available: false, reason: 'no device' })),
      GetConfig: { preferredAccel: 'cuda' },
    })
    expect(adapterRows(wrapper)).toEqual([['Ryzen 5', '可用', '✓ H.264 (libx264)']])
    const select = byId(wrapper, 'preferred-accel')
    expect(select.findAll('option').map((o) => o.text())).toEqual(['CPU 软件编码'])
    expect(value(wrapper, 'preferred-accel')).toBe('cpu')
    expect((select.element as HTMLSelectElement).selectedOptions[0]?.text).toBe('CPU 软件编码')
    expect(fake.callsOf('SetHWAccel')).toEqual([['cpu']])
  })

  it('an encoder offered only by a guess says so; an accelerator that failed is never offered', async () => {
    const guessed: GPUInfo = {
      ...nvidia,
      name: 'NVIDIA GPU',
      guessed: true,
      encoders: [nvidia.encoders![0]!],
    }
    const { wrapper } = await setup({
      GetGPUInfo: [guessed, cpu],
      GetAccelerators: [{ name: 'cuda', available: false, reason: 'Cannot load libcuda.so.1' }],
    })
    expect(wrapper.findAll('[data-testid="guessed"]').map((g) => g.text())).toEqual(['推测'])
    expect(
      byId(wrapper, 'preferred-accel')
        .findAll('option')
        .map((o) => [o.text(), o.attributes('disabled') !== undefined]),
    ).toEqual([
      ['NVIDIA GPU (不可用)', true],
      ['CPU 软件编码', false],
    ])
    expect(value(wrapper, 'preferred-accel')).toBe('cpu')
  })

  it('a failing step ends the detection, logged, with what was set so far', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { wrapper, fake } = await setup({ GetGPUInfo: new Error('boom') })
    expect(error).toHaveBeenCalledWith('Detection failed:', expect.any(Error))
    expect(wrapper.emitted('ffmpegChecked')).toEqual([[true]])
    expect(fake.callsOf('GetConfig')).toEqual([])
    expect(fake.callsOf('SetHWAccel')).toEqual([])
    expect(byId(wrapper, 'redetect').text()).toBe('重新检测')
    expect(byId(wrapper, 'redetect').attributes('disabled')).toBeUndefined()
  })

  it('a failing CheckFFmpeg emits nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { wrapper } = await setup({ CheckFFmpeg: new Error('boom') })
    expect(wrapper.emitted('ffmpegChecked')).toBeUndefined()
  })

  it('"重新检测" disables itself and shows the detecting text until it ends', async () => {
    let release: (v: unknown) => void = () => {}
    const { wrapper, fake } = await setup()
    fake.answers.CheckFFmpeg = () => new Promise((r) => (release = r))
    await byId(wrapper, 'redetect').trigger('click')
    expect(byId(wrapper, 'redetect').text()).toBe('检测中...')
    expect(byId(wrapper, 'redetect').attributes('disabled')).toBeDefined()
    expect(byId(wrapper, 'detecting').text()).toBe('正在检测硬件...')
    release({ ...found, ffmpegVer: '' })
    await flushPromises()
    expect(byId(wrapper, 'redetect').text()).toBe('重新检测')
    expect(wrapper.findAll('[data-testid="adapter"]')).toHaveLength(3)
    expect(wrapper.emitted('ffmpegChecked')).toEqual([[true], [false]])
    // the button, unlike the first visit, has the kept tries made again
    expect(fake.callsOf('RedetectHardware')).toEqual([[]])
    expect(fake.callsOf('GetAccelerators')).toHaveLength(2)
  })

  it('user choices are applied and saved', async () => {
    const { wrapper, fake } = await setup()
    await byId(wrapper, 'preferred-accel').setValue('cpu')
    await flushPromises()
    await byId(wrapper, 'naming-rule').setValue('{name}_{date}')
    expect(value(wrapper, 'ui-acceleration')).toBe('off')
    await byId(wrapper, 'ui-acceleration').setValue('auto')
    await byId(wrapper, 'output-dir').trigger('click')
    expect(fake.callsOf('SelectOutputDir')).toEqual([])
    await byId(wrapper, 'output-dir-browse').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SetHWAccel')).toEqual([['cuda'], ['cpu']])
    expect(fake.callsOf('SaveConfig')).toEqual([
      ['preferredAccel', 'cpu'],
      ['namingRule', '{name}_{date}'],
      ['uiAcceleration', 'auto'],
      ['outputDir', '/home/u/Videos/out'],
    ])
    expect((byId(wrapper, 'output-dir').element as HTMLInputElement).value).toBe('/home/u/Videos/out')
  })

  it('a setting that cannot be saved says why and keeps showing the value in force', async () => {
    const reason = 'write /home/u/.config/clipwright/config.json: read-only file system'
    const { wrapper } = await setup({
      GetConfig: { namingRule: '{name}_encoded', outputDir: '/srv/out' },
      SaveConfig: () => new Error(reason),
    })
    await byId(wrapper, 'naming-rule').setValue('{name}_{date}')
    await flushPromises()
    expect(value(wrapper, 'naming-rule')).toBe('{name}_encoded')
    expect(byId(wrapper, 'save-error-namingRule').text()).toBe(`设置未保存: ${reason}`)
    await byId(wrapper, 'output-dir-browse').trigger('click')
    await flushPromises()
    expect(value(wrapper, 'output-dir')).toBe('/srv/out')
    expect(byId(wrapper, 'save-error-outputDir').text()).toBe(`设置未保存: ${reason}`)
    // The accelerator is in force for this run whatever the file says.
    await byId(wrapper, 'preferred-accel').setValue('cpu')
    await flushPromises()
    expect(value(wrapper, 'preferred-accel')).toBe('cpu')
    expect(byId(wrapper, 'save-error-preferredAccel').text()).toBe(`设置未保存: ${reason}`)
  })

  it('a later save that works takes the message away; start-up problems show with the tools', async () => {
    let fail = true
    const { wrapper } = await setup({
      CheckFFmpeg: { ...found, ffmpegVer: '', problems: ['无法解压 ffmpeg: no space left on device'] },
      SaveConfig: () => (fail ? new Error('disk full') : null),
    })
    expect(wrapper.findAll('[data-testid="tool-problem"]').map((p) => p.text())).toEqual([
      '无法解压 ffmpeg: no space left on device',
    ])
    await byId(wrapper, 'naming-rule').setValue('{name}_{date}')
    await flushPromises()
    expect(byId(wrapper, 'save-error-namingRule').text()).toBe('设置未保存: disk full')
    fail = false
    await byId(wrapper, 'naming-rule').setValue('{name}_{date}')
    await flushPromises()
    expect(wrapper.find('[data-testid="save-error-namingRule"]').exists()).toBe(false)
    expect(value(wrapper, 'naming-rule')).toBe('{name}_{date}')
  })

  it('shows the running limit kept, saves a new one and puts the old one back when refused', async () => {
    const cases: { kept: unknown; shown: string }[] = [
      { kept: 5, shown: '5' },
      { kept: undefined, shown: '2' }, // an older back end without the key
      { kept: 12, shown: '2' },
    ]
    for (const c of cases) {
      const { wrapper } = await setup({ GetConfig: { maxRunning: c.kept } })
      expect(value(wrapper, 'max-running'), String(c.kept)).toBe(c.shown)
      wrapper.unmount()
      fake!.uninstall()
    }
    let refuse = false
    const { wrapper, fake: f } = await setup({
      GetConfig: { maxRunning: 3 },
      SaveConfig: () => (refuse ? new Error('同时运行的任务数须为 1 到 8 之间的整数: 8') : null),
    })
    expect(wrapper.findAll('[data-testid="max-running"] option').map((o) => o.text())).toEqual([
      '1',
      '2',
      '3',
      '4',
      '5',
      '6',
      '7',
      '8',
    ])
    await byId(wrapper, 'max-running').setValue('6')
    await flushPromises()
    expect(f.callsOf('SaveConfig')).toEqual([['maxRunning', '6']])
    refuse = true
    await byId(wrapper, 'max-running').setValue('8')
    await flushPromises()
    expect(value(wrapper, 'max-running')).toBe('6')
    expect(byId(wrapper, 'save-error-maxRunning').text()).toBe(
      '设置未保存: 同时运行的任务数须为 1 到 8 之间的整数: 8',
    )
  })

  it('offers the bounds the back end tells, and only the kept limit until it has told them', async () => {
    let tell: (v: unknown) => void = () => {}
    const { wrapper } = await setup({
      GetConfig: { maxRunning: 5 },
      GetRules: () => new Promise((r) => (tell = r)),
    })
    const offered = () => wrapper.findAll('[data-testid="max-running"] option').map((o) => o.text())
    expect(offered()).toEqual(['5'])
    expect(value(wrapper, 'max-running')).toBe('5')
    tell({ ...answer, maxRunning: { min: 2, max: 4, default: 3 } })
    await flushPromises()
    expect(offered()).toEqual(['2', '3', '4'])
    expect(value(wrapper, 'max-running')).toBe('3')
  })

  it.each([
    [{ stallTimeout: 300 }, '300'],
    [{ stallTimeout: 0 }, '0'],
    [{}, '120'], // an older back end without the key
  ])('shows the kept stall limit of %j as %j', async (cfg, shown) => {
    const { wrapper } = await setup({ GetConfig: cfg })
    expect(value(wrapper, 'stall-timeout')).toBe(shown)
  })

  // What the back end accepts: whole seconds from 0 to 86400.
  const refusal = (v: string) => new Error(`无进展超时须为 0 到 86400 之间的整数秒: ${v}`)
  const judge = (_: unknown, v: unknown) =>
    /^\d+$/.test(String(v)) && Number(v) <= 86400 ? null : refusal(String(v))
  it.each([
    ['90', [['stallTimeout', '90']], '90', ''],
    ['0', [['stallTimeout', '0']], '0', ''],
    ['0600', [['stallTimeout', '600']], '600', ''],
    ['1.5', [['stallTimeout', '1.5']], '300', '设置未保存: 无进展超时须为 0 到 86400 之间的整数秒: 1.5'],
    [
      '86401',
      [['stallTimeout', '86401']],
      '300',
      '设置未保存: 无进展超时须为 0 到 86400 之间的整数秒: 86401',
    ],
    ['', [], '300', ''],
  ])('a stall limit typed as %j is saved as %j and shows %j', async (typed, saved, shown, error) => {
    const { wrapper, fake } = await setup({ GetConfig: { stallTimeout: 300 }, SaveConfig: judge })
    await byId(wrapper, 'stall-timeout').setValue(typed)
    await flushPromises()
    expect(fake.callsOf('SaveConfig')).toEqual(saved)
    expect(value(wrapper, 'stall-timeout')).toBe(shown)
    const notice = wrapper.find('[data-testid="save-error-stallTimeout"]')
    expect(notice.exists() ? notice.text() : '').toBe(error)
  })

  it('a setting that was not saved is told in a notice that can be dismissed', async () => {
    const { wrapper } = await setup({ SaveConfig: () => new Error('disk full') })
    await byId(wrapper, 'ui-acceleration').setValue('auto')
    await flushPromises()
    expect(byId(wrapper, 'save-error-uiAcceleration').attributes('role')).toBe('alert')
    await byId(wrapper, 'save-error-uiAcceleration-close').trigger('click')
    expect(wrapper.find('[data-testid="save-error-uiAcceleration"]').exists()).toBe(false)
    expect(value(wrapper, 'ui-acceleration')).toBe('off')
  })

  it('a cancelled folder dialog changes nothing', async () => {
    const { wrapper, fake } = await setup({ SelectOutputDir: '', GetConfig: { outputDir: '/srv/out' } })
    await byId(wrapper, 'output-dir-browse').trigger('click')
    await flushPromises()
    expect((byId(wrapper, 'output-dir').element as HTMLInputElement).value).toBe('/srv/out')
    expect(fake.callsOf('SaveConfig')).toEqual([])
  })
})

describe('language', () => {
  // A back end that keeps the setting and resolves "system" to `system`.
  function languageBackend(kept: string, system: Locale, refuse = '') {
    let setting = kept
    return {
      SaveConfig: (key: unknown, v: unknown) => {
        if (refuse !== '') return new Error(refuse)
        if (key === 'language') setting = String(v)
        return null
      },
      GetLanguage: () => ({ setting, language: setting === 'system' ? system : setting }),
    }
  }
  // A head with a button: its words and the button's, apart.
  const cardHeads = (w: VueWrapper) =>
    w.findAll('.card-head').flatMap((h) => {
      const parts = h.findAll(':scope > *').map((c) => c.text())
      return parts.length > 0 ? parts : [h.text()]
    })

  it.each<[Locale, string[], string[]]>([
    [
      'zh',
      ['FFmpeg 状态', '重新检测', '硬件检测', '首选硬件加速', '输出设置', '任务队列', '界面'],
      ['跟随系统', '中文', 'English'],
    ],
    [
      'en',
      [
        'FFmpeg status',
        'Check again',
        'Hardware',
        'Preferred acceleration',
        'Output',
        'Task queue',
        'Interface',
      ],
      ['Follow the system', '中文', 'English'],
    ],
  ])(
    'in %s: the page speaks the language, and the language field reads the same in both',
    async (locale, heads, options) => {
      setLocale(locale)
      const { wrapper } = await setup()
      expect(cardHeads(wrapper)).toEqual(heads)
      expect(optionTexts(wrapper, 'language')).toEqual(options)
      expect(wrapper.get('.language-field .field-label').text()).toBe('界面语言 / Language')
    },
  )

  it.each<[Locale, string]>([
    ['zh', '同时运行这么多任务，其余的在队列中等待'],
    ['en', 'How many tasks run at the same time; the rest wait their turn in the queue'],
  ])('in %s: the running limit has its help line right under the field', async (locale, hint) => {
    setLocale(locale)
    const { wrapper } = await setup()
    const field = wrapper.get('.running-field').element
    const help = byId(wrapper, 'max-running-hint')
    expect(help.text()).toBe(hint)
    expect(field.nextElementSibling).toBe(help.element)
  })

  it('in English: tool lines, adapters, fields and hints', async () => {
    setLocale('en')
    const { wrapper } = await setup({ CheckFFmpeg: { ...found, ffprobeVer: '' } })
    expect(wrapper.get('.view-title').text()).toBe('Settings')
    expect(
      byId(wrapper, 'tool-ffprobe')
        .findAll('.tool-line')
        .map((l) => l.text()),
    ).toEqual(['VersionNot found', 'Path/usr/bin/ffprobe'])
    expect(adapterRows(wrapper)[1].slice(0, 3)).toEqual([
      'Intel UHD 630',
      'Unavailable',
      '✗ H.264 QSV Unavailable: Error initializing an internal MFX session: unsupported (-3)',
    ])
    expect(optionTexts(wrapper, 'preferred-accel')).toEqual([
      'RTX 4060 (CUDA)',
      'Intel UHD 630 (QSV) (unavailable)',
      'CPU (software)',
    ])
    expect(optionTexts(wrapper, 'ui-acceleration')).toEqual(['Auto', 'Off'])
    expect(wrapper.findAll('.setting-hint').map((h) => h.text())).toEqual([
      'How many tasks run at the same time; the rest wait their turn in the queue',
      '0 means no limit',
      'Takes effect after a restart. Choose Off if the window stays blank or flickers.',
    ])
  })

  it.each([
    ['the setting GetLanguage tells', { GetLanguage: { setting: 'en', language: 'en' } }, 'en'],
    [
      'the configuration without GetLanguage',
      { GetLanguage: undefined, GetConfig: { language: 'zh' } },
      'zh',
    ],
    [
      'the default when GetLanguage fails',
      { GetLanguage: new Error('no'), GetConfig: { language: 'x' } },
      'system',
    ],
  ])('shows %s, and mounting alone switches nothing', async (_, answers, shown) => {
    const { wrapper } = await setup(answers)
    expect(value(wrapper, 'language')).toBe(shown)
    expect(currentLocale()).toBe('zh')
  })

  it.each<[string, string, Locale, Locale, string]>([
    ['English', 'en', 'zh', 'en', 'Settings'],
    ['Chinese', 'zh', 'en', 'zh', '设置'],
    ['the system language', 'system', 'en', 'en', 'Settings'],
  ])('choosing %s saves it and switches the page at once', async (_, choice, system, want, title) => {
    const kept = choice === 'zh' ? 'en' : 'zh'
    setLocale(kept === 'en' ? 'en' : 'zh')
    const { wrapper, fake } = await setup(languageBackend(kept, system))
    await byId(wrapper, 'language').setValue(choice)
    await flushPromises()
    expect(fake.callsOf('SaveConfig')).toEqual([['language', choice]])
    // "system" is resolved by the back end after saving; a language is put in force as chosen.
    expect(fake.callsOf('GetLanguage')).toHaveLength(choice === 'system' ? 2 : 1)
    expect(currentLocale()).toBe(want)
    expect(wrapper.get('.view-title').text()).toBe(title)
    expect(value(wrapper, 'language')).toBe(choice)
  })

  it('a language that cannot be saved says why, keeps the setting shown and the page in its language', async () => {
    const { wrapper } = await setup(languageBackend('zh', 'zh', 'disk full'))
    await byId(wrapper, 'language').setValue('en')
    await flushPromises()
    expect(value(wrapper, 'language')).toBe('zh')
    expect(currentLocale()).toBe('zh')
    expect(byId(wrapper, 'save-error-language').text()).toBe('设置未保存: disk full')
  })
})
