#!/usr/bin/env python3
"""Whole-process figures of kelvara-cli against the local peers, measured from outside.

status: `kelvara-cli portal status` from spawn to exit, alternating with a bare `curl` POST of the
        same online query to the same portal peer; median [range] of each and of the ratio of the
        medians (and per pair).
stay:   `kelvara-cli companion login --stay` connected to the companion peer and polling every
        second; its CPU time over the window (every thread, sampled as whole_app.py does),
        extrapolated to an hour.

  bench/whole_cli.py --build build status --runs 15
  bench/whole_cli.py --build build stay --instances 5 --seconds 180
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_app import ACCOUNT, PASSWORD, CpuMeter, Peer, memory  # noqa: E402


def settings_file(directory, companion_port=9, portal_port=9):
    ini = os.path.join(directory, "settings.ini")
    with open(ini, "w") as f:
        f.write(f"[companion]\nhost=127.0.0.1\nport={companion_port}\n"
                f"[portal]\nhost=127.0.0.1\nport={portal_port}\n[update]\nhost=127.0.0.1\nport={portal_port}\n"
                "[device]\nwifiInterface=lo\n[probe]\nhost=127.0.0.1\n")
    return ini


def timed(argv, env):
    t = time.perf_counter()
    out = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return (time.perf_counter() - t) * 1000.0, out.returncode, out.stdout


def status(a):
    with tempfile.TemporaryDirectory(dir=a.build) as d:
        portal = Peer([f"{a.build}/tools/portal-peer/kelvara-portal-peer", "--port", "0",
                       "--account", f"{ACCOUNT}:{PASSWORD}"], os.path.join(d, "portal.log"))
        try:
            env = dict(os.environ, KELVARA_SETTINGS=settings_file(d, portal_port=portal.port),
                       KELVARA_SANDBOX=os.path.join(d, "sandbox"))
            cli = [f"{a.build}/cli/kelvara-cli", "portal", "status"]
            curl = ["curl", "-s", "-o", "/dev/null", "-X", "POST", "-H",
                    "Content-Type: application/x-www-form-urlencoded; charset=utf-8",
                    "--data", "wlanuserip=127.0.0.1&acname=BPSS_BRAS_1", f"http://127.0.0.1:{portal.port}/showlogin.do"]
            timed(cli, env)  # the sandbox made once, as on every run after the first
            cli_ms, curl_ms, ratios = [], [], []
            for _ in range(a.runs):
                c, rc, out = timed(cli, env)
                b, brc, _ = timed(curl, env)
                if rc != 0 or brc != 0:
                    print(json.dumps({"error": f"exit {rc} / {brc}", "output": out.decode(errors="replace")}))
                    return 1
                cli_ms.append(c)
                curl_ms.append(b)
                ratios.append(c / b)
            requests = portal.count("POST /showlogin.do")
        finally:
            portal.stop()

    def fig(v):
        return [round(statistics.median(v), 2), round(min(v), 2), round(max(v), 2)]

    print(json.dumps({"figure": "portal status", "runs": a.runs, "cli_ms": fig(cli_ms), "curl_ms": fig(curl_ms),
                      "ratio_of_medians": round(statistics.median(cli_ms) / statistics.median(curl_ms), 2),
                      "pair_ratio": fig(ratios), "requests_at_peer": requests, "load": os.getloadavg()}))
    return 0


def stay_one(a, index, results):
    d = tempfile.mkdtemp(dir=a.build, prefix="kelvara-stay-")
    companion = Peer([f"{a.build}/tools/companion-peer/kelvara-companion-peer", "--listen", "127.0.0.1:0",
                      "--up-rate", "2000", "--down-rate", "50000"], os.path.join(d, "companion.log"))
    env = dict(os.environ, KELVARA_SETTINGS=settings_file(d, companion_port=companion.port),
               KELVARA_SANDBOX=os.path.join(d, "sandbox"))
    proc = subprocess.Popen([f"{a.build}/cli/kelvara-cli", "companion", "login", "--stay"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {"instance": index}
    try:
        deadline = time.time() + 15
        while companion.count("reqOcts") < 3 and time.time() < deadline:
            time.sleep(0.1)
        if companion.count("reqOcts") < 3:
            raise RuntimeError("no polls")
        time.sleep(a.settle)
        polls0 = companion.count("reqOcts")
        meter = CpuMeter(proc.pid)
        t0 = time.time()
        while time.time() - t0 < a.seconds:
            time.sleep(0.5)
            meter.sample()
        wall = time.time() - t0
        result.update({"seconds": round(wall, 1), "cpu_s_per_h": round(meter.seconds() * 3600 / wall, 3),
                       "polls": companion.count("reqOcts") - polls0, "memory": memory(proc.pid)})
    except Exception as e:
        result["error"] = str(e)
    finally:
        proc.terminate()
        try:
            result["exit"] = proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        companion.stop()
    results.append(result)


def stay(a):
    results = []
    threads = [threading.Thread(target=stay_one, args=(a, i, results)) for i in range(a.instances)]
    for t in threads:
        t.start()
        time.sleep(0.3)
    for t in threads:
        t.join()
    for r in results:
        print(json.dumps(r))
    cpu = [r["cpu_s_per_h"] for r in results if "cpu_s_per_h" in r]
    if cpu:
        print(json.dumps({"figure": "companion login --stay", "instances": len(cpu),
                          "cpu_s_per_h_median": round(statistics.median(cpu), 3), "range": [min(cpu), max(cpu)],
                          "load": os.getloadavg()}))
    return 0 if len(cpu) == a.instances else 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("what", choices=["status", "stay"])
    p.add_argument("--runs", type=int, default=15)
    p.add_argument("--instances", type=int, default=5)
    p.add_argument("--seconds", type=float, default=180)
    p.add_argument("--settle", type=float, default=5)
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    return status(a) if a.what == "status" else stay(a)


if __name__ == "__main__":
    sys.exit(main())
