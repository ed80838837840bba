#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

"""scripts/notices.py on a made-up list of components: THIRD-PARTY.txt and
licenses/ as written (versions and source packages from dpkg, texts byte for
byte, parts of texts), the lists it refuses, and the checks that every
program and library of a folder, or of an unpacked Debian package, has its
entry. Needs dpkg and the packages of scripts/deps.sh (dpkg itself, Debian's
mingw-w64 runtime for a package built using another's source).

Usage: notices_test.py   (any Python 3; exit 0 when every case holds)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

NOTICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "notices.py")
PE = b"MZ\x90\x00" + b"\x00" * 60
ELF = b"\x7fELF\x02\x01\x01" + b"\x00" * 57
WASM = b"\x00asm\x01\x00\x00\x00"

LIST = """\
# A made-up product.
Title: Demo @VERSION@: what it holds
Intro: The first paragraph,
 continued on a second line.
 .
 The second paragraph.

Component: Demo's own program
Files: app.exe
Version: @VERSION@
License: LicenseRef-Demo
Texts: own.txt

Component: A library from dpkg
Files: lib/a.dll
Debian-Package: dpkg
License: GPL-2.0-or-later
Texts: part.txt
Built-By: scripts/build-a.sh

Component: A library found by its file
Files: web/b.wasm web/b.js
Debian-File: /usr/bin/dpkg-query
License: MIT
Texts: own.txt
Source: the words after the package

Component: The uninstaller's code
Installed: uninstall.exe
Debian-Source: libfoo 1:2.3+dfsg-4+deb12u1
License: ISC
Texts: part.txt

Text: own.txt
From: @TMP@/own-licence

