#!/usr/bin/env bash
# ./run orvex: two Orvex programs, PC A and PC B, joined by bridge cable 1, each on a drive map of
# its own under the demo folder ($XDG_DATA_HOME or ~/.local/share, then norsuite/orvex-demo). The
# folder is made when missing; what a user changed in it is kept. PC A's window takes the left half
# of the screen, PC B's the right. Waits for both programs; Ctrl+C closes them as their window's
# close would.
set -euo pipefail
# shellcheck source=scripts/launch_checks.sh
. "$(dirname "$0")/launch_checks.sh"
no_arguments orvex "$@"
need_display orvex
checks_only && exit 0

bin=${SUITE_BIN:-}
if [ -z "$bin" ] || [ ! -x "$bin/Orvex" ]; then
  refuse 1 "launch_orvex.sh: start it with ./run orvex (Orvex is not in \$SUITE_BIN)."
fi

demo=${XDG_DATA_HOME:-$HOME/.local/share}/norsuite/orvex-demo

# shellcheck source=scripts/demo_common.sh
. "$(dirname "$0")/demo_common.sh"

# One PC: C: with sample folders and files, the Windows folder and the program folder; A: as a
# removable folder; the machine settings that map them.
make_pc() {
  local letter=$1 pc=$demo/pc-$1 upper
  upper=$(tr '[:lower:]' '[:upper:]' <<<"$letter")
  mkdir -p "$pc/c/WINDOWS/SYSTEM" "$pc/c/WINDOWS/TEMP" "$pc/a" "$pc/data"
  put "$pc/machine.ini" \
    "; PC $upper of the Orvex demonstration: paths are taken from this file's folder." \
    "[machine]" "name=PC-$upper" \
    "[drives]" "C=c" "A=a" \
    "[drive_types]" "A=removable" \
    "[data]" "folder=data"
  put "$pc/c/Program Files/Orvex/KVRMX.ini" "[Application]" "Title=Orvex - PC $upper" "Version=1.0"
  put "$pc/c/Documents/readme.txt" "This is drive C: of PC $upper." \
    "Copy files to the other PC by dragging them into the Remote Machine window."
  put "$pc/c/Documents/Letters/to-the-other-pc.txt" "Dear other PC," "greetings from PC $upper."
  put "$pc/c/Projects/budget.csv" "item,amount" "cable,12" "coffee,3"
  put "$pc/c/Projects/plan.txt" "1. Connect the cable." "2. Start Orvex on both PCs." "3. Copy."
  put "$pc/a/floppy-notes.txt" "Drive A: of PC $upper, a removable disk."
  if [ ! -e "$pc/c/Documents/read-only.txt" ]; then
    put "$pc/c/Documents/read-only.txt" "This file is read-only."
    chmod a-w "$pc/c/Documents/read-only.txt"
  fi
}

make_pc a
put "$demo/pc-a/c/Pictures/holiday-list.txt" "Beach, mountains, the lake."
make_pc b
put "$demo/pc-b/c/Music/playlist.txt" "Track 1" "Track 2" "Track 3"

echo "Orvex: PC A (left) and PC B (right) on cable 1; their drives are under $demo"
SUITE_MACHINE=$demo/pc-a/machine.ini "$bin/Orvex" --place left &
pid_a=$!
SUITE_MACHINE=$demo/pc-b/machine.ini "$bin/Orvex" --place right &
pid_b=$!

wait_for_programs "$pid_a" "$pid_b"
