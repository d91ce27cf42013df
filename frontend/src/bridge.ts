// Contract with the window shell. The shell injects, at document start and before any page script,
// one global object `window.clipwright` with:
//
//   call(method: string, ...args): Promise<any>
//       Calls the bound back-end method `method` (GetConfig, AddTask, ...). Arguments and the result
//       cross as JSON. A method that returns an error rejects the promise with exactly the error's
//       message (an Error whose .message is that text, or the text itself).
//     or, equally accepted, the bound object itself as a member (`window.clipwright.App`), holding
//       one async function per bound method with the same JSON and rejection rules; a method that is
//       not a member counts as not offered.
//   on(event: string, cb: (payload) => void)
//       Subscribes to a named back-end event ("task:updated", "task:progress", "task:log",
//       "tasks:order", "queue:whenDone"); the
//       payload arrives as parsed JSON, in the order the back end emitted it.
//   platform: "linux" | "windows"
//   methods?: string[]
//       Optional with `call`: the names of the bound methods. When present, a method missing from
//       it counts as not offered; when absent, every method counts as offered.
//
// Opened outside the program (a plain browser, tests) the object is missing: direct calls are
// skipped, bridge operations reject at once, and no event arrives.

import { t } from './i18n'
import type { ForecastRange } from './lib/forecast'
import type {
  ConfigKey,
  GPUInfo,
  HWEncoder,
  KeyFrames,
  LanguageAnswer,
  MediaInfo,
  Preset,
  PresetDefaults,
  PresetImport,
  PresetJob,
  Recovery,
  Task,
  TaskProblem,
  UserConfig,
  FFmpegCheck,
} from './types'

/** The object the shell injects. */
export interface BoundObject {
  call: (method: string, ...args: unknown[]) => Promise<unknown>
  on: (event: string, cb: (payload: unknown) => void) => void
  platform?: string
  methods?: string[]
  App?: Record<string, (...args: unknown[]) => Promise<unknown>>
}

type Caller = (method: string, args: unknown[]) => Promise<unknown>

declare global {
  interface Window {
    clipwright?: Partial<BoundObject>
  }
}

/** Operating system the page runs on. */
export type Platform = 'linux' | 'windows'

function bound(): Partial<BoundObject> | undefined {
  if (typeof window === 'undefined') return undefined
  const b = window.clipwright
  return b && typeof b === 'object' ? b : undefined
}

/** How to call `method`, or null when the bound object does not offer it. */
function callerFor(method: string): Caller | null {
  const b = bound()
  if (!b) return null
  if (typeof b.call === 'function') {
    if (Array.isArray(b.methods) && !b.methods.includes(method)) return null
    const call = b.call
    return (m, args) => call.call(b, m, ...args)
  }
  const obj = b.App
  if (obj && typeof obj === 'object' && typeof obj[method] === 'function') {
    return (m, args) => obj[m](...args)
  }
  return null
}

/** True when the bound object exists and offers `method`. */
export function hasMethod(method: string): boolean {
  return callerFor(method) !== null
}

/** True when the shell's event subscription exists. */
export function hasEvents(): boolean {
  return typeof bound()?.on === 'function'
}

/** The platform the shell reports; outside the program a guess from the browser. */
export function platform(): Platform {
  const p = bound()?.platform
  if (p === 'windows' || p === 'linux') return p
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : ''
  return /Windows/.test(ua) ? 'windows' : 'linux'
}

// Native dialogs the page is waiting on (the Select… methods).
let dialogsOpen = 0

/** Whether a native dialog the page asked for is still open: the window's keys wait for it. */
export function dialogOpen(): boolean {
  return dialogsOpen > 0
}

/** Calls a bound method; rejects at once when the bound object or the method is missing. */
export function invoke<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
  const caller = callerFor(method)
  if (!caller) return Promise.reject(new Error(`bound method ${method} is not available`))
  try {
    const answer = Promise.resolve(caller(method, args)) as Promise<T>
    if (!method.startsWith('Select')) return answer
    dialogsOpen++
    return answer.finally(() => dialogsOpen--)
  } catch (e) {
    return Promise.reject(e)
  }
}

/**
 * A direct call: skipped (resolving to undefined) when the bound object or method is missing, and
 * any failure swallowed, so callers keep their current values.
 */
export async function tryCall<T = unknown>(method: string, ...args: unknown[]): Promise<T | undefined> {
  if (!hasMethod(method)) return undefined
  try {
    return await invoke<T>(method, ...args)
  } catch {
    return undefined
  }
}

/** Subscribes to a back-end event; does nothing without the shell's event interface. */
export function onEvent(event: string, cb: (payload: unknown) => void): void {
  const b = bound()
  if (!b || typeof b.on !== 'function') return
  try {
    b.on(event, (payload: unknown) => {
      // A bad payload must not break the page or later events.
      try {
        cb(payload)
      } catch (e) {
        console.warn(`event ${event}: handler failed`, e)
      }
    })
  } catch {
    // no live updates then
  }
}

