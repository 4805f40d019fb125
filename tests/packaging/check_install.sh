#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a package, and checks
# the desktop entry and the AppStream metainfo there with the tools software centres rely on.
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
build=$1
for tool in appstreamcli desktop-file-validate; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian's appstream and desktop-file-utils)"
    exit 77
  fi
done
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

desktop="$prefix/share/applications/kelvara.desktop"
metainfo=$(find "$prefix/share/metainfo" -name '*.metainfo.xml' | head -n 1)
test -f "$desktop" || { echo "FAIL: no desktop entry installed"; exit 1; }
test -n "$metainfo" || { echo "FAIL: no metainfo installed"; exit 1; }
test -f "$prefix/share/icons/hicolor/scalable/apps/kelvara.svg" || { echo "FAIL: no icon installed"; exit 1; }

desktop-file-validate "$desktop"
# --no-net: the screenshots' addresses are checked for form only; nothing leaves this machine.
appstreamcli validate --no-net --pedantic "$metainfo"

# What a phone's software centre looks for before it offers the app there.
grep -q '<display_length compare="ge">360</display_length>' "$metainfo" || { echo "FAIL: no display length"; exit 1; }
for control in touch keyboard pointing; do
  grep -q "<control>$control</control>" "$metainfo" || { echo "FAIL: <supports> lacks $control"; exit 1; }
done
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
  || { echo "FAIL: the metainfo does not launch the installed desktop entry"; exit 1; }
# Every screenshot named there is one in docs/screenshots.
source_dir=$(dirname "$0")/../..
for shot in $(grep -o '/[a-z0-9-]*\.png<' "$metainfo" | tr -d '/<'); do
  test -f "$source_dir/docs/screenshots/$shot" || { echo "FAIL: docs/screenshots/$shot is missing"; exit 1; }
done
echo "1 passed, 0 failed"
