#!/usr/bin/env bash
# Runs a command on an X display of its own: a private Xvfb that picks a free display number
# itself (-displayfd), so that runs side by side never race for one, with a cookie that only this
# run knows. The server goes when the command ends, however it ends; the command's exit code is
# this script's.
# Usage: with-display.sh [-s "server arguments"] command [arguments...]
#   -s  the Xvfb arguments (default "-screen 0 1280x1024x24", as xvfb-run's)
set -uo pipefail

server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = "-s" ]; then
  server_args="${2:-}"
  shift 2 || true
fi
if [ $# -eq 0 ]; then
  echo 'usage: with-display.sh [-s "server arguments"] command [arguments...]' >&2
  exit 2
fi
for tool in Xvfb xauth mcookie; do
  command -v "$tool" >/dev/null || { echo "with-display.sh: $tool not found (make deps installs it)" >&2; exit 2; }
done

dir="$(mktemp -d "${TMPDIR:-/tmp}/velmor-display.XXXXXX")" || exit 2
xvfb=""
child=""
finish() {
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
  if [ -n "$xvfb" ]; then
    kill -TERM "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server loads every cookie of its authority file, whatever display an entry names; the
# client's file needs the display number, which only the started server knows.
cookie="$(mcookie)"
: >"$dir/server"
: >"$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/ready"
# shellcheck disable=SC2086  # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp -auth "$dir/server" $server_args 3>"$dir/ready" 2>"$dir/xvfb.log" &
xvfb=$!
number=""
read -r number <"$dir/ready"
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  echo "with-display.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
# Should this script be killed outright, the server goes too: the guard's pipe closes with it.
exec {guard}> >(read -r _; kill -TERM "$xvfb" 2>/dev/null)
export DISPLAY=":$number" XAUTHORITY="$dir/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

"$@" {guard}>&- &
child=$!
wait "$child"
code=$?
child=""
# A run that failed because its display went away says so, with what the server said.
if [ "$code" -ne 0 ] && ! kill -0 "$xvfb" 2>/dev/null; then
  echo "with-display.sh: the X server of $DISPLAY ended before the command did:" >&2
  tail -n 20 "$dir/xvfb.log" >&2
fi
exit "$code"