/** The message of a rejected call: the text the back end sent. */
export function errorMessage(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message)
  return String(e)
}

/** Operations the views use; each looks the bound object up at call time. */
export const bridge = {
  getMediaInfo: (path: string) => invoke<MediaInfo>('GetMediaInfo', path),
  getMediaFrame: (path: string) => invoke<string | null>('GetMediaFrame', path),
  getKeyFrames: (path: string, seconds: number) => invoke<KeyFrames>('GetKeyFrames', path, seconds),
  getHardwareEncoders: () => invoke<HWEncoder[] | null>('GetHardwareEncoders'),
  checkTask: (task: Partial<Task>) => invoke<TaskProblem[] | null>('CheckTask', task),
  /** Bytes and seconds the task's output will take; a newer call ends an older one, which fails. */
  forecastTask: (task: object) => invoke<ForecastRange | null>('ForecastTask', task),
  freeOutputPath: (path: string) => invoke<string>('FreeOutputPath', path),
  addTask: (task: Partial<Task>) => invoke<string>('AddTask', task),
  startTask: (id: string) => invoke<void>('StartTask', id),
  startAllTasks: () => invoke<void>('StartAllTasks'),
  cancelTask: (id: string) => invoke<void>('CancelTask', id),
  removeTask: (id: string) => invoke<void>('RemoveTask', id),
  clearFinishedTasks: () => invoke<number>('ClearFinishedTasks'),
  /** The command a task ran, quoted for this platform's shell. */
  getTaskCommand: (id: string) => invoke<string>('GetTaskCommand', id),
  /** Shows a task's output in the file manager. */
  openOutputFolder: (path: string) => invoke<void>('OpenOutputFolder', path),
  getTasks: () => invoke<Task[] | null>('GetTasks'),
  pauseTask: (id: string) => invoke<void>('PauseTask', id),
  resumeTask: (id: string) => invoke<void>('ResumeTask', id),
  /** `position`: index among the pending and queued tasks in list order; 0 is the front. */
  moveTask: (id: string, position: number) => invoke<void>('MoveTask', id, position),
  cancelAll: () => invoke<void>('CancelAll'),
  setHWAccel: (name: string) => invoke<void>('SetHWAccel', name),
  selectInputFile: () => invoke<string>('SelectInputFile'),
  selectInputFiles: () => invoke<{ paths?: unknown; refused?: unknown } | null>('SelectInputFiles'),
  selectOutputFile: (proposed: string) => invoke<string>('SelectOutputFile', proposed),
  selectSubtitleFile: () => invoke<string>('SelectSubtitleFile'),
  getPresets: () => invoke<Preset[] | null>('GetPresets'),
  savePreset: (preset: Preset) => invoke<void>('SavePreset', preset),
  deletePreset: (job: PresetJob, name: string) => invoke<void>('DeletePreset', job, name),
  importPresets: (path: string) => invoke<PresetImport | null>('ImportPresets', path),
  exportPresets: (path: string, job: PresetJob, names: string[]) =>
    invoke<void>('ExportPresets', path, job, names),
  getPresetDefaults: () => invoke<Partial<PresetDefaults> | null>('GetPresetDefaults'),
  setPresetDefault: (job: PresetJob, name: string) => invoke<void>('SetPresetDefault', job, name),
  selectPresetsFile: () => invoke<string>('SelectPresetsFile'),
  selectPresetsSaveFile: (proposed: string) => invoke<string>('SelectPresetsSaveFile', proposed),
}

/** Text of a rejected call: the back end's message. */
export function reasonOf(e: unknown): string {
  if (e instanceof Error) return e.message
  return typeof e === 'string' ? e : String(e)
}

/** Saves one setting: '' once saved (or without a back end to save to), else why it was not. */
export async function saveSetting(key: ConfigKey, value: string): Promise<string> {
  if (!hasMethod('SaveConfig')) return ''
  try {
    await invoke<void>('SaveConfig', key, value)
    return ''
  } catch (e) {
    return reasonOf(e) || t('app.unknownReason')
  }
}

/** Direct calls named by the frame and the settings page: skipped when missing, failures ignored. */
export const direct = {
  getConfig: () => tryCall<UserConfig>('GetConfig'),
  getLanguage: () => tryCall<LanguageAnswer>('GetLanguage'),
  saveConfig: (key: string, value: string) => tryCall<void>('SaveConfig', key, value),
  checkFFmpeg: () => tryCall<FFmpegCheck>('CheckFFmpeg'),
  getStartupProblems: () => tryCall<string[]>('GetStartupProblems'),
  getRecovery: () => tryCall<Recovery>('GetRecovery'),
  getGPUInfo: () => tryCall<GPUInfo[] | null>('GetGPUInfo'),
  selectOutputDir: () => tryCall<string>('SelectOutputDir'),
  isMaximised: () => tryCall<boolean>('IsMaximised'),
  minimizeWindow: () => tryCall<void>('MinimizeWindow'),
  maximizeWindow: () => tryCall<void>('MaximizeWindow'),
  closeWindow: () => tryCall<void>('CloseWindow'),
}
