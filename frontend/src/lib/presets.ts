// Named sets of a job page's fields, kept by the back end: chosen from a menu at the top of the
// form, saved from the form, and moved between machines as files.
import { computed, reactive, ref, watch } from 'vue'
import { bridge, hasMethod, reasonOf } from '../bridge'
import { t } from '../i18n'
import type {
  EncodeSettings,
  GPUInfo,
  Preset,
  PresetImport,
  PresetJob,
  PresetSettings,
  StreamInfo,
  TrackRule,
} from '../types'
import type { EncodeFields } from './submit'

/** The longest name the back end keeps, in characters (not UTF-16 units). */
export const NAME_LIMIT = 64

/** The name a presets file is proposed under. */
export const EXPORT_NAME = 'clipwright-presets.json'

/** The preset job of a page's task type. */
export function presetJob(type: string): PresetJob {
  return type === 'burn_subtitle' ? 'burn' : type === 'remux' ? 'remux' : 'encode'
}

/** Why `name` cannot name a new preset of a job whose presets are `used`; '' when it can. */
export function nameFault(name: string, used: readonly string[]): string {
  if (name === '') return t('presets.nameEmpty')
  if ([...name].length > NAME_LIMIT) return t('presets.nameLong', { n: NAME_LIMIT })
  if (used.includes(name)) return t('presets.nameUsed', { name })
  return ''
}

// What crosses the bridge is a plain copy, never the page's reactive objects.
const plain = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T

const isRecord = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v)

function presetFrom(v: unknown): Preset | null {
  if (!isRecord(v) || typeof v.name !== 'string' || v.name === '') return null
  const job = v.job
  if (job !== 'encode' && job !== 'remux' && job !== 'burn') return null
  return { name: v.name, job, builtIn: v.builtIn === true, settings: isRecord(v.settings) ? v.settings : {} }
}

/** The well-formed presets of `job` in an answer of GetPresets, built-in ones first. */
export function presetsOf(answer: unknown, job: PresetJob): Preset[] {
  const all = (Array.isArray(answer) ? answer : []).map(presetFrom)
  const mine = all.filter((p): p is Preset => p !== null && p.job === job)
  return [...mine.filter((p) => p.builtIn), ...mine.filter((p) => !p.builtIn)]
}

/** An answer of ImportPresets with anything malformed left out. */
export function importFrom(answer: unknown): PresetImport {
  const a = isRecord(answer) ? answer : {}
  const list = (v: unknown) => (Array.isArray(v) ? v : [])
  const text = (v: unknown) => (typeof v === 'string' ? v : '')
  return {
    taken: list(a.taken).filter((n): n is string => typeof n === 'string' && n !== ''),
    notTaken: list(a.notTaken)
      .filter(isRecord)
      .map((n) => ({ name: text(n.name), field: text(n.field), reason: text(n.reason) })),
    conflicts: list(a.conflicts)
      .map(presetFrom)
      .filter((p): p is Preset => p !== null),
  }
}

/** What the notice says of an import: the presets taken and every field left out with its reason. */
export function importText(result: PresetImport): string {
  const lines: string[] = []
  const n = result.taken.length
  lines.push(t('presets.taken', { n, list: result.taken.join(t('presets.listSep')) }, n))
  if (result.notTaken.length > 0) {
    lines.push(t('presets.notTaken'))
    for (const f of result.notTaken) lines.push(t('presets.notTakenLine', f))
  }
  return lines.join('\n')
}

// Hardware encoders are named "<codec>_<family>"; each codec has a software encoder to fall back to.
const SOFTWARE: Readonly<Record<string, readonly string[]>> = {
  h264: ['libx264'],
  hevc: ['libx265'],
  av1: ['libsvtav1', 'libaom_av1'],
  vp9: ['libvpx_vp9'],
}

/** Whether an encoder name is a hardware encoder (runs only where its adapter was verified). */
export function isHardwareEncoder(codec: string): boolean {
  return /^(h264|hevc|av1|vp9|mpeg2|vp8)_/.test(codec)
}

/** The encoders this machine offers, by the adapters the page knows. */
export function offeredEncoders(gpuInfo: readonly GPUInfo[]): string[] {
  return gpuInfo.flatMap((g) => (g.encoders ?? []).filter((e) => e.available).map((e) => e.name))
}

/** The software encoder of a hardware encoder's codec, the first one offered where several would do. */
export function softwareFor(codec: string, offered: readonly string[]): string {
  const list = SOFTWARE[codec.split('_')[0]] ?? SOFTWARE.h264
  return list.find((c) => offered.includes(c)) ?? list[0]
}

/**
 * The encoder to use in place of `codec`, '' when it stays: a hardware encoder this machine did not
 * verify gives way to software. Until the adapters are known nothing is decided.
 */
