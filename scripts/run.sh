#!/usr/bin/env bash
# Installs what is missing, builds, starts the two local peers on 127.0.0.1 and opens the app
# pointed at them. The trial keeps one sandbox (totals, tip count, remembered password) between
# runs, under ${XDG_DATA_HOME:-~/.local/share}/kelvara-trial. Without a display the app runs under
# Xvfb, saves the start screen as a PNG and exits.
#
#   scripts/run.sh [--profile phone|short-phone|tablet] [--fresh] [--companion-port N] [--portal-port N]
#                  [--jobs N]
#     --fresh             start with an empty sandbox (the earlier one is removed)
#     --companion-port N  UDP port of the companion peer on 127.0.0.1 (default 3000)
#     --portal-port N     TCP port of the portal peer on 127.0.0.1 (default 0: any free port)
#     --jobs N            build with N parallel jobs (default $CMAKE_BUILD_PARALLEL_LEVEL, else every core)
#   Build folder: $KELVARA_BUILD_DIR, default build/. The app's messages (the web engine's start-up
#   diagnostics among them) go to its log; the terminal shows only those that need the user.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

profile=phone
fresh=0
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-}"
companion_port=3000
portal_port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) profile="${2:-}"; shift 2 ;;
    --profile=*) profile="${1#--profile=}"; shift ;;
    --fresh) fresh=1; shift ;;
    --companion-port) companion_port="${2:-}"; shift 2 ;;
    --companion-port=*) companion_port="${1#--companion-port=}"; shift ;;
    --portal-port) portal_port="${2:-}"; shift 2 ;;
    --portal-port=*) portal_port="${1#--portal-port=}"; shift ;;
    --jobs) jobs="${2:-}"; shift 2 ;;
    --jobs=*) jobs="${1#--jobs=}"; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case "$profile" in
  phone|short-phone|tablet) ;;
  *) echo "run.sh: --profile must be phone, short-phone or tablet" >&2; exit 2 ;;
esac
for port in "$companion_port" "$portal_port"; do
  if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -gt 65535 ]; then
    echo "run.sh: a port must be a number from 0 to 65535, not '$port'" >&2; exit 2
  fi
done
if [ -z "$jobs" ]; then jobs=$(nproc); fi
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then
  echo "run.sh: --jobs (or CMAKE_BUILD_PARALLEL_LEVEL) must be a number of at least 1, not '$jobs'" >&2; exit 2
fi
if [ "$companion_port" -eq 0 ]; then
  echo "run.sh: --companion-port needs a fixed port (the app is told it before the peer starts)" >&2; exit 2
fi

build="${KELVARA_BUILD_DIR:-$root/build}"
trial="${XDG_DATA_HOME:-$HOME/.local/share}/kelvara-trial"
has_display=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then has_display=1; fi
if [ "$has_display" -eq 0 ]; then
  cat <<EOF
No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the app will run under Xvfb only to save
one PNG of its start screen to $trial/screenshots, then it exits and the peers stop.
To use the app, run this script in a desktop session. What works without a display is the
command-line client, over the same settings and sandbox (it is built too; see its help):
  kelvara-cli --help     (here: $build/cli/kelvara-cli --help, with KELVARA_SETTINGS set to the
                          settings file printed below to use the local peers)

EOF
fi

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target Kelvara kelvara-cli kelvara-companion-peer kelvara-portal-peer \
  kelvara_webengine

# One sandbox for the trial, kept between runs; the logs and the settings are written anew.
if [ "$fresh" -eq 1 ] && [ -d "$trial" ]; then
  rm -rf -- "$trial"
  echo "Started afresh: removed $trial"
fi
mkdir -p "$trial/sandbox" "$trial/logs"
chmod 700 "$trial"
run_dir="$trial/logs"
demo_account=13300000000
demo_password=demo1234
qr_png="$trial/companion-qr.png"
pids=()
runtime_dir=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$runtime_dir" ]; then rm -rf -- "$runtime_dir"; fi
}
trap cleanup EXIT INT TERM

