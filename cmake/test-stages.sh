#!/usr/bin/env bash
# `make test`: the install first, then four lines of stages side by side, each stage after the one
# before it in its line:
#   build -> ctest            (the programs, then every ctest test of build/)
#   lint -> vitest            (the web UI's checks, Node only)
#   sanitizers                (build-asan and build-tsan)
#   fuzz                      (build-fuzz, its fuzzers side by side)
# Each stage writes its output to build-logs/<stage>.log; a stage that fails has its log printed and
# ends its line. At the end, each stage's wall time (also when one failed), and the run fails if any
# stage did.
# Usage: cmake/test-stages.sh   (from the Makefile, which passes MAKE)
set -uo pipefail
cd "$(dirname "$0")/.."
make_cmd=("${MAKE:-make}" --no-print-directory)
logs=build-logs
mkdir -p "$logs"

clock() { date +%s; }
whole_start=$(clock)

# run_stage <name> <make targets and variables...>: the stage's wall time goes to $logs/<name>.time,
# its exit code to $logs/<name>.code.
run_stage() {
  local name="$1"
  shift
  local start
  start=$(clock)
  echo "== $name: started"
  "${make_cmd[@]}" "$@" >"$logs/$name.log" 2>&1
  local code=$?
  echo $(($(clock) - start)) >"$logs/$name.time"
  echo "$code" >"$logs/$name.code"
  if [ "$code" -eq 0 ]; then
    echo "== $name: passed"
  else
    echo "== $name: FAILED (exit code $code); its output ($logs/$name.log):"
    cat "$logs/$name.log"
    echo "== end of $name"
  fi
  return "$code"
}

rm -f "$logs"/*.time "$logs"/*.code
if run_stage install deps; then
  (run_stage build -j2 build build-e2e && run_stage ctest ctest) &
  (run_stage lint lint && run_stage vitest test-ui) &
  run_stage sanitizers test-sanitizers &
  run_stage fuzz fuzz FUZZ_SECONDS=20 &
  wait
fi

echo
echo "stage        wall time"
failed=()
for name in install build ctest lint vitest sanitizers fuzz; do
  if [ -f "$logs/$name.time" ]; then
    t=$(cat "$logs/$name.time")
    code=$(cat "$logs/$name.code")
    mark=""
    if [ "$code" -ne 0 ]; then
      mark="  FAILED"
      failed+=("$name")
    fi
    printf '%-12s %3d:%02d%s\n' "$name" $((t / 60)) $((t % 60)) "$mark"
  else
    printf '%-12s %6s\n' "$name" "-"
  fi
done
whole=$(($(clock) - whole_start))
printf '%-12s %3d:%02d  (%s cores)\n' "total" $((whole / 60)) $((whole % 60)) "$(nproc)"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "make test: failed: ${failed[*]}"
  exit 1
fi
