#!/usr/bin/env bash
# Shows the engine answering a short scripted exchange of requests.
set -euo pipefail
engine="$1"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
requests=(
  '{"class":"control","cmd":"engine.status","id":"engine-1","payload":{},"type":"request"}'
  '{"class":"control","cmd":"engine.get_drivers_info","id":"engine-2","payload":{},"type":"request"}'
  '{"class":"control","cmd":"engine.open","id":"engine-3","payload":{},"type":"request"}'
  '{"class":"control","cmd":"plugin.diagnostics","id":"engine-4","payload":{},"type":"request"}'
  '{"class":"heavy","cmd":"engine.status","id":"engine-5","payload":{},"type":"request"}'
  '{"class":"control","cmd":"engine.quit","id":"engine-6","payload":{},"type":"request"}'
)
for r in "${requests[@]}"; do echo ">> $r"; done
printf '%s\n' "${requests[@]}" | VELMOR_LOG_DIR="$logs" "$engine" --json | sed 's/^/<< /'
echo "-- engine.jsonl ($(wc -l < "$logs/engine.jsonl") records), last three:"
tail -n 3 "$logs/engine.jsonl"
