import { t } from '../i18n'
import type { Choice } from './codecRules'
import { canCarry } from './containers'
import { fileNameOf, type Platform } from './outputPath'
import type { ContainerRules } from './rules'

/** The fields of a probed stream that the remux page reads. */
export interface RemuxStream {
  index: number
  codec_type: string
  codec_name?: string
  width?: number
  height?: number
  bit_rate?: string
  r_frame_rate?: string
  tags?: { language?: string; title?: string } | null
}

/** A container group of the format card. */
export interface ContainerGroup {
  readonly heading: string
  options: Choice[]
}

/** Containers in their two groups. */
export const CONTAINER_GROUPS: readonly ContainerGroup[] = [
  {
    get heading() {
      return t('remux.withSubs')
    },
    options: [
      { value: 'mkv', text: 'MKV' },
      { value: 'ts', text: 'TS' },
    ],
  },
  {
    get heading() {
      return t('remux.general')
    },
    options: [
      { value: 'mp4', text: 'MP4' },
      { value: 'mov', text: 'MOV' },
    ],
  },
]

// The codec a subtitle file holds, by its extension, as the container rules name codecs.
const SUBTITLE_EXTENSIONS: Readonly<Record<string, string>> = {
  srt: 'subrip',
  ass: 'ass',
  ssa: 'ssa',
  vtt: 'webvtt',
  sup: 'hdmv_pgs_subtitle',
  sub: 'dvd_subtitle',
  txt: 'text',
}

/** The codec of a subtitle file by its extension; '' when the extension says nothing. */
export function subtitleCodecOf(path: string): string {
  const ext = /\.([^./\\]+)$/.exec(path)?.[1]?.toLowerCase() ?? ''
  return Object.hasOwn(SUBTITLE_EXTENSIONS, ext) ? SUBTITLE_EXTENSIONS[ext]! : ''
}

/**
 * Whether a container can carry added subtitle files: by the back end's rules (MP4 converts text
 * subtitles), or before they are told, only MKV. TS stores text subtitles as unreadable data.
 */
export function isSubtitleCapable(container: string, table?: ContainerRules): boolean {
  if (table === undefined) return container === 'mkv'
  return canCarry(table, container, 'subtitle', 'subrip')
}

/** Why `container` cannot take the subtitle file at `path`; '' when it can. */
export function subtitleFileReason(
  table: ContainerRules | undefined,
  container: string,
  path: string,
  platform: Platform,
): string {
  const codec = subtitleCodecOf(path)
  const fits =
    table === undefined
      ? isSubtitleCapable(container)
      : codec === ''
        ? isSubtitleCapable(container, table)
        : canCarry(table, container, 'subtitle', codec)
  if (fits) return ''
  return t('remux.subFileRefused', { container: container.toUpperCase(), name: fileNameOf(path, platform) })
}

/** Warning shown while added subtitle files cannot be carried. */
export function subtitleWarning(container: string): string {
  return t('remux.subWarning', { container: container.toUpperCase() })
}

/** Notice after the container was switched for a subtitle file. */
export const mkvNotice = () => t('remux.mkvNotice')

// Data and attachment streams (timecodes, fonts) make most containers refuse the whole remux.
export function copiedByDefault(s: RemuxStream): boolean {
  return s.codec_type === 'video' || s.codec_type === 'audio' || s.codec_type === 'subtitle'
}

/**
 * Selection after a new probe: indexes seen before keep their switch, new ones start on; streams that
 * are not video, audio or subtitle start off.
 */
export function selectionAfterProbe(
  selection: Readonly<Record<number, boolean>>,
  streams: readonly RemuxStream[],
): Record<number, boolean> {
  const next: Record<number, boolean> = { ...selection }
  for (const s of streams) {
    if (!copiedByDefault(s)) next[s.index] = false
    else if (!(s.index in next)) next[s.index] = true
  }
  return next
}

/** Indexes of the probed streams that are switched on, in stream order. */
export function mapStreams(
  streams: readonly RemuxStream[] | null | undefined,
  selection: Readonly<Record<number, boolean>>,
): number[] {
  return (streams ?? []).filter((s) => selection[s.index] !== false).map((s) => s.index)
}

/** Letter of a stream's type tag. */
export function typeLetter(codecType: string): string {
  return codecType === '' ? '?' : codecType.charAt(0).toUpperCase()
}

/** One line of a stream in the selection card. */
export function streamDescription(s: RemuxStream, formatFps: (rate: string) => string): string {
  const codec = s.codec_name || '?'
  const tags = () => [s.tags?.language ?? '', s.tags?.title ?? ''].filter((t) => t !== '').join(' / ')
  switch (s.codec_type) {
    case 'video':
      return `${codec}  ${s.width || '?'}×${s.height || '?'}  ${formatFps(s.r_frame_rate ?? '')}`
    case 'audio': {
      const t = tags()
      return `${codec}  ${t !== '' ? t : (s.bit_rate ?? '')}`
    }
    case 'subtitle':
      return `${codec}  ${tags()}`
    default:
      return codec
  }
}

/** An added track of the remux form. */
export interface ExtraTrack {
  kind: 'sub' | 'audio'
  path: string
}

/**
 * Whether the remux form can be submitted. TS takes subtitle files without complaint but stores them
 * as unreadable data, so a TS output with subtitle files is held back (the form shows the warning).
 */
export function remuxReady(
  input: string,
  output: string,
  container: string,
  extras: readonly ExtraTrack[],
): boolean {
  if (input === '' || output === '') return false
  return !(container === 'ts' && extras.some((e) => e.kind === 'sub' && e.path !== ''))
}

/** The remux settings record sent with the task. */
export function remuxRecord(
  container: string,
  streams: readonly RemuxStream[] | null | undefined,
  selection: Readonly<Record<number, boolean>>,
  extras: readonly ExtraTrack[],
) {
  const paths = (kind: ExtraTrack['kind']) =>
    extras.filter((e) => e.kind === kind && e.path !== '').map((e) => e.path)
  return {
    outputFormat: container,
    mapStreams: mapStreams(streams, selection),
    subFiles: paths('sub'),
    audioFiles: paths('audio'),
  }
}
