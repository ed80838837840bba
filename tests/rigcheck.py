# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""What the Python rigs of the tests share (the browser's, tests/web/xedoweb.py, and the virtual machine's,
tests/vm/vmrig.py): the failure a case reports, waiting for an event, and the checks a case makes.

Nothing here waits a fixed time: WaitUntil waits for its event, with an upper bound that only fails a wait
whose event never comes.
"""

import time


class Failure(Exception):
    """What a case reports when the thing tested, a program or the rig did not do what was expected."""


def WaitUntil(test, limit, what, step=0.02):
    """Calls test until it gives something true and returns that; Failure after limit seconds."""
    end = time.monotonic() + limit
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"{what}: not within {limit} s")
        time.sleep(step)


def Check(condition, what):
    if not condition:
        raise Failure(what)


def Equal(got, want, what):
    if got != want:
        raise Failure(f"{what}: got {got!r}, expected {want!r}")


def Contains(text, part, what):
    """Failure unless part is in text; the message shows the text's end (the newest of a long output)."""
    if part not in (text or ""):
        shown = text if len(text or "") <= 3000 else "..." + text[-3000:]
        raise Failure(f"{what}: {shown!r} does not contain {part!r}")
