"""Encode pairs for bench/cli/run: clipwright-cli, then ffmpeg with the task's own arguments.

The command line's own CPU is read from /proc while it is a zombie (waitid with WNOWAIT), so its
children (ffprobe, ffmpeg) are apart: utime+stime are its own, cutime+cstime its children's.
"""
import json
import os
import statistics
import subprocess
import sys
import time

cli, ffmpeg, src, work, pairs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
tick = os.sysconf("SC_CLK_TCK")


def run_cli(out):
    t0 = time.monotonic()
    p = subprocess.Popen([cli, "encode", src, "-o", out, "--encoder-preset", "veryfast", "--json"],
                         stdout=subprocess.PIPE, text=True)
    lines = p.stdout.read().splitlines()
    os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - t0
    with open(f"/proc/{p.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    own = (int(fields[11]) + int(fields[12])) / tick
    children = (int(fields[13]) + int(fields[14])) / tick
    p.wait()
    ended = [json.loads(l) for l in lines if '"event":"ended"' in l]
    if p.returncode != 0 or not ended or ended[0]["status"] != "done":
        sys.exit(f"clipwright-cli failed: {lines}")
    return wall, own, children, ended[0]["args"]


def run_direct(args, out):
    args = [ffmpeg] + args[:-1] + [out]
    t0 = time.monotonic()
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    if status != 0:
        sys.exit(f"ffmpeg failed: {args}")
    return wall, usage.ru_utime + usage.ru_stime


rows = []
for i in range(pairs):
    cli_out, direct_out = f"{work}/cli_{i}.mp4", f"{work}/direct_{i}.mp4"
    for f in (cli_out, direct_out):
        if os.path.exists(f):
            os.remove(f)
    wall, own, children, args = run_cli(cli_out)
    dwall, dcpu = run_direct(args, direct_out)
    rows.append((wall, dwall, own, children, dcpu))
    print(f"pair {i + 1}: wall {wall:.2f} s / {dwall:.2f} s = {wall / dwall:.3f}; own CPU {own * 1000:.0f} ms, "
          f"children {children:.2f} s, ffmpeg directly {dcpu:.2f} s")

ratios = [r[0] / r[1] for r in rows]
shares = [100 * r[2] / r[4] for r in rows]
print(f"wall ratio: median {statistics.median(ratios):.3f} (range {min(ratios):.3f} to {max(ratios):.3f})")
print(f"own CPU as % of ffmpeg's: median {statistics.median(shares):.3f} % "
      f"(range {min(shares):.3f} to {max(shares):.3f}); own CPU median "
      f"{statistics.median(r[2] for r in rows) * 1000:.0f} ms")
print(f"children's CPU (ffprobe + ffmpeg) / ffmpeg directly: median "
      f"{statistics.median(r[3] / r[4] for r in rows):.3f}")
