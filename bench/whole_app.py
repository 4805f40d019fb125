#!/usr/bin/env python3
"""Whole-process figures of the real Kelvara program, measured from outside the process.

Each instance gets its own X server (Xvfb), its own companion and portal peers on 127.0.0.1, its own
settings file and a sandbox on disk. The program is driven as a user drives it, with xdotool clicks
and typing at the places its screens put the controls (asked once from `bench_firstuse --child
geometry-*`). Then the process is left alone in one state while its CPU time is read from
/proc/PID/task/*/schedstat (nanoseconds on a CPU, every thread) and /proc/PID/stat (user + system
ticks, exited threads included) at the start and the end of the window, and its memory from
/proc/PID/status (VmRSS now, VmHWM the peak so far) once each state has settled.

  bench/whole_app.py --build build --state connected --instances 5 --seconds 180
  bench/whole_app.py --build build --state online --instances 5 --seconds 180
  bench/whole_app.py --build build --state connected --no-engine --instances 5 --seconds 30

States: "start" (the start screen), "connected" (companion mode, connected, polling every second),
"online" (portal mode, logged in, the online page ticking every second). Instances run side by side;
each prints one JSON line, and a summary line gives the median and range.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ACCOUNT = "13300000000"
PASSWORD = "bench-pw"
CLK_TCK = os.sysconf("SC_CLK_TCK")


def thread_ns(pid):
    """Nanoseconds on a CPU of each live thread of the process, by thread id."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                out[tid] = int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return out


class CpuMeter:
    """CPU time of a process tree over a window, sampled every half second: a thread that starts is
    counted from 0, one that ends keeps what it had at its last sample (so pool threads that expire
    in the window are not lost)."""

    def __init__(self, pid):
        self.pid = pid
        self.first = {}
        self.last = {}
        self.sample(initial=True)

    def sample(self, initial=False):
        for p in [self.pid] + descendants(self.pid):
            try:
                threads = thread_ns(p)
            except (FileNotFoundError, ProcessLookupError):
                continue
            for tid, ns in threads.items():
                key = (p, tid)
                if key not in self.first:
                    self.first[key] = ns if initial else 0
                self.last[key] = ns

    def seconds(self, main_only=False):
        return sum(self.last[k] - self.first[k] for k in self.last if not main_only or k[0] == self.pid) / 1e9


def cpu_ns(pid):
    """Nanoseconds on a CPU summed over the process's threads now, and user+system seconds (stat)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)
    return total, ticks / CLK_TCK


def descendants(pid):
    """The process's children, their children and so on (the web engine's helper processes)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
    found, frontier = [], [pid]
    while frontier:
        kids = [c for c, parent in parents.items() if parent in frontier]
        found += kids
        frontier = kids
    return found


def tree_rss(pid):
    total = 0.0
    for p in descendants(pid):
        try:
            total += memory(p)["VmRSS"]
        except (FileNotFoundError, ProcessLookupError, KeyError):
            pass
    return total


