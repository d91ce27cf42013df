import { fileNameOf, type Platform } from './outputPath'
import { t } from '../i18n'
import { keyed, type Choice } from './codecRules'

/** The fields of a probed stream that the burn page reads. */
export interface StreamLike {
  index: number
  codec_type: string
  codec_name?: string
  tags?: { language?: string; title?: string } | null
}

/** One subtitle source of a burn-in, as sent to the back end. */
export interface SubRow {
  source: 'internal' | 'external'
  index: number
  filePath: string
  language: string
  alignment: number
  marginV: number
}

// Only text subtitles can be extracted to SRT and drawn; bitmap ones (PGS, DVD) cannot.
const TEXT_SUBTITLE_CODECS = new Set(['subrip', 'srt', 'ass', 'ssa', 'mov_text', 'webvtt', 'text'])

/** The input's subtitle streams that can be burned in, in stream order. */
export function textSubtitleStreams(streams: readonly StreamLike[] | null | undefined): StreamLike[] {
  return (streams ?? []).filter(
    (s) => s.codec_type === 'subtitle' && TEXT_SUBTITLE_CODECS.has((s.codec_name ?? '').toLowerCase()),
  )
}

/** " (language / title)" from the non-empty tags, or "" when both are empty. */
export function tagSuffix(s: StreamLike): string {
  const parts = [s.tags?.language ?? '', s.tags?.title ?? ''].filter((t) => t !== '')
  return parts.length > 0 ? ` (${parts.join(' / ')})` : ''
}

/** Text of a subtitle stream in the stream select. */
export function streamChoiceText(s: StreamLike): string {
  return t('burn.internalCodec', { index: s.index, codec: s.codec_name ?? '', tags: tagSuffix(s) })
}

/** A new row: the first usable subtitle stream of the input, or index 0 when there is none. */
export function newRow(subtitleStreams: readonly StreamLike[]): SubRow {
  return {
    source: 'internal',
    index: subtitleStreams[0]?.index ?? 0,
    filePath: '',
    language: '',
    alignment: 0,
    marginV: 0,
  }
}

/** One-line summary shown in a row's head. */
export function rowSummary(row: SubRow, subtitleStreams: readonly StreamLike[], platform: Platform): string {
  if (row.source === 'internal') {
    const s = subtitleStreams.find((x) => x.index === row.index)
    if (!s) return t('burn.internal', { index: row.index })
    return t('burn.internalCodec', { index: row.index, codec: s.codec_name || '?', tags: tagSuffix(s) })
  }
  if (row.filePath !== '') return t('burn.external', { name: fileNameOf(row.filePath, platform) })
  return t('burn.unchosen')
}

/** Whether a row will draw anything: a usable stream of the input, or a chosen file. */
export function rowReady(row: SubRow, subtitleStreams: readonly StreamLike[]): boolean {
  if (row.source === 'internal') return subtitleStreams.some((s) => s.index === row.index)
  return row.filePath !== ''
}

/**
 * Whether the burn form can be submitted: at least one row draws something, and no internal row names a
 * stream that cannot be extracted (its extraction would fail the whole task).
 */
export function burnReady(
  input: string,
  output: string,
  rows: readonly SubRow[],
  subtitleStreams: readonly StreamLike[],
): boolean {
  if (input === '' || output === '') return false
  if (rows.some((r) => r.source === 'internal' && !rowReady(r, subtitleStreams))) return false
  return rows.some((r) => rowReady(r, subtitleStreams))
}

/** Screen positions offered per row. */
export const ALIGNMENT_OPTIONS: readonly Choice<number>[] = [
  keyed(0, 'burn.alignNone'),
  keyed(2, 'burn.alignBottom'),
  keyed(6, 'burn.alignTop'),
  keyed(10, 'burn.alignMiddle'),
]

/** Sources of a row. */
export const SOURCE_OPTIONS: readonly Choice[] = [
  keyed('internal', 'burn.sourceInternal'),
  keyed('external', 'burn.sourceExternal'),
]

/** Copies of the rows with exactly the fields the back end reads. */
export function subtitleRecord(rows: readonly SubRow[]): { subtitles: SubRow[] } {
  return {
    subtitles: rows.map((r) => ({
      source: r.source,
      index: r.index,
      filePath: r.filePath,
      language: r.language,
      alignment: r.alignment,
      marginV: r.marginV,
    })),
  }
}
