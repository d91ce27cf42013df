// The back end's check of a job before it is submitted: what blocks it and what the user should
// know, refreshed while the form changes; and the next free output name.
import { computed, onScopeDispose, ref, watch, type Ref } from 'vue'
import type { Task, TaskProblem } from '../types'
import { bridge } from '../bridge'
import { t } from '../i18n'

/**
 * Checks the draft task whenever it changes (null: nothing to check yet). A newer draft wins over
 * the answer to an older one. Without the check (an older back end, a failed call) nothing blocks.
 */
export function useTaskCheck(draft: () => Partial<Task> | null, delayMs = 150) {
  const problems: Ref<TaskProblem[]> = ref([])
  const checking = ref(false)
  let seq = 0
  let timer: ReturnType<typeof setTimeout> | undefined

  async function check(task: Partial<Task>, mine: number) {
    let found: TaskProblem[] | null
    try {
      found = await bridge.checkTask(task)
    } catch {
      found = null
    }
    if (mine !== seq) return
    problems.value = Array.isArray(found) ? found : []
    checking.value = false
  }

  // Typing in a number box changes the draft at every key: the check (a probe of the input in
  // the back end) waits until the form is still for a moment.
  watch(
    draft,
    (task) => {
      const mine = ++seq
      clearTimeout(timer)
      // What blocked the old draft says nothing of this one; AddTask checks again in any case.
      problems.value = []
      if (task === null) {
        checking.value = false
        return
      }
      checking.value = true
      timer = setTimeout(() => void check(task, mine), delayMs)
    },
    { deep: true, immediate: true },
  )
  onScopeDispose(() => clearTimeout(timer))

  const blocking = computed(() =>
    problems.value
      .filter((p) => p.blocking)
      .map((p) => p.text)
      .join(t('job.separator')),
  )
  const notices = computed(() => problems.value.filter((p) => !p.blocking).map((p) => p.text))
  return { problems, blocking, notices, checking }
}

/**
 * `proposed`, or the next free name the back end finds when a file or a waiting task already has
 * it, with a notice saying so.
 */
export async function freeOutputPath(proposed: string): Promise<{ path: string; notice: string }> {
  if (proposed === '') return { path: proposed, notice: '' }
  let free: string
  try {
    free = (await bridge.freeOutputPath(proposed)) || proposed
  } catch {
    free = proposed
  }
  return { path: free, notice: free === proposed ? '' : t('job.nameTaken') }
}

/**
 * The output path of a job page with its proposals: a proposed path is shown at once and then
 * moved on to a free name when the back end finds it taken; a path the user chose is kept as it is.
 */
export function useOutputPath() {
  const outputPath = ref('')
  // Kept as a flag so the notice follows a language switch.
  const renamed = ref(false)
  const outputNotice = computed(() => (renamed.value ? t('job.nameTaken') : ''))
  let seq = 0

  async function propose(path: string) {
    const mine = ++seq
    outputPath.value = path
    renamed.value = false
    const free = await freeOutputPath(path)
    if (mine !== seq) return
    outputPath.value = free.path
    renamed.value = free.notice !== ''
  }

  function choose(path: string) {
    ++seq
    outputPath.value = path
    renamed.value = false
  }

  return { outputPath, outputNotice, propose, choose }
}
