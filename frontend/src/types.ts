// Records as they cross the bridge, under the back end's JSON keys. Fields the back end may leave
// out are optional.

/** One progress snapshot of a running ffmpeg. */
export interface Progress {
  frame?: number
  fps?: number
  q?: number
  size?: string
  time?: string
  bitrate?: string
  speed?: string
  eta?: string
  percent?: number
  /** Seconds spent running, pauses left out. */
  elapsed?: number
}

/** Settings of an encode, also the encoder side of a burn-in. */
export interface EncodeSettings {
  videoCodec?: string
  audioCodec?: string
  hwEncoder?: string
  width?: number
  height?: number
  fps?: number
  videoBitrate?: string
  audioBitrate?: string
  crf?: number
  preset?: string
  pixelFormat?: string
  /** yadif before scaling: the input is interlaced and the user kept it on. */
  deinterlace?: boolean
  /** The input's streams to write; absent or null: every one the container holds. */
  mapStreams?: number[] | null
}

/** Settings of a remux. */
export interface RemuxSettings {
  outputFormat?: string
  mapStreams?: number[] | null
  subFiles?: string[] | null
  audioFiles?: string[] | null
}

/** One subtitle source of a burn-in. */
export interface SubTrack {
  source: 'internal' | 'external' | string
  index?: number
  filePath?: string
  language?: string
  alignment?: number
  marginV?: number
}

/** Subtitle sources of a burn-in, burned in list order. */
export interface SubtitleSettings {
  subtitles?: SubTrack[] | null
}

/** How a remux cut begins: at the key frame before the start, or re-encoding up to the next one. */
export type CutMode = 'fast' | 'smart'

/** The part of the input a task keeps, in seconds on the input's clock; `end` 0: to its end. */
export interface Cut {
  start: number
  end: number
  mode: CutMode | string
}

/** What GetKeyFrames answers, in seconds: the key frame at or before a point and the next (-1: none). */
export interface KeyFrames {
  keyFrame: number
  nextKeyFrame: number
  headFrames: number
}

/** Kind of job. */
export type TaskType = 'encode' | 'remux' | 'burn_subtitle'

/**
 * State of a task: "pending" added, "queued" started and waiting for a free slot, "paused" stopped
 * for a while and keeping its place; "done", "failed", "canceled" and "interrupted" (running when
 * the program ended) are final.
 */
export type TaskStatus =
  'pending' | 'queued' | 'running' | 'paused' | 'done' | 'failed' | 'canceled' | 'interrupted'

/** One job of the queue with its whole life. */
export interface Task {
  id: string
  type: TaskType | string
  inputFile: string
  outputFile: string
  status: TaskStatus | string
  progress?: Progress
  encode?: EncodeSettings
  remux?: RemuxSettings
  subtitle?: SubtitleSettings
  /** Absent: the whole input. */
  cut?: Cut
  args?: string[]
  logs?: string[]
  error?: string
  /** What a run that ended well still tells (a cut-off or damaged input). */
  warnings?: string[]
  createdAt?: string
  completedAt?: string | null
  /** Place in the waiting line while queued: larger came later. */
  queueSeq?: number
}

/** One problem the back end's check finds in a task before it is added. */
export interface TaskProblem {
  text: string
  blocking: boolean
  /** The input stream at fault, else -1. */
  stream: number
  /** The added file at fault, else ''. */
  file: string
}

/** Payload of "task:progress". */
export interface ProgressEvent {
  taskId: string
  progress: Progress
}

/** Payload of "task:log". */
export interface LogEvent {
  taskId: string
  line: string
}

/** Language and title tags of a stream. */
export interface StreamTags {
  language?: string
  title?: string
}

/** One stream as the probe reports it. */
export interface StreamInfo {
  index: number
  codec_type: string
  codec_name: string
  width?: number
  height?: number
  duration?: string
  bit_rate?: string
  r_frame_rate?: string
  tags?: StreamTags
  /** attached_pic 1: a cover picture, not a moving video. */
  disposition?: { attached_pic?: number }
  /** Degrees the picture is turned when shown (-90, 90, 180); absent when upright. */
  rotation?: number
  /** "progressive", or interlaced: "tt"/"tb" top field first, "bb"/"bt" bottom; absent when unknown. */
  field_order?: string
}

/** The container as the probe reports it. */
export interface FormatInfo {
  filename?: string
  format_name?: string
  duration?: string
  size?: string
  bit_rate?: string
}

