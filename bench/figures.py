#!/usr/bin/env python3
"""Runs the benchmark programs several times and prints each figure of bench/README.md as
median [range] over the runs: a path's time, its bare baseline's time and their ratio taken within
each run (both measured side by side in that run).

  bench/figures.py --build build --runs 5            # every program
  bench/figures.py --build build --runs 5 bench_data  # some of them

Runs with `nice -n -5` when allowed. The whole-process figures (CPU per hour, memory per state) come
from bench/whole_app.py, the start-up figures from bench_app (which alternates its own runs).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

# (program, figure, path benchmark, baseline benchmark or None, time field)
FIGURES = [
    ("bench_link", "codec vs bare EVP", "BM_LinkCodec", "BM_BareEvp3Des", "cpu_time"),
    ("bench_link", "exchange vs two bare UDP round trips", "BM_LinkTrafficExchange", "BM_BareUdpRoundTrips", "real_time"),
    ("bench_data", "store read vs bare prepared statement", "BM_StoreReadAppOpenCount", "BM_BareSqliteRead", "real_time"),
    ("bench_data", "store update vs bare prepared statement", "BM_StoreUpdateTipsCount", "BM_BareSqliteUpdate", "real_time"),
    ("bench_data", "Wi-Fi information", "BM_WifiManagerGetWifiInformation", None, "real_time"),
    ("bench_portal", "online query + login vs two bare POSTs", "BM_OnlineAndLogin_NetAction", "BM_OnlineAndLogin_BarePosts", "real_time"),
    ("bench_portal", "online query + login vs two bare POSTs + durable settings write", "BM_OnlineAndLogin_NetAction", "BM_OnlineAndLogin_BarePostsAndSettingsWrite", "real_time"),
    ("bench_portal", "answer parse vs bare XML reader", "BM_ParseAnswer_OvBasicAction", "BM_ParseAnswer_BareReader", "cpu_time"),
    ("bench_companion", "tap 连接 to painted look vs bare exchange + paint, after 500 ms pause", "BM_TapConnectToPaintedLookAfterPause", "BM_BareLinkAndLoginAndConnectedPaintAfterPause", "real_time"),
    ("bench_companion", "tap 连接 to painted look vs bare exchange alone, after pause", "BM_TapConnectToPaintedLookAfterPause", "BM_BareLinkAndLoginAfterPause", "real_time"),
    ("bench_companion", "poll against the peer, main thread (CPU)", "BM_PollTickMainThread", None, "cpu_time"),
    ("bench_companion", "decode through the crop vs bare crop + grey + scan", "BM_DecodeFrameThroughCrop", "BM_DecodeBareCropGreyScan", "cpu_time"),
    ("bench_portalui", "tap login to painted online page vs bare exchanges + paint, after pause", "BM_TapLoginToOnlinePage", "BM_BareExchangesAndOnlinePagePaintAfterPause", "real_time"),
    ("bench_portalui", "online-time tick (CPU)", "BM_OnlineTimeTick", None, "cpu_time"),
    ("bench_uiplatform", "soft tip shown and hidden, deletion run", "BM_SoftTipShowAndHide", None, "real_time"),
    ("bench_uiplatform", "tips left to fade in the event loop: tips still alive", "BM_SoftTipsFreedInEventLoop", None, "real_time"),
    ("bench_uiplatform", "image first render, fresh process", "BM_ImageFirstRender", None, "real_time"),
    ("bench_uiplatform", "first web view (engine load + page), fresh process", "BM_FirstWebViewEngine", None, "real_time"),
]

UNITS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def run(build, program, extra):
    cmd = [os.path.join(build, "bench", program), "--benchmark_format=json", *extra]
    nice = ["nice", "-n", "-5"] if os.geteuid() == 0 else []
    out = subprocess.run(nice + cmd, capture_output=True, text=True, timeout=1800)
    if out.returncode != 0:
        raise RuntimeError(f"{program}: exit {out.returncode}\n{out.stderr[-2000:]}")
    data = json.loads(out.stdout)
    result = {}
    for b in data["benchmarks"]:
        name = b["name"].split("/")[0]
        if b.get("error_occurred"):
            result[name] = {"error": b.get("error_message")}
            continue
        scale = UNITS[b.get("time_unit", "ns")]
        entry = {k: b[k] * scale for k in ("real_time", "cpu_time")}
        entry.update({k: v for k, v in b.items() if isinstance(v, (int, float)) and k not in entry})
        result[name] = entry
    return result


def fmt(values, unit="µs"):
    values = sorted(values)
    med = statistics.median(values)
    if unit == "×":
        return f"{med:.2f}× [{values[0]:.2f}–{values[-1]:.2f}]"
    div = 1000.0 if med >= 10000 else 1.0
    u = "ms" if div > 1 else "µs"
    return f"{med / div:.3g} {u} [{values[0] / div:.3g}–{values[-1] / div:.3g}]"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("programs", nargs="*")
    a = p.parse_args()
    programs = a.programs or sorted({f[0] for f in FIGURES})
    runs = {prog: [] for prog in programs}
    for i in range(a.runs):
        for prog in programs:
            runs[prog].append(run(a.build, prog, []))
            print(f"run {i + 1}/{a.runs} {prog} done (load {os.getloadavg()[0]:.1f})", file=sys.stderr)
    for prog, figure, path, base, field in FIGURES:
        if prog not in runs:
            continue
        got = [r for r in runs[prog] if path in r and "error" not in r[path] and (not base or (base in r and "error" not in r[base]))]
        if not got:
            print(f"| {figure} | not measured ({prog}) |")
            continue
        pv = [r[path][field] for r in got]
        line = f"| {figure} | {fmt(pv)}"
        if base:
            bv = [r[base][field] for r in got]
            ratio = [r[path][field] / r[base][field] for r in got]
            line += f" | {fmt(bv)} | {fmt(ratio, '×')}"
        counters = {k: [r[path][k] for r in got] for k in got[0][path] if k not in ("real_time", "cpu_time", "iterations", "repetitions", "repetition_index", "threads", "per_family_instance_index", "family_index")}
        extra = ", ".join(f"{k} {statistics.median(v):.4g} [{min(v):.4g}–{max(v):.4g}]" for k, v in counters.items())
        if extra:
            line += f" | {extra}"
        print(line + " |")
    print(f"load after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
