#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Checks of the Debian package korvanelle-update, one per call, as the test
# suite runs them (label "package", after scripts/package.sh):
#
#   check-package.sh CHECK DEB HAS_CLI BUILD_DIR
#
#   desktop       the menu entries (the wizard's, the station's) pass
#                 desktop-file-validate
#   metainfo      the AppStream metadata passes appstreamcli validate --no-net
#   lintian       lintian reports no error (and no warning) on the package
#   notices       every program and library in the package has a Files
#                 paragraph of its own in the package's copyright file (what
#                 it holds, under which licences), and the vendor's licence
#                 there is LICENSES/LicenseRef-Korvanelle.txt word for word
#   spdx          the source's SPDX document beside the package
#                 (korvanelle-update-VERSION.spdx) is a valid one of this tree:
#                 every file, its checksum, copyright and licence
#   payload       the package holds every file it should, with sane owners and
#                 modes, and its control fields are computed as they should be
#   run           unpacked into a scratch root (dpkg -x), the programs start
#                 from there: xedo-update --info, xedo-station --check, and
#                 the wizard and the station under Xvfb, as their menu entries
#                 start them, until their windows show their titles
#   reproducible  cpack once more from the same build gives the same bytes
#                 as the package under test (scripts/package.sh --twice
#                 compares builds made from scratch in two folders)
#
# HAS_CLI is 1 when the build has the command-line program xedo-update, which
# the package must then hold. Exit 77 (skipped) when there is no package yet.
set -euo pipefail

Check=${1:?check name}
Deb=${2:?package file}
HasCli=${3:?1 or 0}
BuildDir=${4:?build folder}
AppId=nl.korvanelle.progxedo
StationId=nl.korvanelle.xedostation
Title="Update Korvanelle server v1.1.3a"

Fail() { echo "FAIL: $*" >&2; exit 1; }
Top=$(cd "$(dirname "$0")/.." && pwd)
. "$Top/scripts/lib/xvfb.sh"

if [ ! -f "$Deb" ]; then
  echo "No package at $Deb: run scripts/package.sh first." >&2
  exit 77
fi
# A package older than the wizard it should hold was made from another build.
if [ "$BuildDir/progXEDO" -nt "$Deb" ]; then
  Fail "$Deb is older than $BuildDir/progXEDO: run scripts/package.sh again"
fi

Scratch=$(mktemp -d)
trap 'rm -rf "$Scratch"' EXIT

Need() {
  command -v "$1" >/dev/null || Fail "$1 is not installed (scripts/deps.sh installs it)"
}

# The files every package holds, and the command-line program's when built.
Expected() {
  echo ./usr/bin/progXEDO
  echo ./usr/share/man/man1/progXEDO.1.gz
  echo ./usr/share/applications/$AppId.desktop
  echo ./usr/share/metainfo/$AppId.metainfo.xml
  echo ./usr/share/icons/hicolor/scalable/apps/$AppId.svg
  for Size in 16 22 24 32 48 64 128 256; do
    echo ./usr/share/icons/hicolor/${Size}x${Size}/apps/$AppId.png
  done
  echo ./usr/share/doc/korvanelle-update/copyright
  echo ./usr/share/doc/korvanelle-update/changelog.gz
  if [ "$HasCli" = 1 ]; then
    echo ./usr/bin/xedo-update
    echo ./usr/share/man/man1/xedo-update.1.gz
    echo ./usr/bin/xedo-station
    echo ./usr/share/man/man1/xedo-station.1.gz
    echo ./usr/share/applications/$StationId.desktop
    echo ./usr/share/mime/packages/$StationId.xml
  fi
}

