// Which probed streams a container can carry, by the back end's rules (lib/rules.ts): the page
// switches such streams off with their reason and names what a container takes.
import { t } from '../i18n'
import type { ContainerRules, StreamRule } from './rules'

const matches = (r: StreamRule, type: string, codec: string) =>
  (r.type === undefined || r.type === type) && (r.codecs === undefined || r.codecs.includes(codec))

/**
 * Whether `container` can carry a stream of `type` and `codec` (converted where needed): the first
 * of its rules that matches decides. Without the rules (not told yet) everything counts as
 * carried; the back end's check of the task still refuses what does not fit.
 */
export function canCarry(
  table: ContainerRules | undefined,
  container: string,
  type: string,
  codec: string,
): boolean {
  const list = table?.[container]
  if (list === undefined) return true
  const rule = list.find((r) => matches(r, type, codec))
  return rule !== undefined && rule.carried !== false
}

/** Why a stream cannot go into `container`, for the line beside its switch; '' when it can. */
export function carryReason(
  table: ContainerRules | undefined,
  container: string,
  type: string,
  codec: string,
): string {
  if (canCarry(table, container, type, codec)) return ''
  return t('media.cannotCarry', { container: container.toUpperCase() })
}

/** What `container` is limited to, from its rules' labels ("WebM 仅支持 …"); '' when it names none. */
export function supportHint(table: ContainerRules | undefined, container: string, name: string): string {
  const labels = (table?.[container] ?? []).flatMap((r) => (r.label ? [r.label] : []))
  return labels.length > 0 ? t('media.supportOnly', { name, labels: labels.join(' + ') }) : ''
}
