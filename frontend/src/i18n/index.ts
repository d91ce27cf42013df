// The page's texts in every language it speaks, and the language it speaks now.
import { createI18n } from 'vue-i18n'

/** Languages the page has texts for. */
export type Locale = 'zh' | 'en'
export const LOCALES: readonly Locale[] = ['zh', 'en']

// Nested objects of texts; typed loosely, the key check test keeps them whole.
type Messages = Record<string, string>

// One file of texts per language: locales/<language>.json.
const files = import.meta.glob<Messages>('../locales/*.json', { eager: true, import: 'default' })

function messagesOf(locale: Locale): Messages {
  return files[`../locales/${locale}.json`] ?? {}
}

export const messages = Object.fromEntries(LOCALES.map((l) => [l, messagesOf(l)])) as Record<Locale, Messages>

export const i18n = createI18n({
  legacy: false,
  locale: 'zh' as Locale,
  fallbackLocale: 'zh',
  messages,
  // A missing text shows its key in tests and builds alike; the key check keeps them complete.
  missingWarn: false,
  fallbackWarn: false,
})

/** Texts outside components (helpers in lib/). */
export const t = i18n.global.t

/** The language shown now. */
export function currentLocale(): Locale {
  return i18n.global.locale.value as Locale
}

/** Switches every text on the page at once, without a reload. */
export function setLocale(locale: Locale) {
  i18n.global.locale.value = locale as typeof i18n.global.locale.value
  if (typeof document !== 'undefined') document.documentElement.lang = locale === 'zh' ? 'zh-CN' : 'en'
}
