# shellcheck shell=bash
# Shared by the two-PC demonstration launchers (sourced, not run).

# shellcheck source=scripts/launch_checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/launch_checks.sh"

# demo_checks RUN-NAME PROGRAM ARGS...: what both launchers check before anything is made: no
# arguments and a display; in ./run's first call they end here. Then PROGRAM must be built in
# $SUITE_BIN, which `bin` names afterwards.
demo_checks() {
  local name=$1 program=$2
  shift 2
  no_arguments "$name" "$@"
  need_display "$name"
  checks_only && exit 0
  bin=${SUITE_BIN:-}
  if [ -z "$bin" ] || [ ! -x "$bin/$program" ]; then
    refuse 1 "launch_$name.sh: start it with ./run $name ($program is not in \$SUITE_BIN)."
  fi
}

# put FILE LINE...: writes the lines to FILE only when it is missing, so what a user changed stays.
put() {
  local file=$1
  shift
  [ -e "$file" ] && return 0
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

# wait_for_programs PID...: Ctrl+C or TERM asks each program to close as its window's close would;
# returns when all have ended, with the status of the last one that failed.
wait_for_programs() {
  local pids=("$@") status=0 pid code
  # shellcheck disable=SC2064  # the pids are meant to be fixed now
  trap "kill -TERM ${pids[*]} 2>/dev/null || true" INT TERM
  for pid in "${pids[@]}"; do
    until wait "$pid"; do
      code=$?
      kill -0 "$pid" 2>/dev/null && continue  # a signal woke the wait; the program is still closing
      status=$code
      break
    done
  done
  return "$status"
}

# put_sample_files PC-FOLDER UPPER-LETTER PROGRAM HINT: the folders of one PC (C: with its Windows
# folder, A:, the data folder) and the sample files both demonstrations give it; HINT is the second
# line of C:\Documents\readme.txt.
put_sample_files() {
  local pc=$1 upper=$2 program=$3 hint=$4
  mkdir -p "$pc/c/WINDOWS/SYSTEM" "$pc/c/WINDOWS/TEMP" "$pc/a" "$pc/data"
  put "$pc/c/Documents/readme.txt" "This is drive C: of PC $upper." "$hint"
  put "$pc/c/Documents/Letters/to-the-other-pc.txt" "Dear other PC," "greetings from PC $upper."
  put "$pc/c/Projects/budget.csv" "item,amount" "cable,12" "coffee,3"
  put "$pc/c/Projects/plan.txt" "1. Connect the cable." "2. Start $program on both PCs." "3. Copy."
  put "$pc/a/floppy-notes.txt" "Drive A: of PC $upper, a removable disk."
}