export function encoderFallback(codec: string, gpuInfo: readonly GPUInfo[]): string {
  if (gpuInfo.length === 0 || !isHardwareEncoder(codec)) return ''
  const offered = offeredEncoders(gpuInfo)
  return offered.includes(codec) ? '' : softwareFor(codec, offered)
}

/**
 * Keeps the encoder of a page one this machine runs: `settle` puts a hardware encoder that was not
 * verified back to software and tells so. The adapters arrive after the page opens, so a preset
 * applied before them is settled when they come.
 */
export function useEncoderCheck(
  enc: { videoCodec: string },
  gpuInfo: () => readonly GPUInfo[],
  tell: (text: string) => void,
) {
  function settle() {
    const to = encoderFallback(enc.videoCodec, gpuInfo())
    if (to === '') return
    tell(t('presets.fallback', { from: enc.videoCodec, to }))
    enc.videoCodec = to
  }
  watch(gpuInfo, settle)
  return settle
}

/**
 * Fills encoder fields from a preset's record: what it leaves out takes the page's default. The
 * deinterlace box stays as the current input's scan set it.
 */
export function assignEncode(enc: EncodeFields, rec: EncodeSettings | undefined, defaults: EncodeFields) {
  const next: Record<string, unknown> = { ...defaults }
  const given = (rec ?? {}) as Record<string, unknown>
  for (const key of Object.keys(defaults))
    if (key !== 'deinterlace' && typeof given[key] === typeof next[key]) next[key] = given[key]
  Object.assign(enc, next, { deinterlace: enc.deinterlace })
}

/** A rule of a preset as the page reads it: anything unknown keeps every track. */
export function trackRule(v: unknown): TrackRule {
  return v === 'first' || v === 'none' ? v : 'all'
}

/** The switches of the streams of `kind` after `rule`; the other streams keep theirs. */
export function applyTrackRule(
  streams: readonly StreamInfo[],
  selection: Readonly<Record<number, boolean>>,
  kind: string,
  rule: TrackRule,
): Record<number, boolean> {
  const next = { ...selection }
  streams
    .filter((s) => s.codec_type === kind)
    .forEach((s, i) => (next[s.index] = rule === 'all' || (rule === 'first' && i === 0)))
  return next
}

/** The rule that gives the switches of the streams of `kind`; `held` when no rule gives them. */
export function ruleOfSelection(
  streams: readonly StreamInfo[],
  selection: Readonly<Record<number, boolean>>,
  kind: string,
  held: TrackRule,
): TrackRule {
  const of = streams.filter((s) => s.codec_type === kind)
  if (of.length === 0) return held
  const on = of.filter((s) => selection[s.index] !== false)
  if (on.length === of.length) return 'all'
  if (on.length === 0) return 'none'
  return on.length === 1 && on[0] === of[0] ? 'first' : held
}

/** What a page gives the presets: its fields as settings, and its fields set from settings. */
export interface PresetFields {
  collect: () => PresetSettings
  apply: (settings: PresetSettings) => void
}

/**
 * The presets of one job page. Failures and what an import did are told through `tell`; the
 * actions that take a name answer why they could not ('' when they did), for the field that asked.
 */
