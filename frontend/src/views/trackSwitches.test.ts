import { describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import type { Component } from 'vue'
import BurnPage from './BurnPage.vue'
import EncodePage from './EncodePage.vue'
import { addedTasks, byId, chooseInput, has, jobPageTests, submit } from '../testing/page'
import answer from '../testing/rules.json'
import type { MediaInfo } from '../types'

// Two audio tracks, a subtitle, a font and a cover: an MP4 output holds all but the font.
const film: MediaInfo = {
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, r_frame_rate: '25/1' },
    { index: 1, codec_type: 'audio', codec_name: 'aac', tags: { language: 'eng' } },
    { index: 2, codec_type: 'audio', codec_name: 'ac3', tags: { language: 'jpn' } },
    { index: 3, codec_type: 'subtitle', codec_name: 'ass' },
    { index: 4, codec_type: 'attachment', codec_name: 'ttf' },
    { index: 5, codec_type: 'video', codec_name: 'mjpeg', disposition: { attached_pic: 1 } },
  ],
  format: { duration: '2.0' },
}

const fontLeftOut = '附件流 #4 (ttf) 无法放入 MP4，将不输出'
const start = jobPageTests(film, {
  SelectInputFile: '/media/in/film.mkv',
  GetConfig: { theme: '', preferredAccel: '', outputDir: '', namingRule: '' },
  GetRules: answer,
  CheckTask: [{ text: fontLeftOut, blocking: false, stream: 4, file: '' }],
})

// What a page needs besides its input before it submits.
const nothing = async () => {}
const burnRow = async (w: VueWrapper) => void (await byId(w, 'add-row').trigger('click'))

describe.each<[string, Component, (w: VueWrapper) => Promise<void>]>([
  ['EncodePage', EncodePage, nothing],
  ['BurnPage', BurnPage, burnRow],
])('%s track switches', (_, page, fill) => {
  it('start all on, name what MP4 cannot hold, and send the ones left on', async () => {
    vi.useFakeTimers()
    const { wrapper, fake } = start(page)
    expect(has(wrapper, 'switch-0')).toBe(false)
    await chooseInput(wrapper)
    await fill(wrapper)
    await vi.advanceTimersByTimeAsync(200)
    const on = () => film.streams!.map((s) => byId(wrapper, `switch-${s.index}`).attributes('aria-checked'))
    expect(on()).toEqual(['true', 'true', 'true', 'true', 'true', 'true'])
    expect(wrapper.findAll('[data-testid^="carry-"]').map((e) => e.attributes('data-testid'))).toEqual([
      'carry-4',
    ])
    expect(byId(wrapper, 'carry-4').text()).toBe('MP4 无法容纳此流')
    expect(byId(wrapper, 'stream-2').text()).toContain('jpn')
    // The back end's check names what it leaves out, and the task may still be submitted.
    expect(wrapper.findAll('[data-testid="check-notice"]').map((e) => e.text())).toEqual([fontLeftOut])

    await byId(wrapper, 'switch-2').trigger('click')
    await byId(wrapper, 'stream-3').trigger('click')
    expect(on()).toEqual(['true', 'true', 'false', 'false', 'true', 'true'])
    await byId(wrapper, 'switch-3').trigger('click')
    await submit(wrapper)
    const sent = addedTasks<{ encode: { mapStreams: number[] | null } }>(fake)
    expect(sent.map((t) => t.encode.mapStreams)).toEqual([[0, 1, 3, 4, 5]])
  })

  it('sends null with every track on', async () => {
    const { wrapper, fake } = start(page)
    await chooseInput(wrapper)
    await fill(wrapper)
    await submit(wrapper)
    expect(addedTasks<{ encode: { mapStreams: unknown } }>(fake).map((t) => t.encode.mapStreams)).toEqual([
      null,
    ])
  })
})
