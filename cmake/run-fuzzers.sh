#!/usr/bin/env bash
# Runs every fuzzer of build-fuzz side by side for the same time, each on its corpus and seeds, and
# fails when any of them found a crash. Each one's last lines are printed in turn.
# Usage: cmake/run-fuzzers.sh <build-fuzz> <seconds>
set -uo pipefail
build="$1"
seconds="$2"
# fuzzer (under the build tree) and its seeds (under the source tree)
fuzzers=(
  "engine/fuzz/fuzz_request_line engine/fuzz/seeds/request_line"
  "engine/fuzz/fuzz_sound_font_bank engine/fuzz/seeds/sound_font_bank"
  "platform/shell/fuzz/fuzz_shell_input platform/shell/fuzz/seeds/shell_input"
  "scanner/fuzz/fuzz_scan_request scanner/fuzz/seeds/scan_request"
  "platform/sfz/fuzz/fuzz_sfz_text platform/sfz/fuzz/seeds/sfz_text"
)
mkdir -p "$build/fuzz-logs"
pids=()
for entry in "${fuzzers[@]}"; do
  read -r fuzzer seeds <<<"$entry"
  name="${fuzzer##*/fuzz_}"
  mkdir -p "$build/corpus/$name"
  "$build/$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "$build/corpus/$name" "$seeds" \
    >"$build/fuzz-logs/$name.log" 2>&1 &
  pids+=("$!")
done
failed=0
for i in "${!fuzzers[@]}"; do
  read -r fuzzer _ <<<"${fuzzers[$i]}"
  name="${fuzzer##*/fuzz_}"
  if wait "${pids[$i]}"; then
    tail -n 3 "$build/fuzz-logs/$name.log"
  else
    echo "fuzz: $name failed; its output ($build/fuzz-logs/$name.log):"
    cat "$build/fuzz-logs/$name.log"
    failed=1
  fi
done
exit "$failed"
