#!/usr/bin/env bash
# Installs what is missing, builds, starts the two local peers on 127.0.0.1 and opens the app
# pointed at them. Without a display the app runs under Xvfb and the start screen is saved as a
# PNG instead.
#
#   scripts/run.sh [--profile phone|short-phone|tablet]   (build folder: $KELVARA_BUILD_DIR, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

profile=phone
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) profile="${2:-}"; shift 2 ;;
    --profile=*) profile="${1#--profile=}"; shift ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
case "$profile" in
  phone|short-phone|tablet) ;;
  *) echo "run.sh: --profile must be phone, short-phone or tablet" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
build="${KELVARA_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target Kelvara kelvara-companion-peer kelvara-portal-peer kelvara_webengine

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-run.XXXXXX")
demo_account=13300000000
demo_password=demo1234
qr_png="$run_dir/companion-qr.png"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

# Waits for a peer's "listening ADDR:PORT" line and prints the port.
wait_listening() {
  local log=$1 pid=$2
  for _ in $(seq 1 100); do
    if grep -q '^listening ' "$log" 2>/dev/null; then
      sed -n 's/^listening .*:\([0-9]*\)$/\1/p' "$log" | head -n1
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "run.sh: a peer did not start, see $log" >&2
  return 1
}

"$build/tools/companion-peer/kelvara-companion-peer" --listen 127.0.0.1:3000 --up-rate 2048 --down-rate 16384 \
  --qr-png "$qr_png" --qr-text "ZemiroToken:kelvara-demo" >"$run_dir/companion-peer.log" 2>&1 &
pids+=($!)
wait_listening "$run_dir/companion-peer.log" "${pids[-1]}" >/dev/null

"$build/tools/portal-peer/kelvara-portal-peer" --port 0 --account "$demo_account:$demo_password" \
  >"$run_dir/portal-peer.log" 2>&1 &
pids+=($!)
portal_port=$(wait_listening "$run_dir/portal-peer.log" "${pids[-1]}")

settings="$run_dir/kelvara.ini"
cat >"$settings" <<INI
[companion]
host=127.0.0.1
port=3000

[portal]
host=127.0.0.1
port=$portal_port

[update]
host=127.0.0.1
port=$portal_port

[probe]
host=127.0.0.1

[carrier]
pageHost=127.0.0.1:$portal_port

[banner]
host=127.0.0.1:$portal_port

[search]
host=127.0.0.1:$portal_port

[device]
profile=$profile
wifiInterface=lo
INI

export KELVARA_SETTINGS="$settings"
export KELVARA_SANDBOX="$run_dir/sandbox"
export KELVARA_PLUGIN_DIR="$build/plugins"

echo "Kelvara demo ($profile)"
echo "  companion peer : 127.0.0.1:3000 (log $run_dir/companion-peer.log)"
echo "  portal peer    : 127.0.0.1:$portal_port (log $run_dir/portal-peer.log)"
echo "  demo account   : $demo_account / $demo_password"
echo "  QR code to scan: $qr_png"
echo "  settings       : $settings"

app="$build/app/Kelvara"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$app" || true
else
  shots="$run_dir/screenshots"
  mkdir -p "$shots"
  echo "No display: running under Xvfb; start screen saved to $shots"
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
  xvfb-run -a -s "-screen 0 1024x1280x24" "$app" --screenshot "$shots/start-$profile.png" --exit || true
  ls -1 "$shots"
fi
