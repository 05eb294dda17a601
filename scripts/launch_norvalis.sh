#!/usr/bin/env bash
# ./run norvalis: two Norvalis programs, PC A (left half of the screen) and PC B (right half), each
# on a machine of its own under the demo folder ($XDG_DATA_HOME or ~/.local/share, then
# norsuite/norvalis-demo), joined by one network cable. The folder is made when missing; what a user
# changed in it is kept. Waits for both programs; Ctrl+C closes them as "Exit" would.
set -euo pipefail
# shellcheck source=scripts/demo_common.sh
. "$(dirname "$0")/demo_common.sh"
demo_checks norvalis Norvalis "$@"

demo=${XDG_DATA_HOME:-$HOME/.local/share}/norsuite/norvalis-demo
# The cable's rendezvous: short, private, and apart from any other pair of Norvalis programs.
cable=${XDG_RUNTIME_DIR:-/tmp}/norsuite-$(id -u)/norvalis-demo-cable

# One PC: C: with sample folders and files, the Windows folder, and A: as a removable disk.
make_pc() {
  local letter=$1 pc=$demo/pc-$1 upper
  upper=$(tr '[:lower:]' '[:upper:]' <<<"$letter")
  put_sample_files "$pc" "$upper" Norvalis "Select files here and press --> to send them to the other PC."
  put "$pc/machine.ini" \
    "; PC $upper of the Norvalis demonstration: paths are taken from this file's folder." \
    "[machine]" "name=NORVALIS-$upper" \
    "[drives]" "C=c" "A=a" \
    "[drive_types]" "A=removable" \
    "[data]" "folder=data"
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