Text: part.txt
From: @TMP@/long
Start: ^BEGIN$
End: ^END$
"""


def dpkg(package, field):
    return subprocess.run(["dpkg-query", "-W", "-f", "${%s}" % field, package],
                          capture_output=True, text=True, check=True).stdout


def notices(*args):
    return subprocess.run([sys.executable, NOTICES] + list(args), capture_output=True, text=True)


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def entry(text, name):
    """The lines of the entry NAME of a THIRD-PARTY.txt, its values unwrapped."""
    block = text.split("\n" + name + "\n", 1)[1].split("\n\n", 1)[0]
    return re.sub(r"\n {15}", " ", block)


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        # Bytes that no text conversion may change: CR LF, a byte above 127.
        self.own = b"Demo licence\r\nAll rights\xa0reserved.\r\n"
        put(os.path.join(self.tmp, "own-licence"), self.own)
        put(os.path.join(self.tmp, "long"), b"before\nBEGIN\nthe part\n\nEND\nafter\n")
        self.out = os.path.join(self.tmp, "out")

    def write_list(self, text, name="list"):
        path = os.path.join(self.tmp, name)
        put(path, text.encode("utf-8"))
        return path

    def write(self, text=LIST, *more):
        done = notices("write", self.out, self.write_list(text), *more,
                       "--set", "VERSION=9.9", "--set", "TMP=" + self.tmp)
        return done


class Writing(Base):
    def test_what_is_written(self):
        done = self.write()
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.out, "THIRD-PARTY.txt"), encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith("Demo 9.9: what it holds\n=======================\n\n"
                                        "The first paragraph, continued on a second line.\n\n"
                                        "The second paragraph.\n\n"), text)
        self.assertIn("Demo's own program\n    Files:     app.exe\n    Version:   9.9\n"
                      "    Licence:   LicenseRef-Demo\n    Texts:     licenses/own.txt\n", text)

        # Versions and sources from dpkg, as it reports them now.
        version = dpkg("dpkg", "Version")
        source = "Debian's source package dpkg %s (apt-get source dpkg=%s" % (
            dpkg("dpkg", "source:Version"), dpkg("dpkg", "source:Version"))
        a = entry(text, "A library from dpkg")
        self.assertIn("(Debian dpkg %s)" % version, a)
        self.assertIn(source, a)
        self.assertIn("Built by:  scripts/build-a.sh", a)
        b = entry(text, "A library found by its file")
        self.assertIn("Files:     web/b.wasm web/b.js", b)
        self.assertIn("(Debian dpkg %s)" % version, b)
        self.assertIn(source, b)
        self.assertIn("): the words after the package", b)

        # An explicit source package: the upstream part of its version, the
        # archive's address with the version's characters escaped.
        c = entry(text, "The uninstaller's code")
        self.assertIn("Installed: uninstall.exe", c)
        self.assertNotIn("Files:", c)
        self.assertIn("Version:   2.3 (Debian 1:2.3+dfsg-4+deb12u1)", c)
        self.assertIn("apt-get source libfoo=1:2.3+dfsg-4+deb12u1, or "
                      "https://snapshot.debian.org/package/libfoo/1%3A2.3%2Bdfsg-4%2Bdeb12u1/)", c)

        # The texts: byte for byte, or the lines from Start to End.
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "licenses"))), ["own.txt", "part.txt"])
        with open(os.path.join(self.out, "licenses", "own.txt"), "rb") as f:
            self.assertEqual(f.read(), self.own)
        with open(os.path.join(self.out, "licenses", "part.txt"), "rb") as f:
            self.assertEqual(f.read(), b"BEGIN\nthe part\n\nEND\n")

    def test_built_using_names_the_other_source(self):
        # Debian's mingw-w64 runtime is built from GCC's source package,
        # which its Built-Using field names.
        package = "gcc-mingw-w64-x86-64-posix-runtime"
        used = re.findall(r"(\S+) \(= ([^)]+)\)", dpkg(package, "Built-Using"))
        self.assertTrue(used, "%s names no Built-Using (scripts/deps.sh installs it)" % package)
        done = self.write(LIST.replace("Debian-Package: dpkg", "Debian-Package: " + package))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.out, "THIRD-PARTY.txt"), encoding="utf-8") as f:
            a = entry(f.read(), "A library from dpkg")
        for name, version in used:
            self.assertIn("built with the source of Debian's source package %s %s" % (name, version), a)

    def test_lists_follow_one_another_and_old_texts_go(self):
        put(os.path.join(self.out, "licenses", "stale.txt"), b"from an older build\n")
        more = self.write_list("Component: More\nFiles: more.dll\nVersion: 1\nLicense: MIT\nTexts: more.txt\n\n"
                               "Text: more.txt\nFrom: %s/long\n" % self.tmp, "more")
        done = self.write(LIST, more)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.out, "THIRD-PARTY.txt"), encoding="utf-8") as f:
            self.assertIn("\nMore\n    Files:     more.dll\n", f.read())
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "licenses"))), ["more.txt", "own.txt", "part.txt"])

    def test_refused_lists(self):
        cases = [
            ("an unknown field", ("License: MIT\n", "License: MIT\nLicence: MIT\n"), "unknown field Licence"),
            ("a field twice", ("License: MIT\n", "License: MIT\nLicense: ISC\n"), "field License given twice"),
            ("no licence", ("License: MIT\n", ""), "no License"),
            ("no files", ("Files: web/b.wasm web/b.js\n", ""), "no Files"),
            ("a text not given", ("Texts: own.txt\nSource", "Texts: own.txt other.txt\nSource"),
             "text other.txt is not given"),
            ("a text nobody names", ("Text: own.txt", "Text: unused.txt\nFrom: /dev/null\n\nText: own.txt"),
             "text unused.txt is named by no Component"),
            ("a text that is not there", ("From: @TMP@/long", "From: @TMP@/none"), "cannot read"),
            ("a part that is not there", ("Start: ^BEGIN$", "Start: ^NOWHERE$"), "matches Start"),
            ("a package not installed", ("Debian-Package: dpkg", "Debian-Package: xedo-no-such-package"),
             "xedo-no-such-package is not installed"),
            ("a file of no package", ("Debian-File: /usr/bin/dpkg-query", "Debian-File: @TMP@/long"),
             "belongs to no installed Debian package"),
            ("two Debian origins", ("Debian-Package: dpkg\n", "Debian-Package: dpkg\nDebian-Source: dpkg 1.0-1\n"),
             "only one of"),
            ("a Debian source without version", ("libfoo 1:2.3+dfsg-4+deb12u1", "libfoo"), "is not NAME VERSION"),
            ("no version at all", ("Version: @VERSION@\n", ""), "no Version"),
            ("a name left unset", ("License: ISC", "License: @NOT_SET@"), "@NOT_SET@ was not set"),
            ("a path out of the folder", ("Files: lib/a.dll", "Files: ../a.dll"), "not a plain relative file name"),
            ("no title", (LIST.split("\n\n")[0] + "\n\n", ""), "no Title paragraph"),
            ("a second title", ("Text: own.txt", "Title: Late\n\nText: own.txt"), "must come first, once"),
            ("a line that is no field", ("Files: app.exe\n", "Files: app.exe\nno colon here\n"), "not a field"),
        ]
        for what, (old, new), message in cases:
            with self.subTest(what):
                self.assertIn(old, LIST)
                shutil.rmtree(self.out, ignore_errors=True)
                done = self.write(LIST.replace(old, new, 1))
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, "THIRD-PARTY.txt")))

    def test_usage(self):
        for args in ([], ["write", self.out], ["check"], ["write", self.out, "list", "--set", "NOEQUALS"],
                     ["frobnicate", "x"], ["spdx", ".", "out", "--name", "x"], ["check-spdx", "."]):
            with self.subTest(args=args):
                self.assertEqual(notices(*args).returncode, 2)


class Checking(Base):
    """A folder as it ships: what the list names, a file that is no program."""

    def setUp(self):
        super().setUp()
        many = " ".join("plugins/p%02d.dll" % i for i in range(12))
        text = LIST.replace("Files: lib/a.dll", "Files: lib/a.dll " + many)
        done = self.write(text)
        self.assertEqual(done.returncode, 0, done.stderr)
        put(os.path.join(self.out, "app.exe"), PE)
        put(os.path.join(self.out, "lib", "a.dll"), PE)
        for i in range(12):
            put(os.path.join(self.out, "plugins", "p%02d.dll" % i), PE)
        put(os.path.join(self.out, "web", "b.wasm"), WASM)
        put(os.path.join(self.out, "web", "b.js"), b"'use strict';\n")
        put(os.path.join(self.out, "README.txt"), b"Not a program.\n")

    def check(self):
        return notices("check", self.out)

    def test_complete(self):
        done = self.check()
        self.assertEqual(done.returncode, 0, done.stderr)
        # With the installer's uninstaller there too.
        put(os.path.join(self.out, "uninstall.exe"), PE)
        done = self.check()
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_what_fails(self):
        cases = [
            ("a DLL nobody named", lambda: put(os.path.join(self.out, "extra.dll"), b"anything"),
             "extra.dll has no entry"),
            ("a Windows program by its first bytes", lambda: put(os.path.join(self.out, "tool.bin"), PE),
             "tool.bin has no entry"),
            ("an ELF library without a suffix", lambda: put(os.path.join(self.out, "plugins", "libx"), ELF),
             "plugins/libx has no entry"),
            ("a versioned shared library", lambda: put(os.path.join(self.out, "libz.so.1"), b"x"),
             "libz.so.1 has no entry"),
            ("a WebAssembly module", lambda: put(os.path.join(self.out, "web", "c.data"), WASM),
             "web/c.data has no entry"),
            ("JavaScript", lambda: put(os.path.join(self.out, "web", "glue.mjs"), b"export {};\n"),
             "web/glue.mjs has no entry"),
            ("a named file gone", lambda: os.remove(os.path.join(self.out, "lib", "a.dll")),
             "names lib/a.dll, which is not in the folder"),
            ("a named text gone", lambda: os.remove(os.path.join(self.out, "licenses", "part.txt")),
             "names the text licenses/part.txt"),
            ("a text nobody names", lambda: put(os.path.join(self.out, "licenses", "stray.txt"), b"x"),
             "licenses/stray.txt is named by no entry"),
            ("no notices", lambda: os.remove(os.path.join(self.out, "THIRD-PARTY.txt")), "has no THIRD-PARTY.txt"),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                keep = os.path.join(self.tmp, "keep")
                shutil.copytree(self.out, keep)
                try:
                    change()
                    done = self.check()
                    self.assertEqual(done.returncode, 1, done.stdout)
                    self.assertIn(message, done.stderr)
                finally:
                    shutil.rmtree(self.out)
                    shutil.move(keep, self.out)


class DebianPackage(Base):
    """An unpacked package: each ELF file needs a Files paragraph of its own."""

    COPYRIGHT = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2026 Demo
License: LicenseRef-Demo
 All rights reserved.

Files: usr/bin/prog
 usr/bin/other
Copyright: 2026 Demo
License: LicenseRef-Demo and LGPL-3
%s
License: LGPL-3
 On Debian systems, /usr/share/common-licenses/LGPL-3.
"""

    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "root")
        put(os.path.join(self.root, "usr", "bin", "prog"), ELF)
        put(os.path.join(self.root, "usr", "share", "doc", "demo", "changelog.gz"), b"\x1f\x8b")
        put(os.path.join(self.root, "usr", "lib", "libx.so.1"), ELF)

    def check(self, more):
        path = self.write_list(self.COPYRIGHT % more, "copyright")
        return notices("check-deb", self.root, path)

    def test_each_binary_its_own_paragraph(self):
        cases = [
            ("only Files: *", "", 1),
            ("a pattern is not enough", "\nFiles: usr/lib/*\nCopyright: 2026 X\nLicense: MIT\n", 1),
            ("its own paragraph", "\nFiles: usr/lib/libx.so.1\nCopyright: 2026 X\nLicense: MIT\n", 0),
            ("named with ./", "\nFiles: ./usr/lib/libx.so.1\nCopyright: 2026 X\nLicense: MIT\n", 0),
        ]
        for what, more, code in cases:
            with self.subTest(what):
                done = self.check(more)
                self.assertEqual(done.returncode, code, done.stderr)
                if code:
                    self.assertIn("usr/lib/libx.so.1 has no Files paragraph of its own", done.stderr)
                    self.assertNotIn("usr/bin/prog", done.stderr)

    def test_the_libraries_used_are_named(self):
        # A real program of this machine: it needs libmd.so.0 (Debian's
        # libmd0, from the source package libmd) and libc.so.6 (libc6, glibc).
        shutil.copy("/usr/bin/dpkg-query", os.path.join(self.root, "usr", "bin", "prog"))
        own = "\nFiles: usr/lib/libx.so.1\nCopyright: 2026 X\nLicense: MIT\n"
        uses = "Comment: It uses %s.\n"
        cases = [
            ("every package and source named", uses % "libmd0 (libmd) and libc6 (glibc)", []),
            ("a package left out", uses % "libmd (its source) and libc6 (glibc)",
             ["does not name the package libmd0, where libmd.so.0 (needed by usr/bin/prog) comes from"]),
            ("a source left out", uses % "libmd0 and libc6 (glibc)",
             ["does not name the source package libmd, where libmd.so.0 (needed by usr/bin/prog) comes from"]),
            ("nothing named", "", ["the package libc6", "the source package glibc", "the package libmd0"]),
        ]
        for what, more, messages in cases:
            with self.subTest(what):
                done = self.check(more + own)
                self.assertEqual(done.returncode, 1 if messages else 0, done.stderr)
                for message in messages:
                    self.assertIn(message, done.stderr)