case "$Check" in
desktop)
  Need desktop-file-validate
  dpkg-deb -x "$Deb" "$Scratch"
  Entries=("$AppId")
  [ "$HasCli" = 0 ] || Entries+=("$StationId")
  for Id in "${Entries[@]}"; do
    Entry="$Scratch/usr/share/applications/$Id.desktop"
    [ -f "$Entry" ] || Fail "no menu entry $Id.desktop in the package"
    Out=$(desktop-file-validate "$Entry" 2>&1) || Fail "desktop-file-validate $Id: $Out"
    [ -z "$Out" ] || echo "$Out"
    # Names and comments in the three languages, an icon that the package
    # holds, and a command that the package holds.
    for Key in 'Name' 'Name\[nl\]' 'Name\[de\]' 'Comment' 'Comment\[nl\]' 'Comment\[de\]'; do
      grep -q "^$Key=." "$Entry" || Fail "the menu entry $Id has no ${Key//\\/}"
    done
    Exec=$(sed -n 's/^Exec=//p' "$Entry")
    [ -x "$Scratch/usr/bin/${Exec%% *}" ] || Fail "$Id: Exec=$Exec: not a program of the package"
    Icon=$(sed -n 's/^Icon=//p' "$Entry")
    [ -f "$Scratch/usr/share/icons/hicolor/scalable/apps/$Icon.svg" ] || Fail "$Id: Icon=$Icon: not an icon of the package"
  done
  if [ "$HasCli" = 1 ]; then
    # The station's files open in it: the type its entry takes is the one
    # the package's MIME file gives *.station.
    Mime=$(sed -n 's/^MimeType=//p' "$Scratch/usr/share/applications/$StationId.desktop")
    Type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$Scratch/usr/share/mime/packages/$StationId.xml")
    [ "$Mime" = "$Type;" ] || Fail "the station's entry takes \"$Mime\", the MIME file names \"$Type\""
    grep -q '<glob pattern="\*.station"/>' "$Scratch/usr/share/mime/packages/$StationId.xml" ||
      Fail "the MIME file does not name *.station"
  fi
  echo "menu entries valid: ${Entries[*]}"
  ;;

metainfo)
  Need appstreamcli
  dpkg-deb -x "$Deb" "$Scratch"
  Meta="$Scratch/usr/share/metainfo/$AppId.metainfo.xml"
  [ -f "$Meta" ] || Fail "no AppStream metadata in the package"
  appstreamcli validate --no-net --no-color "$Meta" || Fail "appstreamcli validate"
  grep -q '<release version="1.1.3"' "$Meta" || Fail "the metadata has no release 1.1.3"
  grep -q "<launchable type=\"desktop-id\">$AppId.desktop</launchable>" "$Meta" || Fail "the metadata does not launch the menu entry"
  if [ "$HasCli" = 1 ]; then
    grep -q '<binary>xedo-update</binary>' "$Meta" || Fail "the metadata does not name xedo-update"
    grep -q '<binary>xedo-station</binary>' "$Meta" || Fail "the metadata does not name xedo-station"
  fi
  ;;

lintian)
  Need lintian
  # Errors and warnings fail the check; what lintian only suggests is shown.
  Out=$(lintian --tag-display-limit 0 --display-info "$Deb" 2>&1 | grep -v "^running with root privileges") || true
  [ -z "$Out" ] || echo "$Out"
  if echo "$Out" | grep -E '^(E|W): '; then
    Fail "lintian reports the errors or warnings above"
  fi
  echo "lintian: no error, no warning"
  ;;

notices)
  dpkg-deb -x "$Deb" "$Scratch/root"
  Copyright="$Scratch/root/usr/share/doc/korvanelle-update/copyright"
  [ -f "$Copyright" ] || Fail "no copyright file in the package"
  python3 "$Top/scripts/notices.py" check-deb "$Scratch/root" "$Copyright" ||
    Fail "a program or library of the package has no Files paragraph of its own (above)"
  # The text of the License paragraph that gives LicenseRef-Korvanelle, its
  # words against the licence's own file.
  Words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
  Given=$(awk '/^License: LicenseRef-Korvanelle$/ { on = 1; next }
               on && /^ / { sub(/^ /, ""); print; next }
               { on = 0 }' "$Copyright" | Words)
  [ -n "$Given" ] || Fail "the copyright file gives no text of LicenseRef-Korvanelle"
  [ "$Given" = "$(Words <"$Top/LICENSES/LicenseRef-Korvanelle.txt")" ] ||
    Fail "the copyright file's LicenseRef-Korvanelle differs from LICENSES/LicenseRef-Korvanelle.txt: $Given"
  echo "notices: the vendor's licence as LICENSES/ gives it"
  ;;

spdx)
  Spdx="$BuildDir/$(dpkg-deb -f "$Deb" Package)-$(dpkg-deb -f "$Deb" Version).spdx"
  [ -f "$Spdx" ] || Fail "no $Spdx beside the package: run scripts/package.sh again"
  python3 "$Top/scripts/notices.py" check-spdx "$Top" "$Spdx" || Fail "$Spdx is not a valid SPDX document of the tree (above)"
  ;;

