// The input side of a job page: the input choice with its probe and picture, or the list of
// several files chosen at once.
import { computed, ref } from 'vue'
import type { MediaInfo } from '../types'
import { bridge, direct, errorMessage, hasMethod, reasonOf } from '../bridge'
import { t } from '../i18n'
import { readableFiles, type BatchFile } from './batch'
import { namingFromConfig } from './outputPath'

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string' && p !== '') : []

/**
 * The paths the input dialog gave (several where the shell offers multiple selection) and the
 * reasons of those it refused.
 */
async function selectInputs(): Promise<{ paths: string[]; refused: string[] }> {
  if (hasMethod('SelectInputFiles')) {
    const got = await bridge.selectInputFiles()
    return { paths: texts(got?.paths), refused: texts(got?.refused) }
  }
  const path = await bridge.selectInputFile()
  return { paths: path ? [path] : [], refused: [] }
}

/** A picture the page may show: a data URL of an image, never a path or another scheme. */
export function framePicture(v: unknown): string {
  return typeof v === 'string' && /^data:image\/(jpeg|png);base64,/.test(v) ? v : ''
}

/**
 * The chosen input file, its probe result and the output naming the configuration gives; `tell`
 * shows what the dialog refused or why it failed.
 * `probed` runs after a probe that is still current; a failure there counts as a failed probe.
 * `dropped` runs when what the page proposed from the previous input no longer holds: a new input
 * is being read, or its reading failed. While `reading`, or with a `readError`, the input is not
 * `usable` and the page must not submit.
 *
 * With several files chosen at once, `files` lists them all and the first readable one stands in
 * `inputPath`/`probe`, so the form is made against it; `perFile` turns the list into files that
 * `takeNext` loads one by one after each submission. `frame` is the single input's picture, asked
 * for after its probe, so it never holds back the summary.
 */
