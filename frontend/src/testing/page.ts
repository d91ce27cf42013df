// Lookups and steps the page tests share.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, expect, vi } from 'vitest'
import type { Component } from 'vue'
import { installFakeBridge, type FakeAnswer, type FakeBridge } from './fakeBridge'
import { verifiedAccels } from '../lib/gpu'
import { rules } from '../lib/rules'
import type { MediaInfo } from '../types'

/** The element with this data-testid; the test fails when there is none. */
export const byId = (w: VueWrapper, id: string) => w.get(`[data-testid="${id}"]`)

/** Whether an element with this data-testid is shown. */
export const has = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`).exists()

/** The current value of the input or select with this data-testid. */
export const value = (w: VueWrapper, id: string) =>
  (byId(w, id).element as HTMLInputElement | HTMLSelectElement).value

/** The texts of a select's options. */
export const optionTexts = (w: VueWrapper, id: string) =>
  byId(w, id)
    .findAll('option')
    .map((o) => o.text())

/** Whether the page's "开始任务" is off. */
export const disabled = (w: VueWrapper) => byId(w, 'submit').attributes('disabled') !== undefined

/** Clicks "选择文件" and lets the dialog, configuration and probe answers arrive. */
export async function chooseInput(w: VueWrapper) {
  await byId(w, 'input-choose').trigger('click')
  await flushPromises()
}

/** Presses "开始任务" and lets the calls it makes be answered. */
export async function submit(w: VueWrapper) {
  await byId(w, 'submit').trigger('click')
  await flushPromises()
}

/** The order in which the page called the three methods that queue and start a job. */
export const jobCallOrder = (fake: FakeBridge) =>
  fake.calls.map((c) => c.method).filter((m) => ['AddTask', 'SetHWAccel', 'StartTask'].includes(m))

/** The records the page handed to AddTask, in order. */
export const addedTasks = <T = Record<string, unknown>>(fake: FakeBridge) =>
  fake.callsOf('AddTask').map(([t]) => t as T)

/** Matches the creation time a new record carries (UTC, milliseconds). */
export const createdAtStamp = () => expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)

/** Every accelerator ffmpeg may report, as if each had been verified: the platform alone filters them. */
export const EVERY_ACCEL: readonly string[] = ['cuda', 'vaapi', 'qsv', 'vulkan', 'vdpau', 'd3d11va', 'dxva2']

/** A probed clip: one video stream and one text subtitle stream. */
export const clip = (duration = '2.0'): MediaInfo => ({
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, r_frame_rate: '25/1' },
    { index: 1, codec_type: 'subtitle', codec_name: 'subrip' },
  ],
  format: { duration },
})

/** How a page is mounted: the platform the shell reports and the page's props. */
export interface MountOptions {
  platform?: string
  props?: Record<string, unknown>
}

/**
 * Sets up the job page tests of a file: every accelerator verified while a test runs, and after it
 * the fake back end removed, the rules it told forgotten, globals and timers restored. The function
 * returned installs the fake back end (every input probes as `probe`, adding a task gives "id-1",
 * setting an accelerator and starting work, the rest as `defaults` and then a test's answers say)
 * and mounts the page.
 */
export function jobPageTests(probe: FakeAnswer, defaults: Record<string, FakeAnswer>) {
  let fake: FakeBridge | undefined
  beforeEach(() => {
    verifiedAccels.value = EVERY_ACCEL
  })
  afterEach(() => {
    verifiedAccels.value = []
    rules.value = null
    fake?.uninstall()
    fake = undefined
    vi.unstubAllGlobals()
    vi.useRealTimers()
  })
  return (page: Component, answers: Record<string, FakeAnswer> = {}, opts: MountOptions = {}) => {
    fake?.uninstall()
    const base = { GetMediaInfo: probe, AddTask: 'id-1', SetHWAccel: null, StartTask: null }
    const all = { ...base, ...defaults, ...answers }
    fake = installFakeBridge(all, { platform: opts.platform })
    return { wrapper: mount(page, { props: opts.props }), fake }
  }
}