payload)
  dpkg-deb -c "$Deb" > "$Scratch/contents"
  awk '{ print $6 }' "$Scratch/contents" | sed 's|/$||' | sort > "$Scratch/files"
  Missing=$(Expected | sort | comm -23 - "$Scratch/files")
  [ -z "$Missing" ] || Fail "the package lacks: $Missing"
  if [ "$HasCli" = 0 ] && grep -Eq 'xedo-(update|station)' "$Scratch/files"; then
    Fail "the package holds xedo-update or xedo-station although the build has none"
  fi
  # Everything belongs to root; programs are 0755, other files 0644,
  # folders 0755.
  awk '$2 != "root/root" { print "owner " $2 ": " $6 }
       $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "folder mode " $1 ": " $6 }
       $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "program mode " $1 ": " $6 }
       $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "file mode " $1 ": " $6 }' \
    "$Scratch/contents" > "$Scratch/bad"
  [ ! -s "$Scratch/bad" ] || Fail "$(cat "$Scratch/bad")"
  # The control fields: name, version, computed dependencies on Qt, the
  # font as a recommendation.
  Version=$(dpkg-deb -f "$Deb" Version)
  [ "$(dpkg-deb -f "$Deb" Package)" = korvanelle-update ] || Fail "package name"
  case "$(basename "$Deb")" in korvanelle-update_"$Version"_*.deb) ;; *) Fail "file name against version $Version" ;; esac
  Depends=$(dpkg-deb -f "$Deb" Depends)
  Libs=(libqt6widgets6 libqt6serialport6 libc6 'libstdc\+\+6')
  # xedo-update checks release files' signatures with libsodium.
  [ "$HasCli" = 0 ] || Libs+=(libsodium23)
  for Lib in "${Libs[@]}"; do
    echo "$Depends" | grep -Eq "(^|, )$Lib( |,|$)" || Fail "Depends lacks $Lib: $Depends"
  done
  echo "$(dpkg-deb -f "$Deb" Recommends)" | grep -q fonts-liberation || Fail "fonts-liberation is not recommended"
  # The gzip files carry no time stamp or name (gzip -n): bytes 4..7 are 0.
  dpkg-deb -x "$Deb" "$Scratch/root"
  for Gz in $(cd "$Scratch/root" && find . -name '*.gz'); do
    [ "$(od -An -tx1 -j4 -N4 "$Scratch/root/$Gz" | tr -d ' \n')" = 00000000 ] || Fail "$Gz has a time stamp"
    [ $(( $(od -An -tu1 -j3 -N1 "$Scratch/root/$Gz") & 8 )) -eq 0 ] || Fail "$Gz has a file name inside"
  done
  # The bitmaps are the sizes they claim.
  for Size in 16 22 24 32 48 64 128 256; do
    Png="$Scratch/root/usr/share/icons/hicolor/${Size}x${Size}/apps/$AppId.png"
    Dims=$(od -An -tu1 -j16 -N8 "$Png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$Dims" = "${Size}x${Size}" ] || Fail "$Png is $Dims"
  done
  echo "payload: $(wc -l < "$Scratch/files") entries, all expected files present"
  ;;

