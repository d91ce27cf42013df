import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import EncodePage from '../views/EncodePage.vue'
import RemuxPage from '../views/RemuxPage.vue'
import { byId, chooseInput, has, jobPageTests } from '../testing/page'
import { copiedBytes, sizeRangeText, timeRangeText } from '../lib/forecast'
import { setLocale } from '../i18n'
import type { MediaInfo } from '../types'

const movie: MediaInfo = {
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, bit_rate: '4000000' },
    { index: 1, codec_type: 'audio', codec_name: 'aac', bit_rate: '128000' },
    { index: 2, codec_type: 'audio', codec_name: 'ac3' },
  ],
  format: { duration: '600.0', bit_rate: '4320000' },
}
const range = { sizeLow: 120e6, sizeHigh: 150e6, secondsLow: 170, secondsHigh: 230, samples: 5 }

const start = jobPageTests(movie, {
  SelectInputFile: '/v/movie.mkv',
  GetConfig: { outputDir: '', namingRule: '' },
})

// Lets the form rest past its settle time and the answer arrive.
async function settle() {
  vi.advanceTimersByTime(1000)
  await flushPromises()
}

describe('forecast line', () => {
  it('shows the range once the form has rested, marked as an estimate', async () => {
    vi.useFakeTimers()
    const { wrapper, fake } = start(EncodePage, { ForecastTask: range })
    expect(has(wrapper, 'forecast')).toBe(false) // nothing while the form is incomplete
    await chooseInput(wrapper)
    expect(fake.callsOf('ForecastTask')).toHaveLength(0)
    expect(byId(wrapper, 'forecast-text').text()).toBe('正在预估大小和用时…')
    await settle()
    expect(fake.callsOf('ForecastTask')).toHaveLength(1)
    expect(byId(wrapper, 'forecast').text()).toBe('估算预计大小 120–150 MB · 用时约 2–4 分钟')
    const sent = fake.callsOf('ForecastTask')[0]![0] as { type: string; encode: { crf: number } }
    expect(sent.type).toBe('encode')

    // A change drops the shown range, and only the form that rested is asked about.
    await byId(wrapper, 'width').setValue('640')
    await byId(wrapper, 'width').setValue('1280')
    expect(byId(wrapper, 'forecast-text').text()).toBe('正在预估大小和用时…')
    await settle()
    expect(fake.callsOf('ForecastTask')).toHaveLength(2)
    expect((fake.callsOf('ForecastTask')[1]![0] as { encode: { width: number } }).encode.width).toBe(1280)
  })

  it('drops the answer of a form that has since changed', async () => {
    vi.useFakeTimers()
    let release: (v: unknown) => void = () => {}
    const answers = [
      new Promise((r) => (release = r)),
      Promise.resolve({ ...range, sizeLow: 1e6, sizeHigh: 2e6 }),
    ]
    const { wrapper } = start(EncodePage, { ForecastTask: () => answers.shift() })
    await chooseInput(wrapper)
    await settle()
    await byId(wrapper, 'width').setValue('640')
    release(range) // the older form's answer comes late
    await settle()
    expect(byId(wrapper, 'forecast-text').text()).toBe('预计大小 1.0–2.0 MB · 用时约 2–4 分钟')
  })

  it('shows nothing when the back end cannot forecast, and asks nothing of a target left empty', async () => {
    vi.useFakeTimers()
    const { wrapper, fake } = start(EncodePage, {
      ForecastTask: () => Promise.reject(new Error('forecast canceled')),
    })
    await chooseInput(wrapper)
    await settle()
    expect(has(wrapper, 'forecast')).toBe(false)
    await byId(wrapper, 'rate-mode').setValue('target')
    await settle()
    expect(fake.callsOf('ForecastTask')).toHaveLength(1)
    expect(byId(wrapper, 'submit-hint').text()).toBe('请填写大于 0 的目标大小')
    await byId(wrapper, 'target-size').setValue('150')
    await settle()
    expect(fake.callsOf('ForecastTask')).toHaveLength(2)
    const sent = fake.callsOf('ForecastTask')[1]![0] as { encode: { targetSize: number; crf: number } }
    expect(sent.encode).toMatchObject({ targetSize: 150, crf: 0 })
  })

  it('a remux shows the copied streams without asking the back end', async () => {
    const { wrapper, fake } = start(RemuxPage, {})
    await chooseInput(wrapper)
    await flushPromises()
    // 4 Mb/s + 128 kb/s + what the file's rate leaves for the third (192 kb/s), for 600 s.
    expect(byId(wrapper, 'forecast-text').text()).toBe('预计大小 约 324 MB（复制的流）')
    expect(fake.callsOf('ForecastTask')).toHaveLength(0)
  })
})

describe('forecast texts', () => {
  it.each([
    [120e6, 150e6, '120–150 MB'],
    [1.21e6, 1.49e6, '1.2–1.5 MB'],
    [120e3, 150e3, '120–150 KB'],
    [1.2e9, 1.55e9, '1.2–1.6 GB'],
    [150e6, 150e6, '150 MB'],
  ])('%d–%d bytes read %s', (low, high, want) => {
    expect(sizeRangeText(low, high)).toBe(want)
  })

  it.each([
    [20, 35, 'zh', '20–35 秒'],
    [170, 230, 'zh', '2–4 分钟'],
    [170, 230, 'en', '2–4 min'],
    [4000, 5000, 'en', '1.1–1.4 h'],
  ])('%d–%d s in %s read %s', (low, high, lang, want) => {
    setLocale(lang as 'zh' | 'en')
    expect(timeRangeText(low, high)).toBe(want)
    setLocale('zh')
  })

  it.each([
    ['all streams', null, 600, 324e6],
    ['video alone', [0], 600, 300e6],
    ['a cut of 60 s', [0, 1], 60, 30.96e6],
  ])('%s', (_, chosen, length, want) => {
    expect(copiedBytes(movie, chosen, length)).toBeCloseTo(want, -3)
  })

  it('a file without bit rates has no copy size', () => {
    expect(
      copiedBytes({ streams: [{ index: 0, codec_type: 'video', codec_name: 'h264' }], format: {} }, null, 10),
    ).toBeNull()
  })
})
