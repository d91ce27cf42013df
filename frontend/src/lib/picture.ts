// How a video stream's picture is stored: turned by a display rotation, interlaced in fields.
import type { StreamInfo } from '../types'
import { t } from '../i18n'

const TOP_FIRST = new Set(['tt', 'tb'])
const BOTTOM_FIRST = new Set(['bb', 'bt'])

/** Whether the stream is stored in fields; an unknown order counts as progressive. */
export function isInterlaced(s: StreamInfo | undefined): boolean {
  const order = s?.field_order ?? ''
  return TOP_FIRST.has(order) || BOTTOM_FIRST.has(order)
}

/** The field order as the page names it; '' when progressive or unknown. */
export function fieldOrderText(s: StreamInfo): string {
  const order = s.field_order ?? ''
  if (TOP_FIRST.has(order)) return t('media.topFirst')
  if (BOTTOM_FIRST.has(order)) return t('media.bottomFirst')
  return ''
}

/** "Rotated 90°" for a turned picture (the direction does not matter to the reader); '' when upright. */
export function rotationText(s: StreamInfo): string {
  const r = s.rotation
  return typeof r === 'number' && Number.isFinite(r) && r !== 0
    ? t('media.rotation', { degrees: Math.abs(r) })
    : ''
}

/** The first video stream of a list, covers included, as the summary shows it. */
export function firstVideoOf(streams: readonly StreamInfo[]): StreamInfo | undefined {
  return streams.find((s) => s.codec_type === 'video')
}
