#!/usr/bin/env bash
# ./run orvex: two Orvex programs, PC A and PC B, joined by bridge cable 1, each on a drive map of
# its own under the demo folder ($XDG_DATA_HOME or ~/.local/share, then norsuite/orvex-demo). The
# folder is made when missing; what a user changed in it is kept. PC A's window takes the left half
# of the screen, PC B's the right. Waits for both programs; Ctrl+C closes them as their window's
# close would.
set -euo pipefail
# shellcheck source=scripts/demo_common.sh
. "$(dirname "$0")/demo_common.sh"
demo_checks orvex Orvex "$@"

demo=${XDG_DATA_HOME:-$HOME/.local/share}/norsuite/orvex-demo

# One PC: C: with sample folders and files, the Windows folder and the program folder (with stand-ins
# of the installation disk's files); A: as a removable folder; the machine settings that map them.
make_pc() {
  local letter=$1 pc=$demo/pc-$1 upper file
  upper=$(tr '[:lower:]' '[:upper:]' <<<"$letter")
  put_sample_files "$pc" "$upper" Orvex "Copy files to the other PC by dragging them into the Remote Machine window."
  put "$pc/machine.ini" \
    "; PC $upper of the Orvex demonstration: paths are taken from this file's folder." \
    "[machine]" "name=PC-$upper" \
    "[drives]" "C=c" "A=a" \
    "[drive_types]" "A=removable" \
    "[data]" "folder=data"
  put "$pc/c/Program Files/Orvex/KVRMX.ini" "[Application]" "Title=Orvex - PC $upper" "Version=1.0"
  # What File > Make Disk copies onto A:: small text files standing in for the cable's installer,
  # drivers and INF files, each saying so in its first line.
  for file in setup.exe KVRMX.sys KVRMX.inf KVRMX95.sys KVRMX95.inf KVRMX20.sys KVRMX20.inf; do
    put "$pc/c/Program Files/Orvex/$file" "ORVEX DEMO STAND-IN: not the real $file." \
      "File > Make Disk copies it onto drive A: of PC $upper with the other files of the installation disk."
  done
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
