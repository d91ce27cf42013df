import { t } from '../i18n'
import type { Cut } from '../types'

/** The encode settings record as the back end reads it. */
export interface EncodeFields {
  videoCodec: string
  audioCodec: string
  hwEncoder: string
  width: number
  height: number
  fps: number
  videoBitrate: string
  audioBitrate: string
  crf: number
  preset: string
  pixelFormat: string
  deinterlace: boolean
}

/** Encode settings a fresh encode form starts with. */
export function encodeDefaults(): EncodeFields {
  return {
    videoCodec: 'libx264',
    audioCodec: 'aac',
    hwEncoder: '',
    width: 0,
    height: 0,
    fps: 0,
    videoBitrate: '',
    audioBitrate: '192k',
    crf: 23,
    preset: 'medium',
    pixelFormat: '',
    deinterlace: false,
  }
}

/** Encode settings a fresh burn form starts with: audio copied, size, rate and bit rate untouched. */
export function burnEncodeDefaults(): EncodeFields {
  return { ...encodeDefaults(), audioCodec: 'copy', audioBitrate: '' }
}

/** The kinds of job a page can submit. */
export type JobType = 'encode' | 'remux' | 'burn_subtitle'

/** The settings parts of a job; parts not given are sent as empty records. */
export interface JobParts {
  encode?: object
  remux?: object
  subtitle?: object
  /** The part of the input kept; absent or null: the whole file, and the record has no `cut`. */
  cut?: Cut | null
}

/** The task record a job page hands to AddTask. */
export function taskRecord(
  type: JobType,
  inputFile: string,
  outputFile: string,
  parts: JobParts,
  now = new Date(),
) {
  return {
    id: '',
    type,
    inputFile,
    outputFile,
    status: 'pending',
    progress: {},
    encode: parts.encode ?? {},
    remux: parts.remux ?? {},
    subtitle: parts.subtitle ?? {},
    ...(parts.cut ? { cut: parts.cut } : {}),
    createdAt: now.toISOString(),
  }
}

/** What a job page needs of the bridge to submit. */
export interface SubmitCalls {
  addTask(task: unknown): Promise<unknown>
  setHWAccel(name: string): Promise<unknown>
  startTask(id: string): Promise<unknown>
}

/**
 * A task an earlier press added but could not start; `key` names the job it was added for.
 * Empty `id` when there is none.
 */
export interface AddedTask {
  id: string
  key: string
}

// The job a record stands for: everything but its creation time, with the accelerator it runs on.
function jobKey(task: unknown, accel: string): string {
  const fields = typeof task === 'object' && task !== null ? { ...task, createdAt: '' } : task
  return JSON.stringify([fields, accel])
}

/**
 * Adds and starts a task with the page's accelerator set; "accel-first" sets the accelerator before
 * adding. Rejects with the first failure; the later steps are then not made. With `added` given, a
 * task added for the same job by an earlier, failed press is started again instead of added twice,
 * and a task added now is kept there until it has started.
 */
export async function submitJob(
  calls: SubmitCalls,
  task: unknown,
  accel: string,
  order: 'add-first' | 'accel-first',
  added?: AddedTask,
): Promise<string> {
  const key = jobKey(task, accel)
  let id = added && added.id !== '' && added.key === key ? added.id : ''
  if (id !== '' || order === 'accel-first') await calls.setHWAccel(accel)
  if (id === '') {
    id = String(await calls.addTask(task))
    if (added) Object.assign(added, { id, key })
    if (order === 'add-first') await calls.setHWAccel(accel)
  }
  await calls.startTask(id)
  if (added) Object.assign(added, { id: '', key: '' })
  return id
}

/** What the page tells of a refused submission. */
export function failureText(err: unknown): string {
  const message =
    err !== null &&
    typeof err === 'object' &&
    'message' in err &&
    typeof err.message === 'string' &&
    err.message !== ''
      ? err.message
      : String(err)
  return t('job.addFailed', { reason: message })
}
