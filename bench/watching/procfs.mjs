// The program's process tree read from /proc, for the benchmarks that count its CPU.
import fs from 'node:fs';

/** Parent, own CPU and reaped children's CPU of a process, in clock ticks. */
export function stat(pid) {
  const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(f[1]), self: Number(f[11]) + Number(f[12]), children: Number(f[13]) + Number(f[14]) };
}

/** `root` and every process below it. */
export function descendants(root) {
  const out = [root];
  for (let i = 0; i < out.length; i++) {
    for (const e of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(e)) continue;
      try { if (stat(Number(e)).ppid === out[i]) out.push(Number(e)); } catch { /* ended */ }
    }
  }
  return out;
}

/** The process running the executable `program`. */
export function programPid(program) {
  const want = fs.realpathSync(program);
  for (const e of fs.readdirSync('/proc')) {
    try { if (fs.readlinkSync(`/proc/${e}/exe`) === want) return Number(e); } catch { /* not ours */ }
  }
  throw new Error('program process not found');
}
