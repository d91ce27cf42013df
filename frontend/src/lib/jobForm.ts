// What every job page does, declared once: the input choice with the batch list, the proposed and
// checked output, the back end's check before submitting, one submission at a time of one task or
// one per file, and the notice that tells what went wrong. A page adds only its own fields.
import { computed, ref, watch } from 'vue'
import type { MediaInfo, StreamInfo } from '../types'
import { bridge, platform, reasonOf } from '../bridge'
import { t } from '../i18n'
import { differingFile, submitBatch } from './batch'
import { useInputChoice } from './inputChoice'
import { useNotice } from './notice'
import { defaultOutputPath, fileNameOf } from './outputPath'
import { useOutputPath, useTaskCheck } from './preflight'
import { failureText, submitJob, taskRecord, type AddedTask, type JobParts, type JobType } from './submit'

/** What a job page tells the shared form about its job. */
export interface JobDeclaration {
  type: JobType
  /** Naming rule when the configuration has none. */
  rule: string
  /** What the rule's "{codec}" stands for; without it, the encoder `output` names. */
  word?: string
  /** The output's extension and, where the name tells it, its encoder. */
  output: () => { ext: string; codec?: string }
  /** The name the save dialog proposes. */
  dialogName: () => string
  /** The job's own settings parts of the record. */
  parts: () => JobParts
  /** The accelerator the job runs with. */
  accel: () => string
  /** Whether the accelerator is set before the task is added (the input is read with it). */
  accelFirst?: boolean
  /** The page's own check of its fields, with the input and the output it would submit. */
  complete?: (input: string, output: string) => boolean
  /** Whether the page's stream choices need every file of a batch laid out like the first. */
  layoutMatters?: () => boolean
  /** Message key of what the hint says while input or output is still missing. */
  missing?: string
  /** Runs after the probe of the current input. */
  probed?: (info: MediaInfo) => void
  /** Puts the page's own fields back after a submission. */
  reset: () => void
}

/** What a job page tells the frame. */
export interface JobEvents {
  (e: 'taskAdded'): void
  (e: 'submitFailed'): void
}

/** Why submit is held back for the input, else the message `missing` names (what the page still misses). */
export function submitHint(reading: boolean, readError: string, missing = ''): string {
  if (reading) return t('job.reading')
  if (readError !== '') return t('job.unreadable')
  return missing === '' ? '' : t(missing)
}

/**
 * The shared form of a job page. A submission that worked tells the frame and clears the form
 * (the next file waiting for its own form comes up); a failure is told in the notice, keeps the
 * form as it is and tells the frame too, which reloads the list: a task may have been added before
 * the failing step.
 */
export function useJobForm(job: JobDeclaration, emit: JobEvents) {
  const notice = useNotice()
  const tell = (text: string) => notice.show(text)
  const input = useInputChoice(
    job.rule,
    job.word,
    (info) => {
      job.probed?.(info)
      refreshOutput()
    },
    () => dropOutput(),
    tell,
  )
  const { inputPath, outputDir, namingRule, usable, files } = input
  const { outputPath, outputNotice, propose, choose: chooseOutputPath } = useOutputPath()
  const outputMode = ref<'default' | 'custom'>('default')

  const batch = computed(() => files.value.length > 1)
  /** The current input's streams by its probe; none while unread. */
  const streams = computed<StreamInfo[]>(() => {
    const list = input.probe.value?.streams
    return Array.isArray(list) ? list : []
  })
  const layoutMatters = computed(() => job.layoutMatters?.() ?? false)
  const differs = computed(() => batch.value && layoutMatters.value && differingFile(files.value) !== null)
  const filled = computed(() => {
    if (!usable.value || differs.value) return false
    const output = batch.value ? outputFor(inputPath.value) : outputPath.value
    return output !== '' && (job.complete?.(inputPath.value, output) ?? true)
  })
  const draft = (i: string, o: string, parts = job.parts()) => taskRecord(job.type, i, o, parts)
  // Notices name what the task leaves out (a track the output cannot hold); they do not hold it back.
  const { blocking, notices } = useTaskCheck(() =>
    filled.value ? draft(inputPath.value, outputPath.value) : null,
  )
  const ready = computed(() => filled.value && blocking.value === '')
  const hint = computed(
    () =>
      blocking.value ||
      (differs.value
        ? t('job.differs')
        : submitHint(input.reading.value, input.readError.value, job.missing)),
  )

  function outputFor(path: string): string {
    return defaultOutputPath({
      input: path,
      outputDir: outputDir.value,
      rule: namingRule.value,
      ...job.output(),
      platform: platform(),
      now: new Date(),
    })
  }

  function refreshOutput() {
    if (!usable.value || outputMode.value !== 'default') return
    void propose(outputFor(inputPath.value))
  }

  function dropOutput() {
    if (outputMode.value === 'default') chooseOutputPath('')
  }

  watch(() => JSON.stringify(job.output()), refreshOutput)
  watch(outputMode, (mode) => {
    if (mode === 'default') refreshOutput()
  })

  /** Opens a file dialog: its path, or '' when cancelled or failed (the failure is told). */
  async function ask(dialog: () => Promise<string>): Promise<string> {
    try {
      return (await dialog()) || ''
    } catch (e) {
      tell(reasonOf(e))
      return ''
    }
  }

  async function chooseOutput() {
    const path = await ask(() => bridge.selectOutputFile(job.dialogName()))
    if (path) chooseOutputPath(path)
  }

  const order = job.accelFirst ? 'accel-first' : 'add-first'
  const submitting = ref(false)
  // A task an earlier, failed press added: the next press starts it rather than adding another.
  const added: AddedTask = { id: '', key: '' }

  // Files of a batch that could not be added are told together; with none added at all it fails.
  async function sendBatch(parts: JobParts) {
    const outcomes = await submitBatch(files.value, outputFor, (i, o) => draft(i, o, parts), {
      ...bridge,
      submit: (t) => submitJob(bridge, t, job.accel(), order),
    })
    const left = outcomes.filter((o) => o.id === '')
    const text = left
      .map((o) => t('job.fileReason', { name: fileNameOf(o.path, platform()), reason: o.reason }))
      .join('\n')
    if (left.length === outcomes.length) throw new Error(text || t('job.noneAdded'))
    if (left.length > 0) tell(t('job.notAdded', { list: text }))
  }

  async function submit() {
    if (!ready.value || submitting.value) return
    submitting.value = true
    notice.dismiss()
    try {
      const parts = job.parts()
      if (batch.value) await sendBatch(parts)
      else await submitJob(bridge, draft(inputPath.value, outputPath.value, parts), job.accel(), order, added)
      emit('taskAdded')
      input.clearInput()
      chooseOutputPath('')
      job.reset()
      input.takeNext()
    } catch (e) {
      emit('submitFailed')
      tell(failureText(e))
    } finally {
      submitting.value = false
    }
  }

  return {
    ...input,
    batch,
    streams,
    layoutMatters,
    outputPath,
    outputNotice,
    notices,
    outputMode,
    outputFor,
    chooseOutput,
    ask,
    notice,
    ready,
    hint,
    submitting,
    submit,
  }
}

export type JobForm = ReturnType<typeof useJobForm>
