// The back end's rules the page needs (what each container carries, the bounds of the queue),
// asked for once: the page keeps no copy of its own.
import { onMounted, shallowRef } from 'vue'
import { hasMethod, invoke } from '../bridge'

/** One rule of a container: it matches a stream of `type` (any when absent) in one of `codecs` (any when absent). */
export interface StreamRule {
  type?: string
  codecs?: string[]
  /** False: a matching stream is not carried. */
  carried?: boolean
  /** The codec a matching stream is converted to. */
  convertTo?: string
  /** How the page names the codecs of the rule. */
  label?: string
}

/** Each listed container's rules, tried in order; a container not listed carries everything. */
export type ContainerRules = Record<string, StreamRule[]>

/** Bounds of the number of tasks run at once. */
export interface RunningBounds {
  min: number
  max: number
  default: number
}

export interface Rules {
  containers: ContainerRules
  maxRunning: RunningBounds
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null

const isRule = (v: unknown): v is StreamRule =>
  isObject(v) &&
  (v.type === undefined || typeof v.type === 'string') &&
  (v.codecs === undefined || (Array.isArray(v.codecs) && v.codecs.every((c) => typeof c === 'string')))

/** The rules of a GetRules answer; null when it is not one. */
export function rulesFrom(v: unknown): Rules | null {
  if (!isObject(v) || !isObject(v.containers) || !isObject(v.maxRunning)) return null
  const { min, max, default: initial } = v.maxRunning
  if (![min, max, initial].every(Number.isInteger) || (min as number) > (max as number)) return null
  const containers: ContainerRules = {}
  for (const [name, list] of Object.entries(v.containers)) {
    if (!Array.isArray(list) || !list.every(isRule)) return null
    containers[name] = list
  }
  return { containers, maxRunning: { min: min as number, max: max as number, default: initial as number } }
}

/** The rules once the back end told them; null until then, and for good without a back end that does. */
export const rules = shallowRef<Rules | null>(null)

let asking: Promise<void> | null = null

/** Asks for the rules unless they are known or already asked for; a failed call may be made again later. */
export function loadRules(): Promise<void> {
  if (rules.value !== null || !hasMethod('GetRules')) return Promise.resolve()
  asking ??= invoke('GetRules')
    .then((answer) => {
      rules.value = rulesFrom(answer) ?? rules.value
    })
    .catch(() => {
      // unknown rules: the pages hold back nothing the back end's own check would not
    })
    .finally(() => (asking = null))
  return asking
}

/** The rules for a view that reads them; a view shown on its own asks for them itself. */
export function useRules() {
  onMounted(() => void loadRules())
  return rules
}
