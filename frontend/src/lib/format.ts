// Formatting of probe values (frame rates, bit rates, sizes, durations). Probe values arrive as
// texts; decimals are rounded from the exact value with halves going up, so the arithmetic is done
// on exact fractions rather than on binary floating point (1,150,000 bps must read 1.2 Mbps).
import { t } from '../i18n'

/** An exact fraction num/den with den > 0. */
interface Fraction {
  num: bigint
  den: bigint
}

const decimalAtStart = /^\s*([+-]?)(\d*)(?:\.(\d*))?/
const integerAtStart = /^\s*([+-]?\d+)/

/** The decimal number at the start of `text` as an exact fraction, or null when there is none. */
function readDecimal(text: string): Fraction | null {
  const m = decimalAtStart.exec(text)
  if (!m) return null
  const whole = m[2] ?? ''
  const frac = m[3] ?? ''
  if (whole === '' && frac === '') return null
  const sign = m[1] === '-' ? -1n : 1n
  const num = BigInt((whole || '0') + frac) * sign
  return { num, den: 10n ** BigInt(frac.length) }
}

/** The whole number at the start of `text` (digits with an optional sign), or null. */
function readInteger(text: string): bigint | null {
  const m = integerAtStart.exec(text)
  return m ? BigInt(m[1]) : null
}

function floorDiv(a: bigint, b: bigint): bigint {
  const q = a / b
  return a % b !== 0n && a < 0n !== b < 0n ? q - 1n : q
}

/** num/den with `digits` decimals, halves rounded up (towards positive infinity). */
function fixed(f: Fraction, digits: number): string {
  const scale = 10n ** BigInt(digits)
  const scaled = floorDiv(2n * f.num * scale + f.den, 2n * f.den)
  const neg = scaled < 0n
  const abs = (neg ? -scaled : scaled).toString().padStart(digits + 1, '0')
  const intPart = abs.slice(0, abs.length - digits)
  const fracPart = digits > 0 ? '.' + abs.slice(abs.length - digits) : ''
  return (neg ? '-' : '') + intPart + fracPart
}

function divide(a: Fraction, b: Fraction): Fraction | null {
  let num = a.num * b.den
  let den = a.den * b.num
  if (den === 0n) return null
  if (den < 0n) {
    num = -num
    den = -den
  }
  return { num, den }
}

/** Frame rate text ("30000/1001", "25") as "29.97 fps"; unreadable text is returned unchanged. */
export function formatFps(text: string | undefined | null): string {
  if (!text) return ''
  if (text.includes('/')) {
    const [p, q] = text.split('/')
    const a = readDecimal(p)
    const b = readDecimal(q)
    if (a && b) {
      const quotient = divide(a, b)
      if (quotient) return fixed(quotient, 2) + ' fps'
      // x/0 with x not 0 is an infinite rate, still a number to the rule; 0/0 is not.
      if (a.num !== 0n) return (a.num > 0n ? 'Infinity' : '-Infinity') + ' fps'
    }
  }
  const whole = readDecimal(text)
  if (!whole) return text
  return fixed(whole, 2) + ' fps'
}

/** Bits per second as "4.5 Mbps", "128 kbps" or "999 bps". */
export function formatBitrate(text: string | undefined | null): string {
  if (!text) return ''
  const v = readInteger(text)
  if (v === null) return text
  if (v >= 1_000_000n) return fixed({ num: v, den: 1_000_000n }, 1) + ' Mbps'
  if (v >= 1_000n) return fixed({ num: v, den: 1_000n }, 0) + ' kbps'
  return v.toString() + ' bps'
}

/** Bytes as "1.4 GB", "350 MB", "12 KB" or "512 B" (binary units). */
export function formatSize(text: string | undefined | null): string {
  if (!text) return ''
  const v = readInteger(text)
  if (v === null) return text
  const gb = 1024n ** 3n
  const mb = 1024n ** 2n
  if (v >= gb) return fixed({ num: v, den: gb }, 1) + ' GB'
  if (v >= mb) return fixed({ num: v, den: mb }, 0) + ' MB'
  if (v >= 1024n) return fixed({ num: v, den: 1024n }, 0) + ' KB'
  return v.toString() + ' B'
}

/** Seconds in the page's language ("1时2分5秒", "1 h 2 min 5 s"); fractions are dropped, never carried up. */
export function formatDuration(text: string | undefined | null): string {
  if (!text) return ''
  const f = readDecimal(text)
  if (!f) return text
  // Whole parts truncate towards zero; the fraction of a second never carries into the seconds.
  const total = f.num / f.den
  const hours = total / 3600n
  const minutes = (total % 3600n) / 60n
  const seconds = total % 60n
  const [h, m, s] = [hours, minutes, seconds].map(String)
  if (hours > 0n) return t('format.hms', { h, m, s })
  if (minutes > 0n) return t('format.ms', { m, s })
  return t('format.s', { s })
}
