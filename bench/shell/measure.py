#!/usr/bin/env python3
"""Shell against a minimal GTK + WebKitGTK program, alternating runs in one session.

  measure.py BENCH_DIR [ROUNDS]

BENCH_DIR holds cw_bench_shell and cw_bench_baseline. Needs DISPLAY. Prints the medians, their
ratios, and the bridge figures of the shell.
"""
import json
import os
import statistics
import subprocess
import sys
import time


def start_to_first_call(program):
    t = time.perf_counter()
    subprocess.run([program, "first-call"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    return time.perf_counter() - t


def tree(pid):
    """pid and every descendant, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        parents.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(parents.get(p, []))
    return out


def kill_tree(proc):
    """Kills a started program and everything below it, children first, and reaps it."""
    for p in reversed(tree(proc.pid)):
        try:
            os.kill(p, 9)
        except OSError:
            pass
    proc.wait()


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def resident_after_load(program):
    proc = subprocess.Popen([program, "stay"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    try:
        line = proc.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError(f"{program}: no ready line")
        time.sleep(2)
        return sum(rss_kib(p) for p in tree(proc.pid))
    finally:
        kill_tree(proc)


def main():
    bench_dir = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    shell = os.path.join(bench_dir, "cw_bench_shell")
    base = os.path.join(bench_dir, "cw_bench_baseline")
    times = {shell: [], base: []}
    mem = {shell: [], base: []}
    for program in (shell, base):  # warm the caches once each
        start_to_first_call(program)
    for _ in range(rounds):
        for program in (base, shell):
            times[program].append(start_to_first_call(program))
    for _ in range(max(3, rounds // 2)):
        for program in (base, shell):
            mem[program].append(resident_after_load(program))
    bridge = subprocess.run([shell, "bridge"], check=True, capture_output=True, text=True,
                            timeout=120).stdout.strip().splitlines()[-1]

    t_s, t_b = statistics.median(times[shell]), statistics.median(times[base])
    m_s, m_b = statistics.median(mem[shell]), statistics.median(mem[base])
    print(json.dumps({
        "rounds": rounds,
        "startToFirstCallMs": {"shell": round(t_s * 1000, 1), "baseline": round(t_b * 1000, 1),
                               "ratio": round(t_s / t_b, 3)},
        "residentAfterLoadMiB": {"shell": round(m_s / 1024, 1), "baseline": round(m_b / 1024, 1),
                                 "ratio": round(m_s / m_b, 3)},
        "bridge": json.loads(bridge),
    }, indent=2))


if __name__ == "__main__":
    main()
