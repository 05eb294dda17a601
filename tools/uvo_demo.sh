#!/usr/bin/env bash
# The suite's main demonstration: Uvo downloading from the audiometer simulator. Starts the
# simulator (good dump, demonstration pace), maps COM1 to it for this run only, starts Uvo and
# stops the simulator when Uvo ends. Without a display the same download runs offscreen through
# uvo-demo-driver, which saves the record and the chart pages and prints their paths.
# Expects SUITE_BIN (set by ./run): the folder of the built programs.
set -euo pipefail
bin=${SUITE_BIN:?run this through ./run}

output=$(mktemp)
"$bin/audiometer-sim" --pace demo --port COM1 >"$output" &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true; rm -f "$output"' EXIT

mapping=""
for _ in $(seq 200); do
  mapping=$(grep -m1 '^SUITE_COM1=' "$output" || true)
  [ -n "$mapping" ] && break
  kill -0 "$simulator" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$mapping" ]; then
  echo "The audiometer simulator did not start:" >&2
  cat "$output" >&2
  exit 1
fi
export "${mapping?}"
echo "Audiometer simulator on ${mapping#*=}, mapped to COM1 for this run."

if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  echo "No display: downloading offscreen instead of opening the window."
  "$bin/uvo-demo-driver" "$@"
else
  echo "On the Case History page choose COM1 and press \"Download Test Result\"."
  "$bin/Uvo" "$@"
fi
