#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""Pictures of every page of the web page, in English, Nederlands and Deutsch.

    screenshots.py OUT_DIR

writes OUT_DIR/web-PAGE-LANG.png (PAGE: language, connect-prompt, connecting,
programming, success, not-found, error, unsupported, refused; LANG: en, nl,
de): the site in headless Chromium whose own language is LANG, against
xedo-sim through the tests' rig (xedoweb.py). Each picture is the wizard
with what the page shows beside it. scripts/screenshots.sh --web runs it.
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import xedoweb as X  # noqa: E402

Languages = {"en": "en-US,en", "nl": "nl-NL,nl", "de": "de-DE,de"}
Limit = 180


def Shoot(rig, lang, out):
    browser = rig.browser(lang=Languages[lang])
    made = []

    def shot(page, name):
        path = out / f"web-{name}-{lang}.png"
        page.screenshot(path, clip_id="xedo-update")
        made.append(path)

    def connect(page, prompt=False):
        page.click("next")
        page.wait_step("stConnectPrompt", Limit)
        if prompt:
            shot(page, "connect-prompt")
        page.click("next")

    # A port with nothing behind it: the first page, the prompt,
    # connecting, and "not found" with its reason.
    dead = rig.line(rig.dead_device(), f"dead-{lang}")
    page = browser.page(ports=[dead.port("a")])
    shot(page, "language")
    connect(page, prompt=True)
    page.wait_step("stConnecting", Limit)
    shot(page, "connecting")
    page.wait_step("stNotFound", Limit)
    shot(page, "not-found")
    page.close()

    # A server a little slower than the simulated one's own pace, so that
    # programming lasts long enough to show the bar part way.
    sim = rig.sim("--turnaround-us", "400", name=f"sim-{lang}")
    line = rig.line(sim.path, f"line-{lang}")
    page = browser.page(ports=[line.port("a")])
    connect(page)
    page.wait_step("stProgramming", Limit)
    page.wait_for("document.getElementById('progress').value * 4 >= document.getElementById('progress').max"
                  " && document.getElementById('timeleft').textContent !== ''", Limit, "a quarter programmed")
    shot(page, "programming")
    page.wait_step("stSuccess", Limit)
    shot(page, "success")
    page.close()

    # A server that refuses a block.
    bad = rig.sim("--fault", "wrongbyte@status,cmd=D,index=3,value=8", name=f"refusing-{lang}")
    line = rig.line(bad.path, f"refusing-{lang}")
    page = browser.page(ports=[line.port("a")])
    connect(page)
    page.wait_step("stError", Limit)
    shot(page, "error")
    page.close()

    # A release file without its signature.
    page = browser.page(ports=[])
    release = next((X.Source / "firmware").glob("korvanelle-server-*.hex"))
    page.choose_files("firmware", [release])
    page.wait_for("document.getElementById('firmware-status').classList.contains('xedo-refused')", Limit,
                  "the file refused")
    shot(page, "refused")
    page.close()

    # A browser without Web Serial (one of its own: it never updated a server).
    page = rig.browser(lang=Languages[lang]).page(absent=True)
    page.wait_for("!!document.getElementById('unsupported')", Limit, "the unsupported page")
    shot(page, "unsupported")
    page.close()
    return made


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    missing = X.Missing()
    if missing:
        print("screenshots.py: missing: " + "; ".join(missing))
        return 1
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    with X.Rig() as rig:
        for lang in Languages:
            for path in Shoot(rig, lang, out):
                print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
