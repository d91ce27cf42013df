// Size of the built script and style sheet, raw and gzip-compressed (level 9).
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { gzipSync } from 'node:zlib'
import { distDir } from './common.mjs'

console.log('\nBuilt page')
for (const f of ['assets/index.js', 'assets/index.css', 'index.html']) {
  const raw = readFileSync(join(distDir, f))
  const gz = gzipSync(raw, { level: 9 })
  console.log(`  ${f}: ${(raw.length / 1024).toFixed(1)} KiB raw, ${(gz.length / 1024).toFixed(1)} KiB gzip`)
}
