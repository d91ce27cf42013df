// Every text the user reads comes from the message files, in every language.
import { parse as parseSfc } from '@vue/compiler-sfc'
import { NodeTypes, type ElementNode, type TemplateChildNode } from '@vue/compiler-core'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, it } from 'vitest'
import { LOCALES, messages } from '.'

const SRC = join(__dirname, '..')

function flatten(tree: unknown, prefix = ''): Map<string, string> {
  const out = new Map<string, string>()
  for (const [k, v] of Object.entries(tree as Record<string, unknown>)) {
    const key = prefix ? `${prefix}.${k}` : k
    if (typeof v === 'string') out.set(key, v)
    else for (const [kk, vv] of flatten(v, key)) out.set(kk, vv)
  }
  return out
}

/** Named arguments of a text ({name}), sorted; literal pieces like {'|'} are not arguments. */
const argsOf = (text: string) =>
  [...new Set([...text.matchAll(/\{\s*([A-Za-z_]\w*)\s*\}/g)].map((m) => m[1]))].sort()

function sources(dir: string): string[] {
  const out: string[] = []
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) {
      if (!['locales', 'testing'].includes(name)) out.push(...sources(path))
    } else if (/\.(vue|ts)$/.test(name) && !/\.test\.ts$/.test(name)) {
      out.push(path)
    }
  }
  return out
}

// Han characters, or a run of two Latin words: the marks of a text written into the code.
const CJK = /[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]/
const WORDS = /[A-Za-z]{2,}[ ,.:;!?'’-]+[A-Za-z]{2,}/
// Attributes that the user reads.
const SHOWN_ATTRS = new Set(['title', 'placeholder', 'aria-label', 'alt', 'label'])

function templateTexts(source: string): string[] {
  const { descriptor } = parseSfc(source)
  const found: string[] = []
  const walk = (nodes: TemplateChildNode[]) => {
    for (const n of nodes) {
      if (n.type === NodeTypes.TEXT && /[^\s·|×/()+%:#-]/.test(n.content)) found.push(n.content.trim())
      if (n.type === NodeTypes.ELEMENT) {
        const el = n as ElementNode
        for (const p of el.props)
          if (p.type === NodeTypes.ATTRIBUTE && SHOWN_ATTRS.has(p.name) && p.value?.content)
            found.push(p.value.content)
        walk(el.children)
      }
      if (n.type === NodeTypes.IF) for (const b of n.branches) walk(b.children)
      if (n.type === NodeTypes.FOR) walk(n.children)
    }
  }
  if (descriptor.template?.ast) walk(descriptor.template.ast.children)
  return found
}

describe('message files', () => {
  const flat = Object.fromEntries(LOCALES.map((l) => [l, flatten(messages[l])]))

  it('give every key in every language, with the same arguments', () => {
    const keys = new Set(LOCALES.flatMap((l) => [...flat[l].keys()]))
    const problems: string[] = []
    for (const key of keys) {
      const texts = LOCALES.map((l) => flat[l].get(key))
      if (texts.some((t) => !t))
        problems.push(`${key}: missing in ${LOCALES.filter((_, i) => !texts[i]).join(', ')}`)
      else if (new Set(texts.map((t) => argsOf(t!).join(','))).size > 1)
        problems.push(`${key}: arguments differ`)
    }
    expect(problems).toEqual([])
  })

  it('hold every text of the code: none is written into a component or helper', () => {
    const problems: string[] = []
    for (const path of sources(SRC)) {
      const source = readFileSync(path, 'utf8')
      const name = relative(SRC, path)
      // Comments may speak of the texts; code may not carry them.
      const code = source
        .replace(/<!--[\s\S]*?-->/g, '')
        .replace(/\/\*[\s\S]*?\*\//g, '')
        .replace(/(^|[^:'"`])\/\/.*$/gm, '$1')
      code.split('\n').forEach((line, i) => {
        if (CJK.test(line)) problems.push(`${name}:${i + 1}: ${line.trim()}`)
      })
      if (path.endsWith('.vue'))
        for (const text of templateTexts(source))
          if (CJK.test(text) || WORDS.test(text)) problems.push(`${name}: "${text}"`)
    }
    expect(problems).toEqual([])
  })
})