export function usePresets(job: PresetJob, fields: PresetFields, tell: (text: string) => void) {
  // Decided once: a back end without presets shows no menu.
  const offered = hasMethod('GetPresets')
  const list = ref<Preset[]>([])
  const chosen = ref('')
  const defaultName = ref('')
  // What the last action did, for the line under the menu.
  const status = ref('')
  const conflicts = ref<Preset[]>([])
  const current = computed(() => list.value.find((p) => p.name === chosen.value))
  const names = computed(() => list.value.map((p) => p.name))
  const userPresets = computed(() => list.value.filter((p) => !p.builtIn))

  async function reload() {
    try {
      list.value = presetsOf(await bridge.getPresets(), job)
    } catch (e) {
      tell(reasonOf(e))
    }
    if (!names.value.includes(chosen.value)) chosen.value = ''
  }

  async function loadDefault() {
    if (!hasMethod('GetPresetDefaults')) return
    try {
      const d = await bridge.getPresetDefaults()
      const name = isRecord(d) ? d[job] : undefined
      defaultName.value = typeof name === 'string' ? name : ''
    } catch {
      // no default then: the page opens with its own fields
    }
  }

  /** Applies the named preset to the form; '' only marks that none is chosen. */
  function choose(name: string) {
    chosen.value = name
    status.value = ''
    const p = current.value
    if (p) fields.apply(p.settings)
  }

  /** Puts the chosen preset's fields back, after the form was cleared. */
  function reapply() {
    const p = current.value
    if (p) fields.apply(p.settings)
  }

  async function saveAs(name: string, settings: PresetSettings): Promise<string> {
    try {
      await bridge.savePreset(plain({ name, job, builtIn: false, settings }))
    } catch (e) {
      return reasonOf(e) || t('app.unknownReason')
    }
    await reload()
    chosen.value = name
    return ''
  }

  /** Saves the form as a new preset. */
  async function saveNew(raw: string): Promise<string> {
    const name = raw.trim()
    const fault = nameFault(name, names.value)
    if (fault !== '') return fault
    const why = await saveAs(name, fields.collect())
    if (why === '') status.value = t('presets.saved', { name })
    return why
  }

  /** Saves the chosen (built-in) preset's own settings under a new name, to be changed. */
  async function copy(raw: string): Promise<string> {
    const from = current.value
    if (!from) return ''
    const name = raw.trim()
    const fault = nameFault(name, names.value)
    if (fault !== '') return fault
    const why = await saveAs(name, from.settings)
    if (why === '') status.value = t('presets.saved', { name })
    return why
  }

  /** Overwrites the chosen user preset with the form. */
  async function update() {
    const p = current.value
    if (!p || p.builtIn) return
    const why = await saveAs(p.name, fields.collect())
    if (why !== '') tell(why)
    else status.value = t('presets.updated', { name: p.name })
  }

  // A new name is saved before the old one goes, so a refusal loses nothing.
  async function rename(raw: string): Promise<string> {
    const p = current.value
    if (!p || p.builtIn) return ''
    const name = raw.trim()
    if (name === p.name) return ''
    const fault = nameFault(name, names.value)
    if (fault !== '') return fault
    const why = await saveAs(name, p.settings)
    if (why !== '') return why
    try {
      await bridge.deletePreset(job, p.name)
      if (defaultName.value === p.name) {
        await bridge.setPresetDefault(job, name)
        defaultName.value = name
      }
    } catch (e) {
      tell(reasonOf(e))
    }
    await reload()
    chosen.value = name
    status.value = t('presets.renamed', { from: p.name, name })
    return ''
  }

  async function remove() {
    const p = current.value
    if (!p || p.builtIn) return
    try {
      await bridge.deletePreset(job, p.name)
    } catch (e) {
      tell(reasonOf(e))
      return
    }
    if (defaultName.value === p.name) defaultName.value = ''
    await reload()
    status.value = t('presets.deleted', { name: p.name })
  }

  /** Makes the chosen preset the one the page opens with, or stops it being that. */
  async function toggleDefault() {
    const name = defaultName.value === chosen.value ? '' : chosen.value
    try {
      await bridge.setPresetDefault(job, name)
    } catch (e) {
      tell(reasonOf(e))
      return
    }
    defaultName.value = name
    status.value = name === '' ? t('presets.defaultCleared') : t('presets.defaultSet', { name })
  }

  async function importFile() {
    try {
      const path = (await bridge.selectPresetsFile()) || ''
      if (path === '') return
      const result = importFrom(await bridge.importPresets(path))
      tell(importText(result))
      conflicts.value = result.conflicts.filter((p) => p.job === job)
    } catch (e) {
      tell(reasonOf(e))
    }
    await reload()
  }

  /** Answers the first question of an import: replace the preset of that name, or leave it. */
  async function answerConflict(replace: boolean) {
    const [p, ...rest] = conflicts.value
    if (!p) return
    conflicts.value = rest
    if (replace) {
      try {
        await bridge.savePreset(plain({ ...p, job, builtIn: false }))
      } catch (e) {
        tell(t('presets.replaceFailed', { name: p.name, reason: reasonOf(e) }))
      }
    }
    if (rest.length === 0) await reload()
  }

  /** Writes the named user presets to a file; every one of them when all are named. */
  async function exportFile(chosenNames: string[]) {
    const all = userPresets.value.every((p) => chosenNames.includes(p.name))
    try {
      const path = (await bridge.selectPresetsSaveFile(EXPORT_NAME)) || ''
      if (path === '') return
      await bridge.exportPresets(path, job, all ? [] : chosenNames)
    } catch (e) {
      tell(reasonOf(e))
      return
    }
    const n = chosenNames.length
    status.value = t('presets.exported', { n }, n)
  }

  async function start() {
    if (!offered) return
    await Promise.all([reload(), loadDefault()])
    // The user may have chosen one while the list was on its way.
    if (chosen.value === '' && defaultName.value !== '' && names.value.includes(defaultName.value))
      choose(defaultName.value)
  }
  void start()

  return reactive({
    offered,
    list,
    chosen,
    current,
    defaultName,
    userPresets,
    status,
    conflicts,
    choose,
    reapply,
    saveNew,
    copy,
    update,
    rename,
    remove,
    toggleDefault,
    importFile,
    answerConflict,
    exportFile,
  })
}

export type Presets = ReturnType<typeof usePresets>
