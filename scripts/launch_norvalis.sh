#!/usr/bin/env bash
# ./run norvalis: two Norvalis programs, PC A (left half of the screen) and PC B (right half), each
# on a machine of its own under the demo folder ($XDG_DATA_HOME or ~/.local/share, then
# norsuite/norvalis-demo), joined by one network cable. The folder is made when missing; what a user
# changed in it is kept. Waits for both programs; Ctrl+C closes them as "Exit" would.
set -euo pipefail
# shellcheck source=scripts/launch_checks.sh
. "$(dirname "$0")/launch_checks.sh"
no_arguments norvalis "$@"
need_display norvalis
checks_only && exit 0

bin=${SUITE_BIN:-}
if [ -z "$bin" ] || [ ! -x "$bin/Norvalis" ]; then
  refuse 1 "launch_norvalis.sh: start it with ./run norvalis (Norvalis is not in \$SUITE_BIN)."
fi

demo=${XDG_DATA_HOME:-$HOME/.local/share}/norsuite/norvalis-demo
# The cable's rendezvous: short, private, and apart from any other pair of Norvalis programs.
cable=${XDG_RUNTIME_DIR:-/tmp}/norsuite-$(id -u)/norvalis-demo-cable

# shellcheck source=scripts/demo_common.sh
. "$(dirname "$0")/demo_common.sh"

# One PC: C: with sample folders and files, the Windows folder, and A: as a removable disk.
make_pc() {
  local letter=$1 pc=$demo/pc-$1 upper
  upper=$(tr '[:lower:]' '[:upper:]' <<<"$letter")
  mkdir -p "$pc/c/WINDOWS/SYSTEM" "$pc/c/WINDOWS/TEMP" "$pc/a" "$pc/data"
  put "$pc/machine.ini" \
    "; PC $upper of the Norvalis demonstration: paths are taken from this file's folder." \
    "[machine]" "name=NORVALIS-$upper" \
    "[drives]" "C=c" "A=a" \
    "[drive_types]" "A=removable" \
    "[data]" "folder=data"
  put "$pc/c/Documents/readme.txt" "This is drive C: of PC $upper." \
    "Select files here and press --> to send them to the other PC."
  put "$pc/c/Documents/Letters/to-the-other-pc.txt" "Dear other PC," "greetings from PC $upper."
  put "$pc/c/Projects/budget.csv" "item,amount" "cable,12" "coffee,3"
  put "$pc/c/Projects/plan.txt" "1. Connect the cable." "2. Start Norvalis on both PCs." "3. Copy."
  put "$pc/a/floppy-notes.txt" "Drive A: of PC $upper, a removable disk."
}

make_pc a
put "$demo/pc-a/c/Pictures/holiday-list.txt" "Beach, mountains, the lake."
make_pc b
put "$demo/pc-b/c/Music/playlist.txt" "Track 1" "Track 2" "Track 3"

echo "Norvalis: PC A (left) and PC B (right) on one cable; their drives are under $demo"
NORVALIS_CABLE=$cable SUITE_MACHINE=$demo/pc-a/machine.ini "$bin/Norvalis" --place left &
pid_a=$!
NORVALIS_CABLE=$cable SUITE_MACHINE=$demo/pc-b/machine.ini "$bin/Norvalis" --place right &
pid_b=$!

wait_for_programs "$pid_a" "$pid_b"
