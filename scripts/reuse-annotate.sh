#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Gives the project's header to every file of the tree that says nothing of
# its copyright and licence: the two lines above, in the file's own comment
# syntax (after a #! line, after an XML declaration), then runs reuse lint.
# Files that cannot carry a header (pictures, test data, JSON, the firmware
# release, files that tests or tools read byte for byte) belong in
# .reuse/dep5 instead: add them there first, and this leaves them alone.
#
#   scripts/reuse-annotate.sh            every file reuse lint finds without
#                                        copyright or licence
#   scripts/reuse-annotate.sh FILE...    those files
#
# Each file goes through
#
#   reuse annotate --template korvanelle --copyright Korvanelle --year 2026 \
#     --license LicenseRef-Korvanelle [--style STYLE] FILE
#
# (the template, .reuse/templates/korvanelle.jinja2, puts the two lines
# together), with the style named below where reuse cannot tell it from the
# file's name; a manual page gets the two lines as roff comments.
set -euo pipefail
cd "$(dirname "$0")/.."

Fail() { echo "reuse-annotate.sh: $*" >&2; exit 1; }
command -v reuse >/dev/null || Fail "reuse is not installed (scripts/deps.sh installs it)"
Year=2026
Holder=Korvanelle
Licence=LicenseRef-Korvanelle

if [ $# -gt 0 ]; then
  Files=("$@")
else
  # The files reuse lint lists as lacking copyright, licence or both.
  mapfile -t Files < <(reuse lint | awk '/^# MISSING COPYRIGHT AND LICENSING INFORMATION/ { on = 1; next }
                                          /^# / { on = 0 }
                                          on && /^\* / { sub(/^\* /, ""); print }')
fi
[ ${#Files[@]} -gt 0 ] || { echo "reuse-annotate.sh: every file says its copyright and licence"; exit 0; }

# The comment style of a file whose name does not tell reuse: "" lets reuse
# choose, "man" is a manual page.
Style() { # FILE
  case "$1" in
    *.[1-9]) echo man ;;
    *.nsi | *.nsh | *.desktop | *.components | .ci/* | */.gitattributes | .gitattributes) echo python ;;
    *.rc.in | *.rc) echo c ;;
    *.xml.in | *.manifest.in | *.manifest) echo html ;;
    *)
      if [ "$(head -c 2 "$1")" = '#!' ]; then echo python; else echo; fi ;;
  esac
}

# The files by style, each group in one call of reuse annotate.
Auto=() Python=() C=() Html=()
Annotate=(reuse annotate --template korvanelle --copyright "$Holder" --year "$Year" --license "$Licence")
for F in "${Files[@]}"; do
  [ -f "$F" ] || Fail "no file $F"
  case "$(Style "$F")" in
    man)
      # roff comments at the top (after a preprocessor line '\" if any).
      # REUSE-IgnoreStart
      Header=".\\\" SPDX-FileCopyrightText: $Year $Holder
.\\\" SPDX-License-Identifier: $Licence"
      # REUSE-IgnoreEnd
      if head -n 1 "$F" | grep -q "^'\\\\\""; then
        { head -n 1 "$F"; echo "$Header"; tail -n +2 "$F"; } >"$F.new"
      else
        { echo "$Header"; cat "$F"; } >"$F.new"
      fi
      chmod --reference="$F" "$F.new"
      mv "$F.new" "$F"
      echo "Successfully changed header of $F"
      ;;
    python) Python+=("$F") ;;
    c) C+=("$F") ;;
    html) Html+=("$F") ;;
    *) Auto+=("$F") ;;
  esac
done
[ ${#Auto[@]} -eq 0 ] || "${Annotate[@]}" "${Auto[@]}"
[ ${#Python[@]} -eq 0 ] || "${Annotate[@]}" --style python "${Python[@]}"
[ ${#C[@]} -eq 0 ] || "${Annotate[@]}" --style c "${C[@]}"
[ ${#Html[@]} -eq 0 ] || "${Annotate[@]}" --style html "${Html[@]}"
reuse lint
