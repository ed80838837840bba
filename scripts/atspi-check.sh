#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Asks the window what a screen reader would hear: the wizard runs as
# xedo-demo under a virtual X server, on a session bus and an accessibility
# bus (AT-SPI) of its own, and the names AT-SPI gives its buttons are read
# back, in each language. A button's name is its caption without the arrow
# drawn beside it and without the "&" of its accelerator letter.
#
#   scripts/atspi-check.sh
#
# Exits non-zero when a name is not the expected one or cannot be read.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
# The build of the "default" preset (build/), shared with the tests.
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target xedo-demo xedo-sim >/dev/null

. scripts/lib/xvfb.sh
Work=$(mktemp -d)
trap 'XvfbStop; rm -rf "$Work"' EXIT
Demo=$PWD/build/demo/xedo-demo

# What a screen reader asks: the names of the window's push buttons (with
# Debian's Python, which has the AT-SPI module).
cat > "$Work/names.py" <<'EOF_PY'
import sys, time
import pyatspi

Pid = int(sys.argv[1])
Deadline = time.monotonic() + 60
while time.monotonic() < Deadline:
    for App in pyatspi.Registry.getDesktop(0):
        try:
            if App is None or App.get_process_id() != Pid:
                continue
            Buttons = pyatspi.findAllDescendants(App, lambda A: A.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        except Exception:
            continue
        Names = sorted(B.name for B in Buttons if B.name)
        if Names:
            print("|".join(Names))
            sys.exit(0)
    time.sleep(0.2)
sys.exit("the window's buttons did not appear on the accessibility bus")
EOF_PY

# Per language: the button names, sorted, as the reader should hear them.
cat > "$Work/ask.sh" <<EOF_SH
#!/usr/bin/env bash
set -euo pipefail
/usr/libexec/at-spi-bus-launcher --launch-immediately &
Launcher=\$!
trap 'kill \$Launcher 2>/dev/null || true' EXIT
Status=0
for Case in "0 Exit|Next" "1 Einde|Verder" "2 Schliessen|Weiter"; do
  Lang=\${Case%% *} Want=\${Case#* }
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$Demo" --sim-arg --quiet --lang \$Lang >"$Work/demo\$Lang.log" 2>&1 &
  Pid=\$!
  Got=\$(/usr/bin/python3 "$Work/names.py" \$Pid) || Got="(none)"
  kill \$Pid 2>/dev/null || true
  wait \$Pid 2>/dev/null || true
  if [ "\$Got" = "\$Want" ]; then
    echo "language \$Lang: the buttons are read as \$Got"
  else
    echo "language \$Lang: the buttons are read as \$Got, not \$Want" >&2
    Status=1
  fi
done
exit \$Status
EOF_SH
chmod +x "$Work/ask.sh"
XvfbStart "$Work" || exit 1
dbus-run-session -- "$Work/ask.sh" 2> >(grep -v XDG_RUNTIME_DIR >&2)
