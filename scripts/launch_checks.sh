# shellcheck shell=bash
# What ./run and its launchers check before a program starts (sourced, not run). Each refusal is
# one line on standard error and a non-zero exit.
#
# ./run calls every launcher twice: first with SUITE_CHECK_ONLY=1, before the build, so that wrong
# arguments and a missing display are told at once; then, built, to start the programs.

# checks_only: true in ./run's first call, when the launcher ends after its checks.
checks_only() { [ -n "${SUITE_CHECK_ONLY:-}" ]; }

# refuse STATUS TEXT: tells TEXT as the one line of the refusal and exits with STATUS.
refuse() {
  echo "$2" >&2
  exit "$1"
}

# no_arguments RUN-NAME ARGS...: ./run RUN-NAME takes none.
no_arguments() {
  local name=$1
  shift
  [ $# -eq 0 ] || refuse 2 "./run $name takes no arguments (given: $*)."
}

# need_display RUN-NAME: the program shows windows, so a display must be there and answer. Skipped
# when QT_QPA_PLATFORM names a platform: whoever set it chose where the windows go. Whether the
# display answers is asked of display-check, once it is built.
need_display() {
  local name=$1 why hint
  [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  hint="Run it in a desktop session, or on a virtual display: Xvfb :1 & DISPLAY=:1 ./run $name"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    refuse 1 "./run $name shows windows, and there is no display here. $hint"
  fi
  why=$(display_problem) || refuse 1 "./run $name cannot show its windows: $why. $hint"
}

# display_problem: fails, printing why, when the display does not answer; succeeds when it does or
# when there is nothing yet to ask with.
display_problem() {
  local checker=${SUITE_BIN:-${SUITE_CHECKER_BIN:-}}/display-check
  [ -x "$checker" ] || return 0
  { "$checker" >/dev/null; } 2>&1
}

# has_display: a display is named (whether it answers is need_display's business).
has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; }
