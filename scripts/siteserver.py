#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""Serves the web site on http://localhost:PORT: a secure context, as Web Serial requires.

    siteserver.py FOLDER PORT      (PORT 0: a free one; the address is printed)

The types the page needs (.wasm as application/wasm, .js as JavaScript) and
no caching, so that a rebuilt site is what the browser gets. scripts/web.sh
--serve runs it; the browser tests (tests/web/xedoweb.py) serve the site with
it in their own process.
"""

import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json", ".svg": "image/svg+xml"}

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


class QuietHandler(Handler):
    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def Serve(folder, port=0, host="localhost", quiet=False):
    """A server for folder on host:port, not yet serving (serve_forever); its address() gives the URL."""
    server = Server((host, port), functools.partial(QuietHandler if quiet else Handler, directory=str(folder)))
    server.address = lambda: f"http://localhost:{server.server_address[1]}/"
    return server


def main(argv):
    if len(argv) != 3 or not argv[2].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    server = Serve(argv[1], int(argv[2]))
    print(server.address(), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
