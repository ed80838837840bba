#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

"""What an installation under wine left behind, read for the installer's check
(packaging/windows/check-installer.sh):

  read-installed.py link FILE.lnk   the shell link's target and working
                                    folder, one a line
  read-installed.py key KEY         the values of a registry key of the
                                    prefix in WINEPREFIX, one a line as
                                    NAME<tab>VALUE (DWORDs as 0x...);
                                    nothing when the key is not there

A shell link (.lnk) is read as the format lays it out: a 76-byte header whose
flags tell which parts follow (an item list, the link info, then counted
UTF-16 strings: name, relative path, working folder, ...); the target is the
link info's local base path.
"""
import struct
import subprocess
import sys

HAS_ID_LIST = 0x1
HAS_LINK_INFO = 0x2
HAS_NAME = 0x4
HAS_RELATIVE_PATH = 0x8
HAS_WORKING_DIR = 0x10
HEADER_SIZE = 76


def read_link(data):
    """(target, working folder) of a shell link; either None when absent."""
    if len(data) < HEADER_SIZE or struct.unpack_from("<I", data, 0)[0] != HEADER_SIZE:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    at = HEADER_SIZE
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & HAS_LINK_INFO:
        info_size = struct.unpack_from("<I", data, at)[0]
        base = struct.unpack_from("<I", data, at + 16)[0]
        if base:
            end = data.index(b"\0", at + base)
            target = data[at + base:end].decode("cp1252")
        at += info_size
    # The strings that come before the working folder.
    for flag in (HAS_NAME, HAS_RELATIVE_PATH):
        if flags & flag:
            at += 2 + 2 * struct.unpack_from("<H", data, at)[0]
    work = None
    if flags & HAS_WORKING_DIR:
        count = struct.unpack_from("<H", data, at)[0]
        # (wine counts the terminating NUL in.)
        work = data[at + 2:at + 2 + 2 * count].decode("utf-16-le").rstrip("\0")
    return target, work


def read_key(key):
    """{name: value} of a registry key in the prefix; {} when it is not there."""
    done = subprocess.run(["wine", "reg", "query", key], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=600)
    if done.returncode != 0:
        return {}
    values = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("link", "key"):
        sys.exit(__doc__)
    if sys.argv[1] == "link":
        with open(sys.argv[2], "rb") as f:
            target, work = read_link(f.read())
        print(target or "")
        print(work or "")
    else:
        for name, value in read_key(sys.argv[2]).items():
            print(name + "\t" + value)


if __name__ == "__main__":
    main()
