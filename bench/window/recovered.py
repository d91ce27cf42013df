#!/usr/bin/env python3
"""Start-up with 1,000 finished tasks in the saved task list against an empty list, alternating.

  recovered.py PROGRAM [ROUNDS]

Needs DISPLAY (Xvfb with a window manager). Per run: exec to the page drawn (as measure.py
takes it). Prints the medians and their ratio.
"""
import importlib.util
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("window_measure", os.path.join(here, "measure.py"))
wm = importlib.util.module_from_spec(spec)
spec.loader.exec_module(wm)


def task_list(n):
    tasks = []
    for i in range(n):
        out = f"/videos/out/clip {i:04}_H264.mp4"
        tasks.append({
            "id": f"{0x10000000 + i:08x}", "type": "encode", "inputFile": f"/videos/clip {i:04}.mkv",
            "outputFile": out, "status": "done",
            "progress": {"frame": 2500, "fps": 120, "q": 28, "size": "10240kB", "time": "00:01:40.00",
                         "bitrate": "838kbits/s", "speed": "4.8x", "eta": "", "percent": 100},
            "encode": {"videoCodec": "libx264", "audioCodec": "aac", "crf": 23, "preset": "medium"},
            "args": ["-y", "-i", f"/videos/clip {i:04}.mkv", "-c:v", "libx264", "-crf", "23", out],
            "createdAt": "2026-12-15T04:04:05.0+08:00", "completedAt": "2026-12-15T04:05:45.0+08:00",
        })
    return {"version": 1, "tasks": tasks}


def drawn(program, home):
    env = dict(os.environ, XDG_CONFIG_HOME=home, HOME=home)
    t0 = time.perf_counter()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return wm.until_drawn([program], proc, t0)[1]
    finally:
        wm.kill_tree(proc)


def main():
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = {"empty": [], "1,000 tasks": []}
    for _ in range(rounds):
        for name in results:
            home = tempfile.mkdtemp(prefix="cw-bench-recovered-")
            try:
                if name != "empty":
                    os.makedirs(os.path.join(home, "clipwright"))
                    with open(os.path.join(home, "clipwright", "tasks.json"), "w") as f:
                        json.dump(task_list(1000), f)
                results[name].append(drawn(program, home))
            finally:
                shutil.rmtree(home, ignore_errors=True)
    e, r = statistics.median(results["empty"]), statistics.median(results["1,000 tasks"])
    print(f"{rounds} alternating rounds, load average {os.getloadavg()[0]:.1f}")
    print(f"  page drawn: empty list {e:.2f} s, 1,000 recovered tasks {r:.2f} s, ratio {r / e:.2f}")


main()
