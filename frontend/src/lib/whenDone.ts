// What the program does once every task has ended, and the countdown before it does it.
import { reactive } from 'vue'
import { invoke, onEvent } from '../bridge'

export const whenDoneActions = ['none', 'quit', 'sleep', 'shutdown'] as const
export type WhenDoneAction = (typeof whenDoneActions)[number]

export interface WhenDone {
  readonly action: WhenDoneAction
  /** Seconds left before the action, or -1 when none is counting down. */
  readonly countdown: number
  /** Why the system refused the action; '' when it did not. */
  readonly error: string
  /** Grows with each countdown that starts, so the notice shown then takes the focus once. */
  readonly started: number
  /** Reads the back end's choice; rejects with its text. */
  load(): Promise<void>
  /** Asks the back end for `action`; rejects with its text. */
  choose(action: WhenDoneAction): Promise<void>
  /** Applies a "queue:whenDone" payload. */
  apply(payload: unknown): void
  /** Follows the back end's "queue:whenDone" events. */
  listen(): void
  dismissError(): void
  /** True once per started countdown: for the notice that should take the focus. */
  claimFocus(): boolean
  stop(): void
}

function actionOf(v: unknown): WhenDoneAction | null {
  return typeof v === 'string' && (whenDoneActions as readonly string[]).includes(v)
    ? (v as WhenDoneAction)
    : null
}

export function useWhenDone(): WhenDone {
  const state = reactive({
    action: 'none' as WhenDoneAction,
    countdown: -1,
    error: '',
    started: 0,
  })
  let ticker: ReturnType<typeof setInterval> | undefined
  let claimed = 0

  function stopTicking() {
    clearInterval(ticker)
    ticker = undefined
  }

  // The back end tells the start only; the page counts the seconds itself.
  function setCountdown(n: number) {
    stopTicking()
    state.countdown = n
    if (n <= 0) return
    ticker = setInterval(() => {
      state.countdown = Math.max(0, state.countdown - 1)
      if (state.countdown === 0) stopTicking()
    }, 1000)
  }

  function take(answer: unknown, fromEvent: boolean) {
    if (typeof answer !== 'object' || answer === null) return
    const a = answer as Record<string, unknown>
    const action = actionOf(a.action)
    if (action) state.action = action
    const n = typeof a.countdown === 'number' && Number.isFinite(a.countdown) ? Math.floor(a.countdown) : -1
    const counting = n > 0 && state.action !== 'none'
    if (counting && fromEvent && state.countdown <= 0) state.started++
    if (counting) {
      if (n !== state.countdown || !ticker) setCountdown(n)
    } else setCountdown(-1)
    if (fromEvent) state.error = typeof a.error === 'string' ? a.error : ''
  }

  return {
    get action() {
      return state.action
    },
    get countdown() {
      return state.countdown
    },
    get error() {
      return state.error
    },
    get started() {
      return state.started
    },
    async load() {
      take(await invoke('GetWhenDone'), false)
    },
    async choose(action) {
      await invoke('SetWhenDone', action)
      state.action = action
      if (action === 'none') setCountdown(-1)
    },
    apply(payload) {
      take(payload, true)
    },
    listen() {
      onEvent('queue:whenDone', (p) => take(p, true))
    },
    dismissError() {
      state.error = ''
    },
    claimFocus() {
      if (state.countdown <= 0 || claimed === state.started) return false
      claimed = state.started
      return true
    },
    stop: stopTicking,
  }
}
