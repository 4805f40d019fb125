#!/usr/bin/env bash
# Pictures of the start, companion connected, login and online screens as a phone shows them, at
# 360x720 and at 720x1440 pixels (a 360x720 screen at scale 2), into docs/screenshots/. The
# end-to-end test drives the app against the local peers on the offscreen platform, given a screen
# of the phone's size.
#   scripts/phone-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
test -x "$build/tests/tst_app_endtoend" || { echo "build $build first (cmake --build $build)" >&2; exit 1; }
out=$PWD/docs/screenshots
screen=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-phone-XXXXXX")
trap 'rm -rf "$screen"' EXIT
for dpr in 1 2; do
  printf '{"screens":[{"name":"Phone","x":0,"y":0,"width":360,"height":720,"logicalDpi":96,"logicalBaseDpi":96,"dpr":%s}]}\n' \
    "$dpr" > "$screen/screen-$dpr.json"
  QT_QPA_PLATFORM="offscreen:configfile=$screen/screen-$dpr.json" KELVARA_PHONE_SCREEN=1 \
    KELVARA_SCREENSHOT_DIR="$out" KELVARA_PLUGIN_DIR="$PWD/$build/plugins" QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox \
    "$build/tests/tst_app_endtoend" >/dev/null
done
ls "$out"/phone-*.png
