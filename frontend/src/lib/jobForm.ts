// What every job page does, declared once: the input choice with the batch list, the proposed and
// checked output, the back end's check before submitting, one submission at a time of one task or
// one per file, and the notice that tells what went wrong. A page adds only its own fields.
import { computed, ref, watch } from 'vue'
import type { MediaInfo, StreamInfo } from '../types'
import { bridge, direct, platform, reasonOf } from '../bridge'
import { t } from '../i18n'
import { differingFile, readableFiles, submitBatch } from './batch'
import { dropTold, refusalLines, useDropTarget, type Dropped } from './drop'
import { useJobKeys } from './keys'
import { lengthOf, useCut } from './cutTime'
import { useInputChoice } from './inputChoice'
import { useNotice } from './notice'
import { defaultOutputPath, fileNameOf, pageRule } from './outputPath'
import { presetJob, usePresets, type PresetFields } from './presets'
import { freeOutputPath, useOutputPath, useTaskCheck } from './preflight'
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
  /** Why the page's own fields hold submit back ('' when they do not), told beside submit. */
  blocked?: () => string
  /** Message key of what the hint says while input or output is still missing. */
  missing?: string
  /** Runs after the probe of the current input. */
  probed?: (info: MediaInfo) => void
  /** Puts the page's own fields back after a submission. */
  reset: () => void
  /** The page's fields as preset settings and back (the shared form adds the naming rule). */
  presets?: PresetFields
  /**
   * A drop on one of the page's own fields (its `data-drop` is `field`): the lines telling what
   * was refused, or null when the field is not the page's (the drop goes to the input).
   */
  dropOn?: (field: string, d: Dropped) => string[] | null
}

/** What a job page tells the frame. */
export interface JobEvents {
  (e: 'taskAdded'): void
  (e: 'submitFailed'): void
}