def memory(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                out[key] = int(value.split()[0]) / 1024.0
    out["threads"] = len(os.listdir(f"/proc/{pid}/task"))
    return out


class Peer:
    """A peer process whose stdout goes to a file; its first line names the port."""

    def __init__(self, argv, log):
        self.log_path = log
        self.log = open(log, "w")
        self.proc = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        self.port = None
        while time.time() < deadline and self.port is None:
            with open(log) as f:
                m = re.search(r"listening [0-9.]+:(\d+)", f.read())
            if m:
                self.port = int(m.group(1))
            else:
                time.sleep(0.05)
        if self.port is None:
            raise RuntimeError(f"{argv[0]} did not start")

    def count(self, pattern):
        with open(self.log_path) as f:
            return sum(1 for line in f if pattern in line)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()


def geometry(build, which):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as d:
        env["KELVARA_SANDBOX"] = d
        ini = os.path.join(d, "s.ini")
        with open(ini, "w") as f:
            f.write("[portal]\nhost=127.0.0.1\nport=9\n[update]\nhost=127.0.0.1\nport=9\n[device]\nwifiInterface=lo\n")
        env["KELVARA_SETTINGS"] = ini
        out = subprocess.run([f"{build}/bench/bench_firstuse", "--child", f"geometry-{which}"], env=env,
                             capture_output=True, text=True, timeout=60).stdout
    points = {}
    for line in out.splitlines():
        key, _, value = line.partition("=")
        if "," in value:
            x, y = value.split(",")
            points[key] = (int(x), int(y))
    return points


class Instance:
    def __init__(self, index, args, points, workdir):
        self.index = index
        self.args = args
        self.points = points
        self.dir = os.path.join(workdir, f"i{index}")
        os.makedirs(self.dir)
        self.display = f":{args.display_base + index}"
        self.procs = []
        self.result = {"instance": index, "state": args.state, "engine": not args.no_engine}

    def xdo(self, *argv):
        subprocess.run(["xdotool", *argv], env=dict(os.environ, DISPLAY=self.display), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def click(self, name):
        x, y = self.points[name]
        self.xdo("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def start(self):
        a = self.args
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "480x800x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sock = f"/tmp/.X11-unix/X{self.display[1:]}"
        for _ in range(200):
            if os.path.exists(sock):
                break
            time.sleep(0.05)
        self.companion = Peer([f"{a.build}/tools/companion-peer/kelvara-companion-peer", "--listen", "127.0.0.1:0",
                               "--up-rate", "2000", "--down-rate", "50000"], os.path.join(self.dir, "companion.log"))
        self.portal = Peer([f"{a.build}/tools/portal-peer/kelvara-portal-peer", "--port", "0",
                            "--account", f"{ACCOUNT}:{PASSWORD}"], os.path.join(self.dir, "portal.log"))
        ini = os.path.join(self.dir, "settings.ini")
        with open(ini, "w") as f:
            f.write(f"[companion]\nhost=127.0.0.1\nport={self.companion.port}\n"
                    f"[portal]\nhost=127.0.0.1\nport={self.portal.port}\n"
                    f"[update]\nhost=127.0.0.1\nport={self.portal.port}\n"
                    "[device]\nwifiInterface=lo\n[probe]\nhost=127.0.0.1\n[carrier]\npageHost=127.0.0.1:9\n"
                    "[banner]\nhost=127.0.0.1\n[search]\nhost=127.0.0.1\n")
        program = f"{a.build}/app/Kelvara"
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb", KELVARA_SETTINGS=ini,
                   KELVARA_SANDBOX=os.path.join(self.dir, "sandbox"))
        env.pop("KELVARA_PLUGIN_DIR", None)
        if a.no_engine:
            # The program one level deeper than the build's plugins, the other plugins named.
            bindir = os.path.join(self.dir, "noengine", "bin")
            plugdir = os.path.join(self.dir, "noengine", "plugins")
            os.makedirs(bindir)
            os.makedirs(plugdir)
            for name in os.listdir(f"{a.build}/plugins"):
                if name.endswith(".so") and "web" not in name:
                    os.symlink(os.path.abspath(f"{a.build}/plugins/{name}"), os.path.join(plugdir, name))
            copy = os.path.join(bindir, "Kelvara")
            try:
                os.link(program, copy)
            except OSError:
                shutil.copy2(program, copy)
            program = copy
            env["KELVARA_PLUGIN_DIR"] = plugdir
        self.app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(self.dir, "app.err"), "w"))
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.app.pid)],
                             env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True,
                             timeout=30).stdout.split()
        self.window = out[-1]

    def wait_for(self, what, done, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if done():
                return
            time.sleep(0.1)
        raise RuntimeError(f"instance {self.index}: {what} did not happen")

    def drive(self):
        a = self.args
        time.sleep(3)
        self.result["memory_start"] = memory(self.app.pid)
        if a.state == "connected":
            self.click("mode_row")
            time.sleep(2)
            self.result["memory_mode"] = memory(self.app.pid)
            self.click("connect")
            self.wait_for("the login", lambda: self.companion.count("RES=1") >= 1)
            self.wait_for("polling", lambda: self.companion.count("reqOcts") >= 3)
        elif a.state == "online":
            self.click("mode_row")
            time.sleep(2)
            self.result["memory_mode"] = memory(self.app.pid)
            self.click("account")
            self.xdo("type", "--delay", "30", ACCOUNT)
            self.click("password")
            self.xdo("type", "--delay", "30", PASSWORD)
            self.click("login")
            self.wait_for("the login", lambda: self.portal.count("POST /login.do") >= 1)
        time.sleep(a.settle)
        self.result["memory_state"] = memory(self.app.pid)

    def measure(self):
        a = self.args
        polls0 = self.companion.count("reqOcts")
        stat0 = cpu_ns(self.app.pid)[1]
        meter = CpuMeter(self.app.pid)
        t0 = time.time()
        perf = None
        if a.perf:
            perf = subprocess.Popen(["perf", "record", "--call-graph", "dwarf,16384", "-F", "4000", "-p", str(self.app.pid), "-o",
                                     os.path.join(a.perf, f"perf-{a.state}-{'engine' if not a.no_engine else 'noengine'}-{self.index}.data")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while time.time() - t0 < a.seconds:
            time.sleep(0.5)
            meter.sample()
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait(30)
        meter.sample()
        stat1 = cpu_ns(self.app.pid)[1]
        wall = time.time() - t0
        polls = self.companion.count("reqOcts") - polls0
        self.result.update({
            "seconds": round(wall, 1),
            "cpu_s_per_h": round(meter.seconds(main_only=True) * 3600 / wall, 3),
            "cpu_s_per_h_stat": round((stat1 - stat0) * 3600 / wall, 3),
            "polls": polls,
            "cpu_ms_per_second": round(meter.seconds(main_only=True) * 1000 / wall, 3),
            "tree_cpu_s_per_h": round(meter.seconds() * 3600 / wall, 3),
            "helpers": len(descendants(self.app.pid)),
            "helpers_rss_MiB": round(tree_rss(self.app.pid), 1),
            "memory_end": memory(self.app.pid),
            "alive": self.app.poll() is None,
        })

    def stop(self):
        for p in (getattr(self, "app", None),):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        for peer in (getattr(self, "companion", None), getattr(self, "portal", None)):
            if peer:
                peer.stop()
        if getattr(self, "xvfb", None):
            self.xvfb.terminate()
            self.xvfb.wait(5)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--state", choices=["start", "connected", "online"], default="connected")
    p.add_argument("--no-engine", action="store_true", help="the web engine plugin out of reach")
    p.add_argument("--instances", type=int, default=5)
    p.add_argument("--seconds", type=float, default=180)
    p.add_argument("--settle", type=float, default=10, help="seconds in the state before the window opens")
    p.add_argument("--display-base", type=int, default=140)
    p.add_argument("--perf", metavar="DIR", help="profile the window with perf record into DIR (the figure then "
                   "includes the profiler's own cost)")
    a = p.parse_args()
    a.build = os.path.abspath(a.build)

    points = {}
    if a.state == "connected":
        points = geometry(a.build, "companion")
    elif a.state == "online":
        points = geometry(a.build, "portal")
    workdir = tempfile.mkdtemp(prefix="kelvara-whole-", dir=os.path.join(a.build))
    instances = [Instance(i, a, points, workdir) for i in range(a.instances)]
    failures = []

    def run(inst):
        try:
            inst.start()
            inst.drive()
            inst.measure()
        except Exception as e:  # one failed instance is reported, the others go on
            inst.result["error"] = str(e)
            failures.append(inst.index)

    try:
        threads = [threading.Thread(target=run, args=(i,)) for i in instances]
        for t in threads:
            t.start()
            time.sleep(0.5)
        for t in threads:
            t.join()
    finally:
        for inst in instances:
            inst.stop()
    for inst in instances:
        print(json.dumps(inst.result))
    good = [i.result for i in instances if "cpu_s_per_h" in i.result]
    if good:
        cpu = [r["cpu_s_per_h"] for r in good]
        tree = [r["tree_cpu_s_per_h"] for r in good]
        hwm = [r["memory_state"]["VmHWM"] for r in good]
        rss = [r["memory_state"]["VmRSS"] for r in good]
        print(json.dumps({"summary": a.state, "engine": not a.no_engine, "instances": len(good),
                          "cpu_s_per_h_median": round(statistics.median(cpu), 3),
                          "cpu_s_per_h_range": [min(cpu), max(cpu)],
                          "tree_cpu_s_per_h_median": round(statistics.median(tree), 3),
                          "tree_cpu_s_per_h_range": [min(tree), max(tree)],
                          "VmHWM_MiB_median": round(statistics.median(hwm), 1),
                          "VmRSS_MiB_median": round(statistics.median(rss), 1),
                          "load": os.getloadavg()}))
    shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
