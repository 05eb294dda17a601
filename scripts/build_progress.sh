#!/usr/bin/env bash
# Shows how far a build has got: reads ninja's output (through cmake --build) on standard input and
# tells on standard error "WHAT: 123 of 456 steps (27%), 2m05s". On a terminal that is one line,
# rewritten at every step and every two seconds; elsewhere a line at each tenth of the build. What
# ninja says besides its steps (warnings, errors) is passed on; "no work to do" is not. A build that
# ran to its end closes with a line of the steps and time it took.
#   cmake --build DIR 2>&1 | scripts/build_progress.sh "Building Uvo"
set -uo pipefail
what=$1
start=$SECONDS
steps=0 total=0 tenth=-1 shown=0 pending=""
terminal=0
[ -t 2 ] && terminal=1

duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%dm%02ds' $((s / 60)) $((s % 60)); else printf '%ds' "$s"; fi
}

show() {
  local percent=0 text
  text="$what: starting, $(duration $((SECONDS - start)))"
  if [ "$total" -gt 0 ]; then
    percent=$((steps * 100 / total))
    text="$what: $steps of $total steps ($percent%), $(duration $((SECONDS - start)))"
  fi
  if [ $terminal -eq 1 ]; then
    printf '\r\033[K%s' "$text" >&2
    shown=1
  elif [ "$steps" -gt 0 ] && [ $((percent / 10)) -ne $tenth ]; then
    tenth=$((percent / 10))
    printf '%s\n' "$text" >&2
  fi
}

clear_line() {
  [ $shown -eq 1 ] && printf '\r\033[K' >&2
  shown=0
}

pass_on() {
  case $1 in
    "ninja: no work to do." | "-- "*) return ;;  # nothing to say, and cmake's own re-run notes
  esac
  clear_line
  printf '%s\n' "$1" >&2
  show
}

[ $terminal -eq 1 ] && show
while :; do
  if IFS= read -r -t 2 line; then
    line=$pending$line
    pending=""
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      steps=${BASH_REMATCH[1]}
      total=${BASH_REMATCH[2]}
      show
    else
      pass_on "$line"
    fi
  elif [ $? -gt 128 ]; then
    pending+=$line  # a line not yet whole: it goes on in the next read
    [ $terminal -eq 1 ] && show
  else
    [ -n "$line$pending" ] && pass_on "$pending$line"
    break
  fi
done
clear_line
if [ "$total" -gt 0 ] && [ "$steps" -eq "$total" ]; then
  printf '%s: done, %d steps in %s.\n' "$what" "$steps" "$(duration $((SECONDS - start)))" >&2
fi
exit 0