/** Whether two paths name the same file (Windows paths ignore case). */
export function samePath(a: string, b: string): boolean {
  return platform() === 'windows' ? a.toLowerCase() === b.toLowerCase() : a === b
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
  // A preset's naming rule stands over the configured one until another preset says otherwise.
  const presetNaming = ref('')
  const rule = computed(() => {
    if (presetNaming.value === '') return namingRule.value
    return job.word === undefined ? presetNaming.value : pageRule(presetNaming.value, job.rule, job.word)
  })
  const own = job.presets
  const presets = usePresets(
    presetJob(job.type),
    {
      collect: () => {
        const s = own?.collect() ?? {}
        return { ...s, output: { format: s.output?.format ?? '', naming: presetNaming.value } }
      },
      apply: (s) => {
        own?.apply(s)
        presetNaming.value = typeof s.output?.naming === 'string' ? s.output.naming : ''
      },
    },
    tell,
  )
  const outputMode = ref<'default' | 'custom'>('default')
  // A batch's custom choice is a folder: every file is named inside it by the naming rule.
  const outputFolder = ref('')

  // A refused file left alone keeps the list, so its reason stays in sight.
  const batch = computed(() => files.value.length > 1 || files.value.some((f) => f.refused))
  const folderMode = computed(() => batch.value && outputMode.value === 'custom')
  // One start and end for every file; typing is checked against the current input's length.
  const cut = useCut(
    () => lengthOf(input.probe.value?.format?.duration),
    () => (usable.value ? inputPath.value : ''),
    job.type === 'remux',
    { single: () => !batch.value },
  )
  const cutError = computed(() => cut.check.value.error)
  // The outputs the batch's tasks get: each proposal moved on to the free name, as submitting does.
  // Each kept with the proposal it was found for, so a changed proposal never shows a stale name.
  const freeNames = ref<Record<string, { proposed: string; free: string }>>({})
  function shownOutput(path: string): string {
    const proposed = outputFor(path)
    const known = freeNames.value[path]
    return known?.proposed === proposed ? known.free : proposed
  }
  // A rule like "{name}" with no folder names the input itself: FFmpeg would read and write one file.
  const sameAsInput = computed(() => {
    if (!usable.value) return false
    if (batch.value) return readableFiles(files.value).some((f) => samePath(shownOutput(f.path), f.path))
    return outputPath.value !== '' && samePath(outputPath.value, inputPath.value)
  })
  const pageReason = computed(() => {
    if (!usable.value) return ''
    if (sameAsInput.value) return t('job.sameAsInput')
    if (cutError.value !== '') return cutError.value
    return job.blocked?.() ?? ''
  })
  /** The current input's streams by its probe; none while unread. */
  const streams = computed<StreamInfo[]>(() => {
    const list = input.probe.value?.streams
    return Array.isArray(list) ? list : []
  })
  const layoutMatters = computed(() => job.layoutMatters?.() ?? false)
  const differs = computed(() => batch.value && layoutMatters.value && differingFile(files.value) !== null)
  const filled = computed(() => {
    if (!usable.value || differs.value || cutError.value !== '') return false
    const output = batch.value ? shownOutput(inputPath.value) : outputPath.value
    return output !== '' && (job.complete?.(inputPath.value, output) ?? true)
  })
  const draft = (i: string, o: string, parts = job.parts()) =>
    taskRecord(job.type, i, o, { ...parts, cut: cut.check.value.cut })
  // Notices name what the task leaves out (a track the output cannot hold); they do not hold it back.
  const { blocking, notices } = useTaskCheck(() =>
    filled.value
      ? draft(inputPath.value, batch.value ? shownOutput(inputPath.value) : outputPath.value)
      : null,
  )
  const ready = computed(() => filled.value && blocking.value === '' && pageReason.value === '')
  /** The task the forecast line reads: a single file's form that could be submitted, else null. */
  const forecastDraft = computed(() =>
    ready.value && !batch.value ? draft(inputPath.value, outputPath.value) : null,
  )
  const hint = computed(
    () =>
      blocking.value ||
      (differs.value
        ? t('job.differs')
        : pageReason.value || submitHint(input.reading.value, input.readError.value, job.missing)),
  )

  /** The proposed output of one input; '' in a batch whose custom folder is not chosen yet. */
  function outputFor(path: string): string {
    if (folderMode.value && outputFolder.value === '') return ''
    return defaultOutputPath({
      input: path,
      outputDir: folderMode.value ? outputFolder.value : outputDir.value,
      rule: rule.value,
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

  let namesSeq = 0
  async function refreshNames() {
    const mine = ++namesSeq
    if (!batch.value || input.reading.value) {
      freeNames.value = {}
      return
    }
    const next: Record<string, { proposed: string; free: string }> = {}
    for (const f of readableFiles(files.value)) {
      const proposed = outputFor(f.path)
      const free = (await freeOutputPath(proposed)).path
      if (mine !== namesSeq) return
      next[f.path] = { proposed, free }
    }
    freeNames.value = next
  }
  watch(
    () =>
      JSON.stringify([
        readableFiles(files.value).map((f) => f.path),
        batch.value,
        input.reading.value,
        outputDir.value,
        rule.value,
        job.output(),
        folderMode.value,
        outputFolder.value,
      ]),
    () => void refreshNames(),
  )

  watch(() => JSON.stringify(job.output()), refreshOutput)
  watch(rule, refreshOutput)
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
    if (batch.value) {
      const dir = await direct.selectOutputDir()
      if (typeof dir === 'string' && dir !== '') outputFolder.value = dir
      return
    }
    const path = await ask(() => bridge.selectOutputFile(job.dialogName()))
    if (path) chooseOutputPath(path)
  }

  const order = job.accelFirst ? 'accel-first' : 'add-first'
  const submitting = ref(false)
  // A task an earlier, failed press added: the next press starts it rather than adding another.
  const added: AddedTask = { id: '', key: '' }

  // Files of a batch that could not be added are told together and stay in the list with their
  // reasons; with none added at all it fails. True when every file was added.
  async function sendBatch(parts: JobParts): Promise<boolean> {
    const heard: string[] = []
    const outcomes = await submitBatch(files.value, shownOutput, (i, o) => draft(i, o, parts), {
      ...bridge,
      checkTask: async (task) => {
        const found = await bridge.checkTask(task as Parameters<typeof bridge.checkTask>[0])
        // What the check only tells (an output to be replaced) is shown once the batch is in.
        for (const p of Array.isArray(found) ? found : [])
          if (!p.blocking && !heard.includes(p.text)) heard.push(p.text)
        return found
      },
      submit: (t) => submitJob(bridge, t, job.accel(), order),
    })
    const left = outcomes.filter((o) => o.id === '')
    const text = left
      .map((o) => t('job.fileReason', { name: fileNameOf(o.path, platform()), reason: o.reason }))
      .join('\n')
    if (left.length > 0) input.keepRefused(new Map(left.map((o) => [o.path, o.reason])))
    if (left.length === outcomes.length) throw new Error(text || t('job.noneAdded'))
    const told = [...(left.length > 0 ? [t('job.notAdded', { list: text })] : []), ...heard]
    if (told.length > 0) tell(told.join('\n'))
    return left.length === 0
  }

  // Counts the steps of the one-by-one forms: the form takes the focus at each.
  const formTurn = ref(0)
  function next() {
    if (input.takeNext()) formTurn.value++
  }

  /** Leaves the current file of the one-by-one forms unsubmitted and brings up the next. */
  function skipFile() {
    if (submitting.value) return
    notice.dismiss()
    input.clearInput()
    chooseOutputPath('')
    next()
  }

  // Dropped media become the input (several: the batch list); a page field under the pointer
  // takes its own kind of file. What is refused is told, and the rest go on.
  useDropTarget((d, field) => {
    let lines = field ? (job.dropOn?.(field, d) ?? null) : null
    if (lines === null) {
      lines = refusalLines([
        ...d.refused,
        ...d.subtitles.map((item) => ({ item, reason: t('drop.notMedia') })),
      ])
      if (d.media.length > 0) void input.takeInputs(d.media)
    }
    const told = dropTold(lines, d.notice)
    if (told !== '') tell(told)
  })
  useJobKeys({ chooseInput: () => void input.chooseInput(), submit: () => void submit() })

  async function submit() {
    if (!ready.value || submitting.value) return
    submitting.value = true
    notice.dismiss()
    try {
      const parts = job.parts()
      const heard = notices.value
      if (batch.value) {
        const all = await sendBatch(parts)
        emit('taskAdded')
        if (!all) return
      } else {
        await submitJob(bridge, draft(inputPath.value, outputPath.value, parts), job.accel(), order, added)
        emit('taskAdded')
        // The form clears: what the check told (an output to be replaced) stays in sight.
        if (heard.length > 0) tell(heard.join('\n'))
      }
      input.clearInput()
      chooseOutputPath('')
      job.reset()
      presets.reapply()
      cut.reset()
      next()
    } catch (e) {
      emit('submitFailed')
      tell(failureText(e))
    } finally {
      submitting.value = false
    }
  }

  return {
    ...input,
    type: job.type,
    forecastDraft,
    batch,
    cut,
    streams,
    layoutMatters,
    outputPath,
    outputNotice,
    notices,
    outputMode,
    outputFor,
    shownOutput,
    folderMode,
    outputFolder,
    skipFile,
    formTurn,
    chooseOutput,
    ask,
    notice,
    ready,
    hint,
    submitting,
    submit,
    presets,
    presetNaming,
  }
}

export type JobForm = ReturnType<typeof useJobForm>