/** What the probe reports about a file. */
export interface MediaInfo {
  streams?: StreamInfo[] | null
  format?: FormatInfo
  /** What may be wrong with the file (cut off, unreadable parts), as texts; absent when nothing. */
  warnings?: string[] | null
}

/** One encoder of an adapter's vendor with its availability. */
export interface EncoderCap {
  name: string
  codec: string
  label: string
  available: boolean
  /** Why it is not available (the first error line of its try); "" or absent when it is. */
  reason?: string
}

/** One adapter, or the processor entry with vendor "cpu". */
export interface GPUInfo {
  name: string
  vendor: string
  encoders: EncoderCap[] | null
  /** Guessed from the encoder listing because no adapter source answered. */
  guessed?: boolean
}

/** One entry of the detector's hardware encoder catalogue. */
export interface HWEncoder {
  name: string
  label: string
  type: string
  codec: string
  available: boolean
  reason?: string
}

/** One decode accelerator. */
export interface Accelerator {
  name: string
  available: boolean
  reason?: string
}

/** The user settings GetConfig answers with. */
export interface UserConfig {
  theme?: string
  preferredAccel?: string
  outputDir?: string
  namingRule?: string
  /** "auto": the web view may draw through the graphics hardware; "off": in software. */
  uiAcceleration?: string
  /** How many tasks run at once, 1 to 8. */
  maxRunning?: number
  /** Seconds a run may go without progress before it fails; 0: never. */
  stallTimeout?: number
  /** The page's language: "system" (the default) follows the system's. */
  language?: LanguageSetting
}

/** The language setting: the system's, or one of the page's. */
export type LanguageSetting = 'system' | 'zh' | 'en'

/** What GetLanguage answers: the setting, and the language it comes to on this system. */
export interface LanguageAnswer {
  setting: LanguageSetting
  language: 'zh' | 'en'
}

/** Keys SaveConfig accepts. */
export type ConfigKey =
  | 'theme'
  | 'preferredAccel'
  | 'outputDir'
  | 'namingRule'
  | 'uiAcceleration'
  | 'maxRunning'
  | 'stallTimeout'
  | 'language'

/** What GetRecovery tells of the task list brought back at start. */
export interface Recovery {
  /** Tasks of the last session that had not ended. */
  unfinished: number
  /** Why the kept list could not be brought back; "" when it could. */
  problem: string
}

/** Tool paths and version lines from CheckFFmpeg; a tool is ready when its version is non-empty. */
export interface FFmpegCheck {
  ffmpegPath: string
  ffprobePath: string
  ffmpegVer: string
  ffprobeVer: string
  /** What start-up could not do (tools not unpacked, configuration unreadable), as texts. */
  problems?: string[]
}

/** View ids of the workspace. */
export type ViewId = 'encode' | 'remux' | 'burn' | 'logs' | 'settings'

/** The job a preset belongs to. */
export type PresetJob = 'encode' | 'remux' | 'burn'

/** Which tracks of a kind a remux preset keeps, as a rule over whatever input comes. */
export type TrackRule = 'all' | 'first' | 'none'

/** Output choices of a preset; '' leaves the page's usual choice. */
export interface PresetOutput {
  format: string
  /** A naming rule in the settings page's syntax ("{name}_{codec}"). */
  naming: string
}

/** What a preset sets: the job's fields, never an input, an output path or a cut. */
export interface PresetSettings {
  /** The encode record of a task, without its stream list (encode, burn-in). */
  encode?: EncodeSettings
  /** Burn-in: where the subtitles sit. */
  style?: { alignment: number; marginV: number }
  /** Remux: the container. */
  remux?: { outputFormat: string }
  tracks?: { audio: TrackRule; subtitle: TrackRule }
  output?: PresetOutput
}

/** A named set of a job's settings; built-in ones cannot be changed. */
export interface Preset {
  name: string
  job: PresetJob
  builtIn: boolean
  settings: PresetSettings
}

/** What ImportPresets answers. */
export interface PresetImport {
  taken: string[]
  /** Fields left out, each with why. */
  notTaken: { name: string; field: string; reason: string }[]
  /** Presets whose name is already used: saved only when the user says to replace. */
  conflicts: Preset[]
}

/** The preset each page applies when it opens; '' for none. */
export type PresetDefaults = Record<PresetJob, string>
