#!/usr/bin/env bash
# Starts velmor again and again and counts the starts that crash. Not part of
# `make test` (it takes a while); run it after start-up changes:
#   xvfb-run -a tests/e2e/start-loop.sh build/bin/velmor 200
# Each start gets fresh data folders, runs until its setup step has logged the
# shared-memory folder and a little longer (the web engine's threads are busiest
# then), and is ended with SIGTERM. A start that dies on its own before that, by
# a signal or with a non-zero code, is a crash; its stderr tail is printed.
set -u
velmor=${1:?usage: start-loop.sh <velmor> [count]}
count=${2:-200}
settle=${SETTLE_SECONDS:-2}
[ -n "${DISPLAY:-}" ] || { echo "start-loop: no DISPLAY (run it under xvfb-run -a)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-start-loop.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"

crashes=0
for ((i = 1; i <= count; i++)); do
  data="$work/data-$i"
  log="$data/com.velmor.app/logs/desktop_IPC.jsonl"
  env -u VELMOR_SHM_DIR -u VELMOR_ENGINE_MODE HOME="$work/home" XDG_DATA_HOME="$data" \
    XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" \
    "$velmor" >/dev/null 2>"$work/stderr" &
  pid=$!
  up=0
  for ((t = 0; t < 300; t++)); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if [ -f "$log" ] && grep -q '"shm.directory.ready"' "$log"; then up=1; break; fi
    sleep 0.1
  done
  [ "$up" = 1 ] && sleep "$settle"
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    [ "$up" = 1 ] && [ "$status" = 143 ] && { rm -rf "$data"; continue; }
  else
    wait "$pid"
    status=$?
  fi
  crashes=$((crashes + 1))
  echo "start $i: crashed or failed (status $status, up $up)" >&2
  tail -n 5 "$work/stderr" >&2
  rm -rf "$data"
done
echo "start-loop: $count starts, $crashes crashed"
[ "$crashes" = 0 ]
