// A message a page keeps in view until it is dismissed or replaced: what a modal box would have
// said, without stopping the whole window.
import { reactive } from 'vue'

export interface Notice {
  readonly text: string
  /** Counts the messages shown, so the same text shown again is announced again. */
  readonly serial: number
  show(text: string): void
  dismiss(): void
}

export function useNotice(): Notice {
  const state = reactive({ text: '', serial: 0 })
  return {
    get text() {
      return state.text
    },
    get serial() {
      return state.serial
    },
    show(text: string) {
      state.text = text
      state.serial++
    },
    dismiss() {
      state.text = ''
    },
  }
}
