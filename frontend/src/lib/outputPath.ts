/** Operating system the page runs on, as the shell reports it. */
export type Platform = 'linux' | 'windows'

const CODEC_TAGS: Readonly<Record<string, string>> = {
  libx264: 'H264',
  libx265: 'HEVC',
  libsvtav1: 'AV1',
  h264_nvenc: 'H264-NV',
  hevc_nvenc: 'HEVC-NV',
  av1_nvenc: 'AV1-NV',
  h264_qsv: 'H264-QSV',
  hevc_qsv: 'HEVC-QSV',
  av1_qsv: 'AV1-QSV',
  h264_amf: 'H264-AMF',
  hevc_amf: 'HEVC-AMF',
  av1_amf: 'AV1-AMF',
  libvpx: 'VP8',
  libvpx_vp9: 'VP9',
  mpeg4: 'MPEG4',
  libaom_av1: 'AV1',
}

/** Short tag of an encoder for the "{codec}" slot of a naming rule. */
export function codecTag(encoder: string): string {
  if (Object.hasOwn(CODEC_TAGS, encoder)) return CODEC_TAGS[encoder]!
  const bare = encoder.startsWith('lib') ? encoder.slice(3) : encoder
  return bare.split('_').join('-')
}

/** Replaces the first occurrence of token by value, taking value literally. */
export function replaceFirst(text: string, token: string, value: string): string {
  const at = text.indexOf(token)
  if (at < 0) return text
  return text.slice(0, at) + value + text.slice(at + token.length)
}

/** Local date as YYYYMMDD. */
export function dateStamp(d: Date): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}`
}

// On Linux a backslash is an ordinary character of a file name; only Windows splits at both.
function lastSeparator(path: string, platform: Platform): number {
  const slash = path.lastIndexOf('/')
  return platform === 'windows' ? Math.max(slash, path.lastIndexOf('\\')) : slash
}

function isSeparator(ch: string, platform: Platform): boolean {
  return ch === '/' || (platform === 'windows' && ch === '\\')
}

/** The last component of a path, or the whole path when that component is empty. */
export function fileNameOf(path: string, platform: Platform): string {
  const name = path.slice(lastSeparator(path, platform) + 1)
  return name === '' ? path : name
}

/** Everything a proposed output path is made from. */
export interface OutputPathParts {
  input: string
  outputDir: string
  rule: string
  /** Encoder for "{codec}"; left out when the rule's "{codec}" was already resolved. */
  codec?: string
  ext: string
  platform: Platform
  now: Date
}

/** Output path proposed from the naming rule, beside the input unless a folder is configured. */
export function defaultOutputPath(p: OutputPathParts): string {
  const cut = lastSeparator(p.input, p.platform)
  // A leading dot starts the name (".hidden"), not an extension.
  const base = p.input.slice(cut + 1).replace(/(?<=.)\.[^.]*$/, '')

  let folder: string | null = p.outputDir !== '' ? p.outputDir : cut >= 0 ? p.input.slice(0, cut) : null
  if (folder !== null && folder !== '' && isSeparator(folder.at(-1)!, p.platform))
    folder = folder.slice(0, -1)

  let name = replaceFirst(p.rule, '{name}', base)
  if (p.codec !== undefined) name = replaceFirst(name, '{codec}', codecTag(p.codec))
  name = replaceFirst(name, '{date}', dateStamp(p.now))

  const file = `${name}.${p.ext}`
  // A bare file name from the dialog has no folder; keep the output beside it rather than at the root.
  if (folder === null) return file
  return folder + (p.platform === 'windows' ? '\\' : '/') + file
}

/** A job page's own naming rule: the configured one or its fallback, with "{codec}" fixed to word. */
export function pageRule(configured: string, fallback: string, word: string): string {
  return replaceFirst(configured !== '' ? configured : fallback, '{codec}', word)
}

/** Output folder and naming rule of a job page from the configuration's answer. */
export function namingFromConfig(
  cfg: { outputDir?: unknown; namingRule?: unknown },
  fallback: string,
  word?: string,
): { outputDir: string; rule: string } {
  const outputDir = typeof cfg.outputDir === 'string' ? cfg.outputDir : ''
  const configured = typeof cfg.namingRule === 'string' ? cfg.namingRule : ''
  const rule = word === undefined ? configured || fallback : pageRule(configured, fallback, word)
  return { outputDir, rule }
}
