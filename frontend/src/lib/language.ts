// The page's language: what the back end keeps as the setting, and the language put in force.
import { direct } from '../bridge'
import { setLocale, type Locale } from '../i18n'
import type { LanguageSetting } from '../types'

/** The settings offered, in the order the settings page lists them. */
export const LANGUAGE_SETTINGS: readonly LanguageSetting[] = ['system', 'zh', 'en']

/** The setting a text names, or null. */
export function languageSetting(v: unknown): LanguageSetting | null {
  return LANGUAGE_SETTINGS.includes(v as LanguageSetting) ? (v as LanguageSetting) : null
}

function locale(v: unknown): Locale | null {
  return v === 'zh' || v === 'en' ? v : null
}

/** The setting and resolved language of a GetLanguage answer; null parts when it tells none. */
export function languageAnswer(answer: unknown): {
  setting: LanguageSetting | null
  language: Locale | null
} {
  const a = (answer !== null && typeof answer === 'object' ? answer : {}) as Record<string, unknown>
  return { setting: languageSetting(a.setting), language: locale(a.language) }
}

/**
 * Asks the back end which language to speak and puts it in force; without an answer (an older back
 * end, a failure) the page speaks Chinese. Gives the setting it told, or null.
 */
export async function applyBackendLanguage(): Promise<LanguageSetting | null> {
  const { setting, language } = languageAnswer(await direct.getLanguage())
  setLocale(language ?? 'zh')
  return setting
}

/** Puts a chosen setting in force: a language at once, "system" as the back end resolves it. */
export async function applyLanguageSetting(setting: LanguageSetting): Promise<void> {
  if (setting === 'system') await applyBackendLanguage()
  else setLocale(setting)
}
