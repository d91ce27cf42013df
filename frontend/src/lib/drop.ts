// Files and folders dropped on the window. The shell takes the drop (the page would only get
// names) and sends "files:dropped" with the local paths it sorted out; the page that is in view
// takes them, into the field under the pointer when that field takes files.
import { getCurrentInstance, onActivated, onDeactivated, onMounted, onUnmounted, ref } from 'vue'
import { t } from '../i18n'

/** One drop as the shell hands it over. */
export interface Dropped {
  media: string[]
  subtitles: string[]
  /** Each refused item with its reason, in the interface language. */
  refused: { item: string; reason: string }[]
  /** Said about the drop as a whole (a folder held too many files), '' for nothing. */
  notice: string
  /** Where it landed, in CSS pixels of the page. */
  x: number
  y: number
}

/** Takes a drop; `field` is the `data-drop` of the field under the pointer, '' for none. */
export type DropHandler = (d: Dropped, field: string) => void

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string' && p !== '') : []

/** The payload of "files:dropped", with anything malformed left out. */
export function droppedFrom(payload: unknown): Dropped {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>
  const refused = Array.isArray(p.refused)
    ? p.refused
        .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
        .map((r) => ({ item: String(r.item ?? ''), reason: String(r.reason ?? '') }))
    : []
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : -1)
  return {
    media: texts(p.media),
    subtitles: texts(p.subtitles),
    refused,
    notice: typeof p.notice === 'string' ? p.notice : '',
    x: num(p.x),
    y: num(p.y),
  }
}

/** The lines that tell what a drop refused, one an item. */
export function refusalLines(refused: readonly { item: string; reason: string }[]): string[] {
  return refused.map((r) => t('drop.refusedItem', { item: r.item, reason: r.reason }))
}

/** The whole of what a drop tells: the refused items, then its notice; '' for nothing. */
export function dropTold(lines: readonly string[], notice: string): string {
  const refused = lines.length > 0 ? t('drop.refused', { list: lines.join('\n') }) : ''
  return [refused, notice].filter((x) => x !== '').join('\n')
}

/** Whether something is being dragged over the window now. */
export const dragging = ref(false)

// The handlers of the pages in view; the last one registered takes a drop.
const handlers: DropHandler[] = []

/**
 * Keeps `item` in `list` while the calling component is mounted and in view (a kept-alive page
 * leaves the list while hidden); the last one in the list is the page in view.
 */
export function whileInView<T>(list: T[], item: T) {
  const on = () => {
    if (!list.includes(item)) list.push(item)
  }
  const off = () => {
    const i = list.indexOf(item)
    if (i >= 0) list.splice(i, 1)
  }
  if (!getCurrentInstance()) return { on, off }
  onMounted(on)
  onActivated(on)
  onDeactivated(off)
  onUnmounted(off)
  return { on, off }
}

/** Makes the calling component take drops while it is in view. */
export function useDropTarget(handler: DropHandler) {
  return whileInView(handlers, handler)
}

/** The `data-drop` of the field at a point of the page, '' for none. */
export function fieldAt(x: number, y: number, doc: Document = document): string {
  if (x < 0 || y < 0 || typeof doc.elementFromPoint !== 'function') return ''
  const el = doc.elementFromPoint(x, y)
  return el?.closest('[data-drop]')?.getAttribute('data-drop') ?? ''
}

/** Hands a drop to the page in view; false when no page takes drops. */
export function deliverDrop(payload: unknown): boolean {
  dragging.value = false
  const handler = handlers[handlers.length - 1]
  if (!handler) return false
  const d = droppedFrom(payload)
  handler(d, fieldAt(d.x, d.y))
  return true
}

/** Of a drop on a field that holds one file: the first of `kind`, and what is refused. */
export function oneFile(d: Dropped, kind: 'media' | 'subtitle'): { path: string; refused: string[] } {
  const wanted = kind === 'media' ? d.media : d.subtitles
  const other = kind === 'media' ? d.subtitles : d.media
  const refused = [
    ...d.refused,
    ...wanted.slice(1).map((item) => ({ item, reason: t('drop.oneOnly') })),
    ...other.map((item) => ({ item, reason: t(kind === 'media' ? 'drop.notMedia' : 'drop.notSubtitle') })),
  ]
  return { path: wanted[0] ?? '', refused: refusalLines(refused) }
}
