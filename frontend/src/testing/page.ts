// Lookups and steps the page tests share.
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { expect } from 'vitest'
import type { FakeBridge } from './fakeBridge'

/** The element with this data-testid; the test fails when there is none. */
export const byId = (w: VueWrapper, id: string) => w.get(`[data-testid="${id}"]`)

/** The current value of the input or select with this data-testid. */
export const value = (w: VueWrapper, id: string) =>
  (byId(w, id).element as HTMLInputElement | HTMLSelectElement).value

/** Clicks "选择文件" and lets the dialog, configuration and probe answers arrive. */
export async function chooseInput(w: VueWrapper) {
  await byId(w, 'input-choose').trigger('click')
  await flushPromises()
}

/** The order in which the page called the three methods that queue and start a job. */
export const jobCallOrder = (fake: FakeBridge) =>
  fake.calls.map((c) => c.method).filter((m) => ['AddTask', 'SetHWAccel', 'StartTask'].includes(m))

/** Matches the creation time a new record carries (UTC, milliseconds). */
export const createdAtStamp = () => expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)

/** Every accelerator ffmpeg may report, as if each had been verified: the platform alone filters them. */
export const EVERY_ACCEL: readonly string[] = ['cuda', 'vaapi', 'qsv', 'vulkan', 'vdpau', 'd3d11va', 'dxva2']
