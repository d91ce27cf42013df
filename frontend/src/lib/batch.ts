// Several inputs chosen at once: their list, whether one set of stream choices fits them all,
// and the submission of one task per file.
import type { MediaInfo, TaskProblem } from '../types'
import { errorMessage } from '../bridge'
import { t } from '../i18n'

/** One file of a multiple choice; `info` once read, `error` when it cannot be read. */
export interface BatchFile {
  path: string
  info: MediaInfo | null
  error: string
  reading: boolean
  /** Why the back end refused its task at the last submission; the file stays for another try. */
  refused?: string
}

/** The files that can be submitted: read and without an error, in list order. */
export function readableFiles(files: readonly BatchFile[]): BatchFile[] {
  return files.filter((f) => !f.reading && f.error === '' && f.info !== null)
}

/** The stream layout choices are made against: each stream's kind and codec, in order. */
export function layoutOf(info: MediaInfo | null | undefined): string {
  const streams = Array.isArray(info?.streams) ? info.streams : []
  return streams.map((s) => `${s.codec_type ?? ''}/${s.codec_name ?? ''}`).join(',')
}

/** The first readable file whose layout differs from the first readable one's; null when all match. */
export function differingFile(files: readonly BatchFile[]): BatchFile | null {
  const ok = readableFiles(files)
  if (ok.length < 2) return null
  const want = layoutOf(ok[0].info)
  return ok.find((f) => layoutOf(f.info) !== want) ?? null
}

/** What one file of a batch submission came to: its task ID, or why it was left out. */
export interface BatchOutcome {
  path: string
  id: string
  reason: string
}

/** The calls a batch submission makes. */
export interface BatchCalls {
  freeOutputPath(path: string): Promise<string>
  checkTask(task: unknown): Promise<TaskProblem[] | null>
  /** Adds and starts one task; its ID. */
  submit(task: unknown): Promise<string>
}

/**
 * Submits one task per readable file in list order: each output is the proposal `outputFor` makes,
 * moved on to a free name (asked just before its own task is added, so an earlier file of the
 * batch counts as taken); a file the check blocks or the back end refuses is left out with the
 * reason and the others go on.
 */
export async function submitBatch(
  files: readonly BatchFile[],
  outputFor: (input: string) => string,
  record: (input: string, output: string) => unknown,
  calls: BatchCalls,
): Promise<BatchOutcome[]> {
  const out: BatchOutcome[] = []
  for (const f of readableFiles(files)) {
    try {
      const proposed = outputFor(f.path)
      let output = proposed
      try {
        output = (await calls.freeOutputPath(proposed)) || proposed
      } catch {
        // AddTask checks the name again
      }
      const task = record(f.path, output)
      let problems: TaskProblem[] | null = null
      try {
        problems = await calls.checkTask(task)
      } catch {
        problems = null
      }
      const blocking = (Array.isArray(problems) ? problems : []).filter((p) => p.blocking).map((p) => p.text)
      if (blocking.length > 0) {
        out.push({ path: f.path, id: '', reason: blocking.join(t('job.separator')) })
        continue
      }
      out.push({ path: f.path, id: await calls.submit(task), reason: '' })
    } catch (e) {
      out.push({ path: f.path, id: '', reason: errorMessage(e) })
    }
  }
  return out
}
