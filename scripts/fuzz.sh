#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them, at most six at a time and niced, each for
# the given number of seconds (default 600). Each run starts from the target's seeds in
# fuzz/corpus/<target>/ and grows its corpus in a work folder outside the tree (seeds only are
# kept in git). The portal answer target runs in a network namespace of its own with only
# loopback: an answer may redirect the HTTP client to any host.
#
#   scripts/fuzz.sh [seconds] [target...]      work folder: $KELVARA_FUZZ_WORK or /tmp/kelvara-fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! command -v llvm-symbolizer >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y --no-install-recommends clang llvm libclang-rt-14-dev
fi

seconds=${1:-600}
shift || true
work=${KELVARA_FUZZ_WORK:-/tmp/kelvara-fuzz}
source=$PWD
loopback=()
for h in PORTAL UPDATE PROBE CARRIER_PAGE BANNER SEARCH; do loopback+=("-DKELVARA_${h}_HOST=127.0.0.1"); done

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_BUILD_FUZZ=ON \
  -DKELVARA_BUILD_UI=OFF -DKELVARA_BUILD_TESTS=OFF -DKELVARA_BUILD_BENCH=OFF "${loopback[@]}" >/dev/null
cmake --build build-fuzz -j 6

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

run() {
  local t=$1 dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir/corpus" && cp "$source/fuzz/corpus/$t/"* "$dir/corpus/"
  local extra=()
  # The settings files get long inputs: a typed value nested thousands of levels deep is one.
  case $t in fuzz_data_user_defaults|fuzz_platform_app_config) extra=(-max_len=65536) ;; esac
  local command=("$source/build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048
                 -print_final_stats=1 "${extra[@]}" -artifact_prefix="$dir/" "$dir/corpus")
  export LSAN_OPTIONS=suppressions=$source/fuzz/lsan.supp:print_suppressions=0
  if [ "$t" = fuzz_portal_answer ]; then
    (cd "$dir" && nice -n 10 unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "${command[@]}" >"$dir/log" 2>&1) || true
  else
    (cd "$dir" && nice -n 10 "${command[@]}" >"$dir/log" 2>&1) || true
  fi
  echo "$t: $(grep -E '^#[0-9]+' "$dir/log" | tail -1)"
  ls "$dir" | grep -E '^(crash|leak|oom|timeout)-' | sed "s|^|  finding: $dir/|" || true
}

running=0
for t in "${targets[@]}"; do
  run "$t" &
  running=$((running + 1))
  if [ $running -ge 6 ]; then wait -n; running=$((running - 1)); fi
done
wait
