#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Makes the pictures of the wizard's pages in docs/, each in the three
# languages (docs/wizard-PAGE-nl.png, -de.png; English without a suffix but
# for the first page, wizard-language-en.png): the first page, the connection
# prompt, connecting, the progress bar part way (with the server found, the
# percentage and the time left under it), success and "server not found".
# The wizard runs as xedo-demo against the simulated server xedo-sim (paced
# as a 9600 baud line, so that the time left is an update's) under a
# virtual X server; each picture is the window alone (365x237), optimised
# with optipng.
#
# With --web: the web page's pages instead, each in the three languages
# (docs/web-PAGE-LANG.png), from the site (scripts/web.sh) in headless
# Chromium against xedo-sim through the browser tests' rig
# (tests/web/screenshots.py).
#
# With --station: the update station's window with 8 ports in every state,
# in the three languages (docs/station-LANG.png), and the same station asked
# to stop (docs/station-stopping-LANG.png), from xedo-station-pictures
# against xedo-sim under a virtual X server (1280x800 each).
#
#   scripts/screenshots.sh [--web | --station] [OUT_DIR]     (default docs)
set -euo pipefail
cd "$(dirname "$0")/.."

Web=0
Station=0
if [ "${1:-}" = "--web" ]; then
  Web=1
  shift
elif [ "${1:-}" = "--station" ]; then
  Station=1
  shift
fi
Out=${1:-docs}
scripts/deps.sh

# Optimises the pictures given and lists them with their sizes.
Optimise() {
  optipng -quiet -o2 -strip all "$@"
  local Picture
  for Picture in "$@"; do
    printf '%-32s %6d bytes\n' "$Picture" "$(stat -c %s "$Picture")"
  done
}

if [ "$Web" -eq 1 ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(nproc)" --target xedo-sim xedo-memcheck xedo-update xedo_modemlines >/dev/null
  scripts/web.sh >/dev/null
  mkdir -p "$Out"
  rm -f "$Out"/web-*-en.png "$Out"/web-*-nl.png "$Out"/web-*-de.png
  /usr/bin/python3 tests/web/screenshots.py "$Out" >/dev/null
  Optimise "$Out"/web-*-en.png "$Out"/web-*-nl.png "$Out"/web-*-de.png
  exit 0
fi
if [ "$Station" -eq 1 ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j6 --target xedo-station-pictures xedo-sim >/dev/null
  . scripts/lib/xvfb.sh
  Work=$(mktemp -d)
  trap 'XvfbStop; rm -rf "$Work"' EXIT
  XvfbStart "$Work" 1600x1000x24 || exit 1
  mkdir -p "$Out"
  rm -f "$Out"/station-*.png
  build/tests/xedo-station-pictures "$Out" >/dev/null 2> >(grep -v XDG_RUNTIME_DIR >&2)
  Optimise "$Out"/station-*.png
  exit 0
fi
# The build of the "default" preset (build/), shared with the tests.
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target xedo-demo xedo-sim >/dev/null

. scripts/lib/xvfb.sh
Work=$(mktemp -d)
trap 'XvfbStop; rm -rf "$Work"' EXIT
Demo=$PWD/build/demo/xedo-demo

# One virtual X server for every run (it stays up between them).
cat > "$Work/shoot.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
# These quit on the first page, before any update: not a success (exit 1).
for Lang in 0 1 2; do
  "$Demo" --sim-arg --quiet --lang \$Lang --screenshots "$Work/lang\$Lang" --quit-on language >"$Work/lang\$Lang.log" || true
done
# The three languages' updates at once: each has its own server and window.
for Lang in 0 1 2; do
  "$Demo" --sim-arg --quiet --pace --auto --lang \$Lang --screenshots "$Work/update\$Lang" >"$Work/update\$Lang.log" &
  # A server that never answers: auto mode closes the window on "not found".
  "$Demo" --sim-arg --quiet --auto --lang \$Lang --sim-arg --fault --sim-arg silence@any \
    --screenshots "$Work/silent\$Lang" >"$Work/silent\$Lang.log" &
done
# The silent servers' runs end without success by design: only the updates
# must succeed.
for Job in \$(jobs -p); do
  wait "\$Job" || true
done
Failed=0
for Lang in 0 1 2; do
  grep -q "the update succeeded" "$Work/update\$Lang.log" || Failed=1
done
exit \$Failed
EOF
chmod +x "$Work/shoot.sh"
XvfbStart "$Work" || exit 1
"$Work/shoot.sh" 2> >(grep -v XDG_RUNTIME_DIR >&2) || {
  echo "screenshots.sh: a demo run failed; its output:" >&2
  tail -n 20 "$Work"/*.log >&2
  exit 1
}

# Picks the one picture of page $2 from run folder $1 into docs/$3.
Take() {
  local Found
  Found=$(find "$Work/$1" -name "[0-9][0-9]-$2.png" | sort | head -n1)
  if [ -z "$Found" ]; then
    echo "screenshots.sh: no picture of page $2 in run $1; its output:" >&2
    cat "$Work/$1.log" >&2
    exit 1
  fi
  cp "$Found" "$Out/$3"
}

mkdir -p "$Out"
rm -f "$Out"/wizard-*.png
# The English pictures of the update's pages keep their names of old (the
# README shows them); the other languages' have theirs beside them.
Langs=(en nl de)
for Lang in 0 1 2; do
  Code=${Langs[$Lang]}
  Suffix=-$Code
  [ "$Lang" -eq 0 ] && Suffix=
  Take lang$Lang language wizard-language-$Code.png
  Take update$Lang connect-prompt wizard-connect-prompt$Suffix.png
  Take update$Lang connecting wizard-connecting$Suffix.png
  Take update$Lang programming-part-way wizard-programming$Suffix.png
  Take update$Lang success wizard-success$Suffix.png
  Take silent$Lang not-found wizard-not-found$Suffix.png
done

Optimise "$Out"/wizard-*.png
