#!/usr/bin/env python3
"""Benchmarks of the process runner, the progress parser and the media probe.

Each comparison runs its two commands alternately, pair after pair, in one run, and reports
the ratio of the median wall times (and, for the encode, the runner's own CPU time against the
child's). Usage, from the repository:

    bench/runner/run.py [--pairs N] [--build DIR] [--skip-encode]

The build folder (default build/bench-runner) is configured as a Release build of the parts
the benchmarks need.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TARGETS = ["cw_bench_progress", "cw_bench_run", "cw_bench_reader", "cw_bench_probe",
           "cw_standin_ffmpeg"]
STATUS_LINE = ("frame=  240 fps= 48 q=28.0 size=    1024KiB time=00:01:40.00 "
               "bitrate= 838.9kbits/s speed=2.00x")


def build(folder: Path) -> None:
    if not (folder / "build.ninja").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(folder), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DCW_BUILD_PROGRAM=OFF",
                        "-DCW_ONLY=common;ffmpeg/progress;ffmpeg/executor;platform/process;media"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(folder), "-j2", "--target", *TARGETS], check=True,
                   stdout=subprocess.DEVNULL)


def children_cpu() -> float:
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def run(cmd, env=None, stderr=subprocess.DEVNULL):
    """Runs cmd; returns (wall seconds, CPU seconds of it and its descendants, stdout)."""
    cpu0 = children_cpu()
    t0 = time.perf_counter()
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit(f"failed ({p.returncode}): {' '.join(map(str, cmd))}")
    return wall, children_cpu() - cpu0, p.stdout.decode()


def field(text: str, name: str) -> float:
    m = re.search(rf"{name}=([0-9.]+)", text)
    return float(m.group(1)) if m else float("nan")


def pairs(label_a, cmd_a, label_b, cmd_b, n, env=None):
    """Alternates A and B n times; returns the lists of results."""
    ra, rb = [], []
    for _ in range(n):
        ra.append(run(cmd_a, env))
        rb.append(run(cmd_b, env))
    wa = statistics.median(r[0] for r in ra)
    wb = statistics.median(r[0] for r in rb)
    print(f"  {label_a}: median {wa:.3f} s; {label_b}: median {wb:.3f} s; "
          f"ratio {wa / wb:.3f}")
    return ra, rb


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--build", type=Path, default=ROOT / "build" / "bench-runner")
    ap.add_argument("--skip-encode", action="store_true")
    args = ap.parse_args()
    build(args.build)
    b = args.build
    ffmpeg, ffprobe = shutil.which("ffmpeg"), shutil.which("ffprobe")
    if not ffmpeg or not ffprobe:
        sys.exit("ffmpeg and ffprobe are needed: apt-get install ffmpeg")

    print("Progress parsing (one core):")
    print(subprocess.run([str(b / "cw_bench_progress")], check=True, stdout=subprocess.PIPE)
          .stdout.decode().rstrip().replace("\n", "\n  ").join(["  ", ""]))

    with tempfile.TemporaryDirectory(prefix="cw-bench-") as tmp:
        tmp = Path(tmp)
        standin = str(b / "cw_standin_ffmpeg")
        for name, line in [("short lines", "a short line of output"),
                           ("status lines", STATUS_LINE)]:
            script = tmp / "script"
            script.write_text(f"repeat 200000 errln {line}\n")
            env = dict(os.environ, CW_STANDIN_SCRIPT=str(script))
            print(f"200,000 {name} through Run (both queues drained) vs a minimal reader:")
            pairs("Run", [str(b / "cw_bench_run"), standin, "0"],
                  "reader", [str(b / "cw_bench_reader"), standin], args.pairs, env)
            null = statistics.median(run([standin], env)[0] for _ in range(args.pairs))
            print(f"  (the child writing to /dev/null: median {null:.3f} s)")

        clip = tmp / "clip.mp4"
        subprocess.run([ffmpeg, "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=d=25:s=1280x720:r=30", "-c:v", "libx264", "-preset",
                        "ultrafast", "-crf", "18", str(clip)], check=True)

        print("GetInfo vs ffprobe with the same arguments:")
        pairs("GetInfo", [str(b / "cw_bench_probe"), ffprobe, str(clip)],
              "ffprobe", [ffprobe, "-v", "quiet", "-print_format", "json", "-show_format",
                          "-show_streams", str(clip)], max(args.pairs, 20))

        if args.skip_encode:
            return
        job = ["-nostdin", "-y", "-i", str(clip), "-c:v", "libx264", "-preset", "veryfast",
               str(tmp / "out.mp4")]
        print("Encode of a 25 s 720p clip (libx264 veryfast) through Run vs ffmpeg directly:")
        ra, _ = pairs("Run", [str(b / "cw_bench_run"), ffmpeg, "25", *job],
                      "direct", [ffmpeg, *job], args.pairs)
        share = statistics.median(field(r[2], "self_cpu") / field(r[2], "children_cpu")
                                  for r in ra)
        base = [run([str(b / "cw_bench_reader"), ffmpeg, *job]) for _ in range(args.pairs)]
        base_share = statistics.median(field(r[2], "self_cpu") / field(r[2], "children_cpu")
                                       for r in base)
        print(f"  runner's own CPU: {share * 100:.3f}% of the child's "
              f"(a minimal reader: {base_share * 100:.3f}%)")


if __name__ == "__main__":
    main()
