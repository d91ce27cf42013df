#!/usr/bin/env python3
"""The program against a bare GTK + WebKitGTK window showing one static page, alternating runs.

  measure.py PROGRAM BASELINE [ROUNDS]

Needs DISPLAY (Xvfb with a window manager). Per run: exec to the window mapped; exec to the page
drawn (the last change of the window's picture before it stays still for 0.4 s); PSS and RSS of
the process tree 3 s after the window appears; CPU of the tree over the next 10 s ("idle") and
the 10 s after those ("settled"). Prints the
medians and their ratios.
"""
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The process tree is walked the same way as the shell benchmark does it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from measure import kill_tree, tree  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def field_kib(pid, path, name):
    try:
        with open(f"/proc/{pid}/{path}") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        # children that ended meanwhile (an adapter listing) stay counted in their parent's share
        total += sum(int(x) for x in fields[11:15])
    return total


def window_of(pid):
    for p in tree(pid):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p)],
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[-1]
    return None


def picture(win):
    r = subprocess.run(["import", "-window", win, "rgb:-"], capture_output=True)
    return hashlib.sha1(r.stdout).hexdigest() if r.returncode == 0 else None


def until_drawn(cmd, proc, t0):
    """Seconds from t0 to the window mapped and to the page drawn."""
    win = None
    while win is None:
        if time.perf_counter() - t0 > 60:
            raise RuntimeError(f"{cmd[0]}: no window")
        win = window_of(proc.pid)
    mapped = time.perf_counter() - t0
    last, changed = None, mapped
    while True:
        now = time.perf_counter() - t0
        pic = picture(win)
        if pic != last:
            last, changed = pic, now
        elif now - changed >= 0.4:
            break
        if now > 60:
            break
    return mapped, changed


def one_run(cmd, env):
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        mapped, drawn = until_drawn(cmd, proc, t0)
        time.sleep(max(0.0, mapped + 3 - (time.perf_counter() - t0)))
        pids = tree(proc.pid)
        parts = {}
        for n, p in enumerate(pids):
            name = "window" if n == 0 else open(f"/proc/{p}/comm").read().strip()
            parts[name] = parts.get(name, 0) + field_kib(p, "smaps_rollup", "Pss") / 1024
        pss = sum(parts.values()) * 1024
        rss = sum(field_kib(p, "status", "VmRSS") for p in pids)
        c0 = cpu_ticks(tree(proc.pid))
        time.sleep(10)
        c1 = cpu_ticks(tree(proc.pid))
        idle = (c1 - c0) / TICKS / 10 * 100
        # The same again once start-up work that follows the first frame (adapter detection) is over.
        time.sleep(10)
        settled = (cpu_ticks(tree(proc.pid)) - c1) / TICKS / 10 * 100
        return {"mapped": mapped, "drawn": drawn, "pss": pss / 1024, "rss": rss / 1024,
                "idle": idle, "settled": settled, "parts": parts}
    finally:
        kill_tree(proc)


def main():
    program, baseline = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    results = {"program": [], "baseline": []}
    for _ in range(rounds):
        home = tempfile.mkdtemp(prefix="cw-bench-window-")
        try:
            env = dict(os.environ, XDG_CONFIG_HOME=home, HOME=home)
            results["program"].append(one_run([program], env))
            # The program draws without compositing by default; the bare window does the same.
            results["baseline"].append(one_run([baseline, "stay"],
                                               dict(env, WEBKIT_DISABLE_COMPOSITING_MODE="1")))
        finally:
            shutil.rmtree(home, ignore_errors=True)
    print(f"{rounds} alternating rounds, load average {os.getloadavg()[0]:.1f}")
    for key, unit, fmt in [("mapped", "s", "{:.2f}"), ("drawn", "s", "{:.2f}"),
                           ("pss", "MiB", "{:.0f}"), ("rss", "MiB", "{:.0f}"), ("idle", "%", "{:.2f}"),
                           ("settled", "%", "{:.2f}")]:
        p = statistics.median(r[key] for r in results["program"])
        b = statistics.median(r[key] for r in results["baseline"])
        ratio = f"{p / b:.2f}" if b else "-"
        print(f"  {key:7} program {fmt.format(p)} {unit}  bare window {fmt.format(b)} {unit}  ratio {ratio}")
    for who in ("program", "baseline"):
        names = sorted({n for r in results[who] for n in r["parts"]})
        print(f"  pss by process, {who}: " + ", ".join(
            f"{n} {statistics.median(r['parts'].get(n, 0) for r in results[who]):.0f} MiB" for n in names))


if __name__ == "__main__":
    main()