export function useInputChoice(
  fallbackRule: string,
  word: string | undefined,
  probed: (info: MediaInfo) => void,
  dropped: () => void,
  tell: (text: string) => void,
) {
  const inputPath = ref('')
  const probe = ref<MediaInfo | null>(null)
  const outputDir = ref('')
  const namingRule = ref(fallbackRule)
  const reading = ref(false)
  const readError = ref('')
  const frame = ref('')
  // Whether the picture of the current input is still being asked for.
  const framePending = ref(false)
  const files = ref<BatchFile[]>([])
  const later = ref<string[]>([])
  // How many files the one-by-one forms started with; 0 outside them.
  const perFileTotal = ref(0)
  const perFilePosition = computed(() =>
    perFileTotal.value > 0 ? perFileTotal.value - later.value.length : 0,
  )
  const usable = computed(() => inputPath.value !== '' && !reading.value && readError.value === '')
  // Counts choices: only the answer to the newest one may change the form.
  let choice = 0

  async function chooseInput() {
    let paths: string[]
    try {
      const chosen = await selectInputs()
      paths = chosen.paths
      if (chosen.refused.length > 0) tell(t('job.refused', { list: chosen.refused.join('\n') }))
    } catch (e) {
      tell(reasonOf(e))
      return
    }
    await takeInputs(paths)
  }

  /** Makes `paths` the input: one file alone, several as the batch list; none changes nothing. */
  async function takeInputs(paths: string[]) {
    if (paths.length === 0) return
    later.value = []
    perFileTotal.value = 0
    if (paths.length === 1) {
      files.value = []
      await load(paths[0])
    } else {
      await loadMany(paths)
    }
  }

  function begin(path: string): number {
    const mine = ++choice
    inputPath.value = path
    probe.value = null
    readError.value = ''
    frame.value = ''
    framePending.value = false
    reading.value = true
    dropped()
    return mine
  }

  async function readNaming(mine: number) {
    const cfg = await direct.getConfig()
    if (mine === choice && cfg)
      ({ outputDir: outputDir.value, rule: namingRule.value } = namingFromConfig(cfg, fallbackRule, word))
  }

  async function showFrame(path: string, mine: number) {
    let picture = ''
    framePending.value = true
    try {
      if (hasMethod('GetMediaFrame')) picture = framePicture(await bridge.getMediaFrame(path))
    } catch {
      // no picture then; the summary stands as it is
    }
    if (mine !== choice) return
    frame.value = picture
    framePending.value = false
  }

  async function load(path: string) {
    const mine = begin(path)
    try {
      await readNaming(mine)
      if (mine !== choice) return
      const info = await bridge.getMediaInfo(path)
      if (mine !== choice) return
      if (info === null || typeof info !== 'object') throw new Error(t('job.noInfo'))
      probe.value = info
      reading.value = false
      probed(info)
      void showFrame(path, mine)
    } catch (e) {
      if (mine !== choice) return
      probe.value = null
      readError.value = t('job.readFailed', { reason: errorMessage(e) })
      dropped()
    } finally {
      if (mine === choice) reading.value = false
    }
  }

  async function loadMany(paths: string[]) {
    const mine = begin('')
    files.value = paths.map((path) => ({ path, info: null, error: '', reading: true }))
    try {
      await readNaming(mine)
    } catch {
      // the fallback rule names the outputs
    }
    for (const f of files.value) {
      if (mine !== choice) return
      try {
        const info = await bridge.getMediaInfo(f.path)
        if (info === null || typeof info !== 'object') throw new Error(t('job.noInfo'))
        f.info = info
      } catch (e) {
        f.error = t('job.readFailed', { reason: errorMessage(e) })
      }
      f.reading = false
    }
    if (mine !== choice) return
    reading.value = false
    standIn()
  }

  // Puts the first readable file of the list into the form.
  function standIn() {
    const first = readableFiles(files.value)[0]
    if (!first || !first.info) {
      inputPath.value = ''
      probe.value = null
      readError.value = files.value.length > 0 ? t('job.allUnreadable') : ''
      dropped()
      return
    }
    if (inputPath.value === first.path && probe.value !== null) return
    inputPath.value = first.path
    probe.value = first.info
    readError.value = ''
    probed(first.info)
  }

  /** Takes one file out of the list; a single remaining file becomes the one input. */
  function removeFile(index: number) {
    if (reading.value || index < 0 || index >= files.value.length) return
    files.value.splice(index, 1)
    if (files.value.length !== 1) {
      standIn()
      return
    }
    const [only] = files.value
    files.value = []
    if (only.info === null) {
      inputPath.value = only.path
      probe.value = null
      readError.value = only.error
      dropped()
      return
    }
    const mine = ++choice
    inputPath.value = only.path
    probe.value = only.info
    readError.value = ''
    probed(only.info)
    void showFrame(only.path, mine)
  }

  /** Leaves the list: the file in the form stays, the other readable ones wait for `takeNext`. */
  function perFile() {
    const rest = readableFiles(files.value)
      .map((f) => f.path)
      .filter((p) => p !== inputPath.value)
    const path = inputPath.value
    files.value = []
    later.value = rest
    perFileTotal.value = rest.length + 1
    if (path !== '') void showFrame(path, choice)
  }

  /** Loads the next file that waits for its own form; false when none waits. */
  function takeNext(): boolean {
    const next = later.value.shift()
    if (next === undefined) {
      perFileTotal.value = 0
      return false
    }
    void load(next)
    return true
  }

  /** Keeps only the files the back end refused, each with its reason, for another try. */
  function keepRefused(reasons: ReadonlyMap<string, string>) {
    files.value = files.value
      .filter((f) => reasons.has(f.path))
      .map((f) => ({ ...f, refused: reasons.get(f.path) }))
    standIn()
  }

  /** Forgets the input and any reading of it still under way (files waiting for their form stay). */
  function clearInput() {
    choice++
    inputPath.value = ''
    probe.value = null
    readError.value = ''
    frame.value = ''
    framePending.value = false
    files.value = []
    reading.value = false
  }

  return {
    inputPath,
    probe,
    outputDir,
    namingRule,
    reading,
    readError,
    usable,
    frame,
    framePending,
    files,
    later,
    perFileTotal,
    perFilePosition,
    keepRefused,
    chooseInput,
    takeInputs,
    clearInput,
    removeFile,
    perFile,
    takeNext,
  }
}