# Waits for a peer's "listening ADDR:PORT" line and prints the port. A peer that stops instead
# is explained: its own message (a port in use, for one) and the option that picks another port.
wait_listening() {
  local log=$1 pid=$2 what=$3 option=$4
  for _ in $(seq 1 100); do
    if grep -q '^listening ' "$log" 2>/dev/null; then
      sed -n 's/^listening .*:\([0-9]*\)$/\1/p' "$log" | head -n1
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "run.sh: the $what did not start:" >&2
  sed 's/^/  /' "$log" >&2
  if grep -qi 'in use' "$log"; then
    echo "  Another program holds that port. Pick another one, for example: bash scripts/run.sh $option" >&2
  fi
  return 1
}

"$build/tools/companion-peer/kelvara-companion-peer" --listen "127.0.0.1:$companion_port" --up-rate 2048 \
  --down-rate 16384 --qr-png "$qr_png" --qr-text "ZemiroToken:kelvara-demo" >"$run_dir/companion-peer.log" 2>&1 &
pids+=($!)
wait_listening "$run_dir/companion-peer.log" "${pids[-1]}" "companion peer (UDP 127.0.0.1:$companion_port)" \
  "--companion-port $((companion_port + 1))" >/dev/null

"$build/tools/portal-peer/kelvara-portal-peer" --port "$portal_port" --account "$demo_account:$demo_password" \
  >"$run_dir/portal-peer.log" 2>&1 &
pids+=($!)
portal_port=$(wait_listening "$run_dir/portal-peer.log" "${pids[-1]}" "portal peer (TCP 127.0.0.1:$portal_port)" \
  "--portal-port 0")

settings="$run_dir/kelvara.ini"
cat >"$settings" <<INI
[companion]
host=127.0.0.1
port=$companion_port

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
export KELVARA_SANDBOX="$trial/sandbox"
export KELVARA_PLUGIN_DIR="$build/plugins"
# The scan screen's "从图片读取二维码…" offers the companion peer's QR code first.
export KELVARA_QR_PICTURE="$qr_png"
# Qt wants a private runtime folder; a session without one (Xvfb, su, a container) gets its own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-runtime.XXXXXX")
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR="$runtime_dir"
fi

echo "Kelvara trial ($profile)"
echo "  companion peer : UDP 127.0.0.1:$companion_port (log $run_dir/companion-peer.log)"
echo "  portal peer    : TCP 127.0.0.1:$portal_port (log $run_dir/portal-peer.log)"
echo "  demo account   : $demo_account / $demo_password"
echo "  QR code to scan: $qr_png"
echo "  sandbox        : $trial/sandbox (kept between runs; --fresh starts clean)"
echo "  settings       : $settings"

echo "  app messages   : $run_dir/app-output.log and the app's log $trial/sandbox/Library/Logs/app.log"

# The app's messages, the web engine's start-up diagnostics and "Unable to detect a web browser"
# among them, go to the logs; the terminal shows the critical and fatal ones, which need the user.
app_output="$run_dir/app-output.log"
export QT_MESSAGE_PATTERN="%{type}: %{if-category}%{category}: %{endif}%{message}"
urgent_only() {
  grep --line-buffered -E '^(critical|fatal): |:FATAL:' | sed -u -E 's/^(critical|fatal): /Kelvara: /' >&2 || true
}

app="$build/app/Kelvara"
if [ "$has_display" -eq 1 ]; then
  "$app" 2> >(tee "$app_output" | urgent_only) || true
else
  shots="$trial/screenshots"
  mkdir -p "$shots"
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
  xvfb-run -a -s "-screen 0 1024x1280x24" "$app" --screenshot "$shots/start-$profile.png" --exit \
    2> >(tee "$app_output" | urgent_only) || true
  if [ -s "$shots/start-$profile.png" ]; then
    echo "Start screen saved: $shots/start-$profile.png"
  else
    echo "The start screen was not saved; the app's messages are in $app_output" >&2
  fi
fi
