# Shared by the two-PC demonstration launchers (sourced, not run).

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