class SourceDocument(Base):
    """The source's SPDX document: written from a small tree, then checked
    against that tree and against documents that are wrong about it."""

    def setUp(self):
        super().setUp()
        if not shutil.which("reuse") or not shutil.which("git"):
            self.skipTest("no reuse or git (scripts/deps.sh installs them)")
        self.tree = os.path.join(self.tmp, "tree")
        header = "# SPDX-FileCopyrightText: 2026 Demo\n# SPDX-License-Identifier: LicenseRef-Demo\n"
        put(os.path.join(self.tree, "LICENSES", "LicenseRef-Demo.txt"), b"All rights reserved.\n")
        put(os.path.join(self.tree, ".reuse", "dep5"),
            b"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
            b"Files: data/*\nCopyright: 2026 Demo\nLicense: LicenseRef-Demo\n")
        put(os.path.join(self.tree, "tool.py"), (header + "print('demo')\n").encode())
        put(os.path.join(self.tree, "data", "picture.bin"), b"\x89PNG\r\n\x1a\n\x00\x01\x02")
        put(os.path.join(self.tree, "empty"), b"")
        self.git("init", "-q")
        self.git("add", "-A")
        self.doc = os.path.join(self.tmp, "demo.spdx")

    def git(self, *args):
        subprocess.run(["git", "-C", self.tree] + list(args), check=True, capture_output=True)

    def spdx(self):
        return notices("spdx", self.tree, self.doc, "--name", "demo-9.9", "--namespace", "https://demo.example/spdx/",
                       "--creator", "Organization: Demo (demo@demo.example)", "--created", "1767225600")

    def test_written_and_valid(self):
        done = self.spdx()
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.doc, encoding="utf-8") as f:
            text = f.read()
        for line in ("DocumentName: demo-9.9", "Creator: Organization: Demo (demo@demo.example)",
                     "Created: 2026-01-01T00:00:00Z", "FileName: ./tool.py", "FileName: ./data/picture.bin",
                     "LicenseID: LicenseRef-Demo"):
            self.assertIn(line + "\n", text)
        self.assertRegex(text, r"\nDocumentNamespace: https://demo\.example/spdx/demo-9\.9-[0-9a-f]{32}\n")
        self.assertNotIn("Anonymous", text)
        # Nothing of the licence texts, reuse's own folder or empty files.
        self.assertEqual(sorted(re.findall(r"^FileName: (.*)$", text, re.M)), ["./data/picture.bin", "./tool.py"])
        # The same tree, the same bytes; a changed tree, another namespace.
        with open(self.doc, "rb") as f:
            first = f.read()
        self.assertEqual(self.spdx().returncode, 0)
        with open(self.doc, "rb") as f:
            self.assertEqual(f.read(), first)
        put(os.path.join(self.tree, "tool.py"), b"# SPDX-FileCopyrightText: 2026 Demo\n"
                                                b"# SPDX-License-Identifier: LicenseRef-Demo\nprint(2)\n")
        self.assertEqual(self.spdx().returncode, 0)
        with open(self.doc, encoding="utf-8") as f:
            self.assertNotEqual(re.findall(r"^DocumentNamespace: .*$", f.read(), re.M),
                                re.findall(r"^DocumentNamespace: .*$", first.decode(), re.M))

    def test_what_is_refused(self):
        def edit(old, new):
            def change():
                with open(self.doc, encoding="utf-8") as f:
                    text = f.read()
                self.assertIn(old, text)
                with open(self.doc, "w", encoding="utf-8") as f:
                    f.write(text.replace(old, new, 1))
            return change

        def tree_file(name, data, add=True):
            def change():
                put(os.path.join(self.tree, name), data)
                if add:
                    self.git("add", name)
            return change
        cases = [
            # What the tree no longer matches.
            ("a file changed since", tree_file("tool.py", b"# changed\n"), "./tool.py: FileChecksum"),
            ("a file added since", tree_file("more.py", b"# SPDX-FileCopyrightText: 2026 Demo\n"),
             "file ./more.py of the tree is not in the document"),
            # What the document gets wrong.
            ("not SPDX 2", edit("SPDXVersion: SPDX-2.1", "SPDXVersion: 1.2"), "SPDXVersion is not SPDX 2"),
            ("no data licence", edit("DataLicense: CC0-1.0\n", ""), "no DataLicense"),
            ("a namespace with #", edit("DocumentNamespace: https://", "DocumentNamespace: https://x#"),
             "DocumentNamespace is not a URI"),
            ("no time", edit("Created: 2026-01-01T00:00:00Z", "Created: yesterday"), "Created is not"),
            ("a file not described", edit("Relationship: SPDXRef-DOCUMENT describes", "Relationship: SPDXRef-x is"),
             "the document does not say that it describes it"),
            ("a licence without its text", edit("LicenseInfoInFile: LicenseRef-Demo", "LicenseInfoInFile: MIT"),
             "licence MIT has no text in LICENSES/"),
            ("no licence", edit("LicenseInfoInFile: LicenseRef-Demo", "LicenseInfoInFile: NONE"), "no licence"),
            ("a copyright line without a year", edit("FileCopyrightText: <text>", "FileCopyrightText: <text>\u00a9\t&.\n"),
             "a copyright line that is none"),
            ("a file outside the tree", edit("FileName: ./tool.py", "FileName: ../tool.py"), "not a name inside the tree"),
            ("a file git does not know",
             lambda: (tree_file("stray.py", b"# left here\n", add=False)(), edit("./tool.py", "./stray.py")()),
             "file ./stray.py is not one git knows"),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                self.git("reset", "-q")
                self.git("add", "-A")
                for name in ("more.py", "stray.py"):
                    if os.path.exists(os.path.join(self.tree, name)):
                        os.remove(os.path.join(self.tree, name))
                put(os.path.join(self.tree, "tool.py"), b"# SPDX-FileCopyrightText: 2026 Demo\n"
                                                        b"# SPDX-License-Identifier: LicenseRef-Demo\nprint(1)\n")
                self.git("add", "-A")
                self.assertEqual(self.spdx().returncode, 0)
                self.assertEqual(notices("check-spdx", self.tree, self.doc).returncode, 0)
                change()
                done = notices("check-spdx", self.tree, self.doc)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(message, done.stderr)

    def test_a_tree_with_a_false_copyright_line_is_not_written(self):
        # As reuse reads the bytes of a picture: a copyright sign and no year.
        put(os.path.join(self.tree, "notes.txt"), b"SPDX-FileCopyrightText: 2026 Demo\n"
                                                  b"SPDX-License-Identifier: LicenseRef-Demo\n\xc2\xa9\t&.\n")
        self.git("add", "notes.txt")
        done = self.spdx()
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("./notes.txt: a copyright line that is none", done.stderr)
        self.assertFalse(os.path.exists(self.doc))


class ShippedLists(Base):
    """The lists the builds use, written on this machine: every text they copy
    is where Debian puts it, every package they ask dpkg about is installed."""

    TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

    def written(self, lists, settings):
        args = []
        for name, value in settings.items():
            args += ["--set", "%s=%s" % (name, value)]
        done = notices("write", self.out, *[os.path.join(self.TOP, path) for path in lists], *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        # A folder with the files they name: complete.
        with open(os.path.join(self.out, "THIRD-PARTY.txt"), encoding="utf-8") as f:
            text = re.sub(r"\n {15}", " ", f.read())
        for files in re.findall(r"^    Files:     (.*)$", text, re.M):
            for name in files.split():
                put(os.path.join(self.out, name), PE)
        done = notices("check", self.out)
        self.assertEqual(done.returncode, 0, done.stderr)
        return text

    def test_windows(self):
        compiler = shutil.which("x86_64-w64-mingw32-g++-posix")
        if not compiler:
            self.skipTest("no mingw-w64 compiler (scripts/deps.sh installs it)")

        def runtime(name):
            return subprocess.run([compiler, "-print-file-name=" + name], capture_output=True, text=True,
                                  check=True).stdout.strip()
        text = self.written(
            ["packaging/windows/third-party.components", "packaging/windows/libsodium.components"],
            {"VERSION": "9.9", "SOURCE_DIR": self.TOP, "QT_VERSION": "6.0", "QT_SERIALPORT_VERSION": "6.0",
             "QTBASE_DEBIAN_SOURCE": "qt6-base 6.0-1", "QTBASE_SOURCE": "its upstream tarball",
             "QTSERIALPORT_DEBIAN_SOURCE": "", "QTSERIALPORT_SOURCE": "an archive",
             "LIBSTDCXX_DLL": runtime("libstdc++-6.dll"), "LIBGCC_DLL": runtime("libgcc_s_seh-1.dll"),
             "WINPTHREAD_DLL": runtime("libwinpthread-1.dll"), "SODIUM_DEBIAN_VERSION": "1.0-1"})
        for name in ("Qt6Core.dll", "platforms/qwindows.dll", "libstdc++-6.dll", "libwinpthread-1.dll",
                     "xedo-update.exe"):
            self.assertIn(name, text)
        with open(os.path.join(self.out, "licenses", "GCC-exception-3.1.txt"), encoding="utf-8") as f:
            exception = f.read()
        self.assertTrue(exception.startswith("GCC RUNTIME LIBRARY EXCEPTION\n"), exception[:80])
        self.assertTrue(exception.endswith("requirements of the license of GCC.\n"), exception[-80:])

    def test_web(self):
        if subprocess.run(["dpkg-query", "-W", "emscripten"], capture_output=True).returncode != 0:
            self.skipTest("emscripten is not installed (the web site's build installs it)")
        self.written(["packaging/web/third-party.components"],
                     {"VERSION": "9.9", "SOURCE_DIR": self.TOP, "WASM": "site.wasm", "LOADER_JS": "site.js",
                      "OWN_JS": "", "SODIUM_DEBIAN_VERSION": "1.0-1", "SODIUM_BUILT_BY": "scripts/web.sh"})


if __name__ == "__main__":
    unittest.main()