run)
  Need xvfb-run
  Need xdotool
  dpkg-deb -x "$Deb" "$Scratch/root"
  Root="$Scratch/root"
  if [ "$HasCli" = 1 ]; then
    Info=$("$Root/usr/bin/xedo-update" --info 2>&1) || Fail "xedo-update --info: $Info"
    echo "$Info" | grep -q '1\.1\.3' || Fail "xedo-update --info names no release 1.1.3: $Info"
    Help=$("$Root/usr/bin/xedo-update" --help 2>&1) || Fail "xedo-update --help: $Help"
    echo "$Help" | grep -q -- --list || Fail "xedo-update --help names no --list: $Help"
    Status=0
    "$Root/usr/bin/xedo-update" --no-such-option >/dev/null 2>&1 || Status=$?
    [ "$Status" -eq 64 ] || Fail "xedo-update --no-such-option ended with $Status, not 64 (usage error)"
    echo "xedo-update --info, --help and a usage error: ok"
    # The station: its help, its check of a station file (a port that is not
    # there is no reason not to start), a bad file refused.
    Help=$("$Root/usr/bin/xedo-station" --help 2>&1) || Fail "xedo-station --help: $Help"
    echo "$Help" | grep -q -- --check || Fail "xedo-station --help names no --check: $Help"
    printf '[station]\nname = Package check\n[ports]\nA1 = %s/no-such-port\n' "$Scratch" > "$Scratch/check.station"
    Check=$("$Root/usr/bin/xedo-station" --check "$Scratch/check.station" 2>&1) || Fail "xedo-station --check: $Check"
    echo "$Check" | grep -q 'station Package check, 1 ports' || Fail "xedo-station --check says: $Check"
    printf '[station]\nname = x\nports\n' > "$Scratch/bad.station"
    Status=0
    "$Root/usr/bin/xedo-station" --check "$Scratch/bad.station" >/dev/null 2>&1 || Status=$?
    [ "$Status" -eq 64 ] || Fail "xedo-station --check of a bad station file ended with $Status, not 64"
    echo "xedo-station --help, --check and a bad station file: ok"
  fi
  # The wizard, as the menu entry starts it, under a virtual X server: it
  # must show its window with its title. It lists the serial ports at
  # start-up but opens none before Next has been pressed twice. So must the
  # station, given the check's station file (its one port is not there).
  Shows() {
    local Entry=$1 Arg=$2 Want=$3 Exec Out
    Exec=$(sed -n 's/^Exec=//p' "$Root/usr/share/applications/$Entry.desktop")
    Exec=${Exec/\%f/$Arg}
    cat > "$Scratch/show.sh" <<SHOW
#!/usr/bin/env bash
set -u
PATH="$Root/usr/bin:\$PATH" XEDO_NO_HISTORY=1 $Exec &
Pid=\$!
Found=\$(timeout 20 xdotool search --sync --name "^$Want\\\$" | head -n1)
Alive=0; kill -0 \$Pid 2>/dev/null && Alive=1
Name=""; [ -n "\$Found" ] && Name=\$(xdotool getwindowname "\$Found")
kill \$Pid 2>/dev/null; wait \$Pid 2>/dev/null
echo "window=\$Found alive=\$Alive name=\$Name"
[ -n "\$Found" ] && [ "\$Alive" = 1 ]
SHOW
    chmod +x "$Scratch/show.sh"
    Out=$(timeout 60 xvfb-run -a -s "$XvfbArgs" "$Scratch/show.sh" 2>&1) || Fail "$Entry did not show its window: $Out"
    echo "$Out" | grep -q "name=$Want\$" || Fail "the window's title is not \"$Want\": $Out"
    echo "$Entry: $Out"
  }
  Shows "$AppId" "" "$Title"
  [ "$HasCli" = 0 ] || Shows "$StationId" "$Scratch/check.station" "Update station: Package check"
  ;;

reproducible)
  Need cpack
  # The date the package was made with (SOURCE_DATE_EPOCH): the time stamp
  # of its first member, in the ar header's mtime field (bytes 24..35).
  SOURCE_DATE_EPOCH=$(head -c 36 "$Deb" | tail -c 12 | tr -d ' ')
  case "$SOURCE_DATE_EPOCH" in ''|*[!0-9]*) Fail "$Deb has no readable time stamp" ;; esac
  export SOURCE_DATE_EPOCH
  cpack --config "$BuildDir/CPackConfig.cmake" -B "$Scratch/again" >"$Scratch/log" 2>&1 ||
    Fail "cpack: $(cat "$Scratch/log")"
  Again="$Scratch/again/$(basename "$Deb")"
  if ! cmp "$Again" "$Deb"; then
    # Show where they differ, as far as the listings tell.
    dpkg-deb -c "$Deb" > "$Scratch/before"
    dpkg-deb -c "$Again" > "$Scratch/after"
    diff "$Scratch/before" "$Scratch/after" | head -n 20 >&2 || true
    Fail "packing the same build again gives other bytes than $Deb (was the build changed after packing?)"
  fi
  echo "reproducible: packed again, identical ($(sha256sum < "$Deb" | cut -c1-16)...)"
  ;;

*)
  Fail "unknown check $Check"
  ;;
esac
