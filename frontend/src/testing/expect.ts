// What the page tests expect of a job page once it has submitted, and of the texts it shows.
import type { VueWrapper } from '@vue/test-utils'
import { expect } from 'vitest'
import type { FakeBridge } from './fakeBridge'
import { addedTasks, createdAtStamp, jobCallOrder, value } from './page'

/** The one task a submission sent: its record's own fields, and how it was started. */
export interface Sent {
  type: string
  inputFile: string
  outputFile: string
  parts: { encode?: object; remux?: object; subtitle?: object }
  /** The three calls that queue and start it, in the page's order. */
  order: string[]
  accel: string
  id: string
}

/**
 * Checks the whole record of the one task a submission added (as the back end reads it), the
 * calls that set its accelerator and start it, the frame told, and the form's paths cleared.
 */
export function expectSent(w: VueWrapper, fake: FakeBridge, sent: Sent) {
  expect(jobCallOrder(fake)).toEqual(sent.order)
  expect(addedTasks(fake)).toEqual([
    {
      id: '',
      type: sent.type,
      inputFile: sent.inputFile,
      outputFile: sent.outputFile,
      status: 'pending',
      progress: {},
      encode: sent.parts.encode ?? {},
      remux: sent.parts.remux ?? {},
      subtitle: sent.parts.subtitle ?? {},
      createdAt: createdAtStamp(),
    },
  ])
  expect(fake.callsOf('SetHWAccel')).toEqual([[sent.accel]])
  expect(fake.callsOf('StartTask')).toEqual([[sent.id]])
  expect(w.emitted('taskAdded')).toHaveLength(1)
  expect([value(w, 'input-path'), value(w, 'output-path')]).toEqual(['', ''])
}

/** Checks that each of `texts` shows on the page, and none of `absent`. */
export function expectTexts(w: VueWrapper, texts: readonly string[], absent: readonly string[] = []) {
  const shown = w.text()
  for (const t of texts) expect(shown, t).toContain(t)
  for (const t of absent) expect(shown, t).not.toContain(t)
}
