// Every mounted component gets the page's texts, in Chinese unless a test switches.
import { config } from '@vue/test-utils'
import { afterEach } from 'vitest'
import { i18n, setLocale } from '../i18n'

config.global.plugins = [...(config.global.plugins ?? []), i18n]
afterEach(() => setLocale('zh'))
