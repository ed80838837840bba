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

    def done(page):
        # A picture of a page that raised an exception or wrote an error
        # to its console would show a page that is not what a person gets.
        if page.problems:
            raise X.Failure(f"the page, pictured in {lang}, reported: {page.problems}")
        page.close()

    def shot(page, name):
        path = out / f"web-{name}-{lang}.png"
        page.screenshot(path, clip_id="xedo-update")
        made.append(path)

    # Each run: the server behind the port (xedo-sim's options; None: nothing
    # at all behind it), then the pages to wait for and picture, in order.
    # The first run also shows the first page and the prompt.
    quarter = ("document.getElementById('progress').value * 4 >= document.getElementById('progress').max"
               " && document.getElementById('timeleft').textContent !== ''")
    runs = (
        (None, [("stConnecting", "connecting", None), ("stNotFound", "not-found", None)]),
        # A little slower than the simulated server's own pace: programming
        # lasts long enough to show the bar part way.
        (["--turnaround-us", "400"], [("stProgramming", "programming", quarter), ("stSuccess", "success", None)]),
        (["--fault", "wrongbyte@status,cmd=D,index=3,value=8"], [("stError", "error", None)]),
    )
    for run, (args, pages) in enumerate(runs):
        device = rig.dead_device() if args is None else rig.sim(*args, name=f"sim{run}-{lang}").path
        page = browser.page(ports=[rig.line(device, f"line{run}-{lang}").port("a")])
        if run == 0:
            shot(page, "language")
        page.click("next")
        page.wait_step("stConnectPrompt", Limit)
        if run == 0:
            shot(page, "connect-prompt")
        page.click("next")
        for step, name, more in pages:
            page.wait_step(step, Limit)
            if more:
                page.wait_for(more, Limit, f"the page {name} as pictured")
            shot(page, name)
        done(page)

    # A release file without its signature.
    page = browser.page(ports=[])
    release = next((X.Source / "firmware").glob("korvanelle-server-*.hex"))
    page.choose_files("firmware", [release])
    page.wait_for("document.getElementById('firmware-status').classList.contains('xedo-refused')", Limit,
                  "the file refused")
    shot(page, "refused")
    done(page)

    # A browser without Web Serial (one of its own: it never updated a server).
    page = rig.browser(lang=Languages[lang]).page(absent=True)
    page.wait_for("!!document.getElementById('unsupported')", Limit, "the unsupported page")
    shot(page, "unsupported")
    done(page)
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
