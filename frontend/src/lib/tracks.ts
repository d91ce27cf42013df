// The track switches of the encode and burn-in pages: every track is on until switched off, and a
// track the output cannot hold says why (the back end leaves it out and names it before submit).
import { computed, ref, type Ref } from 'vue'
import type { StreamInfo } from '../types'
import { carryReason } from './containers'
import type { ContainerRules } from './rules'

/** The kind the container rules know a stream by: an attached picture is a "cover". */
export function carryKind(s: StreamInfo): string {
  return s.disposition?.attached_pic === 1 ? 'cover' : s.codec_type
}

/** Why an encode into `container` leaves `s` out; '' when it is written. Video and audio are encoded, so always written. */
export function encodeReason(table: ContainerRules | undefined, container: string, s: StreamInfo): string {
  const kind = carryKind(s)
  if (kind === 'video' || kind === 'audio') return ''
  return carryReason(table, container, kind, s.codec_name ?? '')
}

/** The record's stream list: null while every track is on (any layout of a batch fits), else the ones on. */
export function chosenStreams(
  streams: readonly StreamInfo[],
  selection: Readonly<Record<number, boolean>>,
): number[] | null {
  const on = streams.filter((s) => selection[s.index] !== false).map((s) => s.index)
  return on.length === streams.length ? null : on
}

/** The switches of one page over the probed `streams`, for an output of `container`. */
export function useTrackChoice(
  streams: () => StreamInfo[],
  container: () => string,
  rules: Ref<{ containers: ContainerRules } | undefined | null>,
) {
  const selection = ref<Record<number, boolean>>({})
  const isOn = (index: number) => selection.value[index] !== false
  const reason = (s: StreamInfo) => encodeReason(rules.value?.containers, container(), s)
  const mapStreams = computed(() => chosenStreams(streams(), selection.value))
  return {
    selection,
    isOn,
    reason,
    mapStreams,
    flip: (index: number) => (selection.value = { ...selection.value, [index]: !isOn(index) }),
    reset: () => (selection.value = {}),
  }
}

export type TrackChoice = ReturnType<typeof useTrackChoice>
