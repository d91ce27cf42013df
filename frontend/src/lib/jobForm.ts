// State and steps the job pages share: the input choice with its probe, the output dialog, one submit at a time.
import { computed, ref, type Ref } from 'vue'
import type { MediaInfo } from '../types'
import { bridge, direct, errorMessage, reasonOf } from '../bridge'
import { namingFromConfig } from './outputPath'
import { failureText, type AddedTask } from './submit'

/** Tells why a file dialog gave no path (a name the page cannot carry, no window). */
export function showDialogFailure(e: unknown) {
  window.alert(reasonOf(e))
}

/**
 * The chosen input file, its probe result and the output naming the configuration gives.
 * `probed` runs after a probe that is still current; a failure there counts as a failed probe.
 * `dropped` runs when what the page proposed from the previous input no longer holds: a new input
 * is being read, or its reading failed. While `reading`, or with a `readError`, the input is not
 * `usable` and the page must not submit.
 */
export function useInputChoice(
  fallbackRule: string,
  word: string | undefined,
  probed: (info: MediaInfo) => void,
  dropped: () => void = () => {},
) {
  const inputPath = ref('')
  const probe = ref<MediaInfo | null>(null)
  const outputDir = ref('')
  const namingRule = ref(fallbackRule)
  const reading = ref(false)
  const readError = ref('')
  const usable = computed(() => inputPath.value !== '' && !reading.value && readError.value === '')
  // Counts choices: only the answer to the newest one may change the form.
  let choice = 0

  async function chooseInput() {
    let path: string
    try {
      path = await bridge.selectInputFile()
    } catch (e) {
      showDialogFailure(e)
      return
    }
    if (!path) return
    const mine = ++choice
    inputPath.value = path
    probe.value = null
    readError.value = ''
    reading.value = true
    dropped()
    try {
      const cfg = await direct.getConfig()
      if (mine !== choice) return
      if (cfg)
        ({ outputDir: outputDir.value, rule: namingRule.value } = namingFromConfig(cfg, fallbackRule, word))
      const info = await bridge.getMediaInfo(path)
      if (mine !== choice) return
      if (info === null || typeof info !== 'object') throw new Error('no media information')
      probe.value = info
      reading.value = false
      probed(info)
    } catch (e) {
      if (mine !== choice) return
      probe.value = null
      readError.value = `读取文件信息失败: ${errorMessage(e)}`
      dropped()
    } finally {
      if (mine === choice) reading.value = false
    }
  }

  /** Forgets the input and any reading of it still under way. */
  function clearInput() {
    choice++
    inputPath.value = ''
    probe.value = null
    readError.value = ''
    reading.value = false
  }

  return { inputPath, probe, outputDir, namingRule, reading, readError, usable, chooseInput, clearInput }
}

/** Why submit is held back for the input, else `fallback` (what the page still misses). */
export function submitHint(reading: boolean, readError: string, fallback = ''): string {
  if (reading) return '正在读取文件信息...'
  if (readError !== '') return '输入文件无法读取，请选择其他文件'
  return fallback
}

/** The path picked in the output dialog proposing `proposed`; '' when cancelled or failed. */
export async function pickOutputFile(proposed: string): Promise<string> {
  try {
    return await bridge.selectOutputFile(proposed)
  } catch (e) {
    // a failed dialog changes nothing
    showDialogFailure(e)
    return ''
  }
}

/**
 * One submit at a time while `ready`: `send` queues the job, then `done` runs (the page tells the
 * frame and clears its form); a failure is shown, keeps the form as it is, and runs `failed` (the
 * frame reloads the list: a task may have been added before the failing step). `send` gets the task
 * an earlier failed press added, to start it again rather than add another.
 */
export function useSubmit(
  ready: Readonly<Ref<boolean>>,
  send: (added: AddedTask) => Promise<void>,
  done: () => void,
  failed: () => void = () => {},
) {
  const submitting = ref(false)
  const added: AddedTask = { id: '', key: '' }

  async function submit() {
    if (!ready.value || submitting.value) return
    submitting.value = true
    try {
      await send(added)
      done()
    } catch (e) {
      failed()
      window.alert(failureText(e))
    } finally {
      submitting.value = false
    }
  }

  return { submitting, submit }
}
