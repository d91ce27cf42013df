// State and steps the job pages share: the input choice with its probe, the output dialog, one submit at a time.
import { ref, type Ref } from 'vue'
import type { MediaInfo } from '../types'
import { bridge, direct, reasonOf } from '../bridge'
import { namingFromConfig } from './outputPath'
import { failureText } from './submit'

/** Tells why a file dialog gave no path (a name the page cannot carry, no window). */
export function showDialogFailure(e: unknown) {
  window.alert(reasonOf(e))
}

/**
 * The chosen input file, its probe result and the output naming the configuration gives.
 * `probed` runs after a probe that is still current; a failure there counts as a failed probe.
 */
export function useInputChoice(
  fallbackRule: string,
  word: string | undefined,
  probed: (info: MediaInfo) => void,
) {
  const inputPath = ref('')
  const probe = ref<MediaInfo | null>(null)
  const outputDir = ref('')
  const namingRule = ref(fallbackRule)

  async function chooseInput() {
    let path: string
    try {
      path = await bridge.selectInputFile()
    } catch (e) {
      showDialogFailure(e)
      return
    }
    if (!path) return
    inputPath.value = path
    const cfg = await direct.getConfig()
    if (cfg)
      ({ outputDir: outputDir.value, rule: namingRule.value } = namingFromConfig(cfg, fallbackRule, word))
    try {
      const info = await bridge.getMediaInfo(path)
      // A slower probe of an earlier choice must not overwrite the newer one.
      if (inputPath.value !== path) return
      probe.value = info
      probed(info)
    } catch {
      if (inputPath.value === path) probe.value = null
    }
  }

  return { inputPath, probe, outputDir, namingRule, chooseInput }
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
 * frame and clears its form); a failure is shown and keeps the form as it is.
 */
export function useSubmit(ready: Readonly<Ref<boolean>>, send: () => Promise<void>, done: () => void) {
  const submitting = ref(false)

  async function submit() {
    if (!ready.value || submitting.value) return
    submitting.value = true
    try {
      await send()
      done()
    } catch (e) {
      window.alert(failureText(e))
    } finally {
      submitting.value = false
    }
  }

  return { submitting, submit }
}
