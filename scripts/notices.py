#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

"""The notices of what a shipped folder holds: THIRD-PARTY.txt and the folder
licenses/ with the full licence texts, written from a list of components, and
the check that every program and library in the folder has its entry.

  notices.py write OUT_DIR LIST [LIST ...] [--set NAME=VALUE ...]
      writes OUT_DIR/THIRD-PARTY.txt and OUT_DIR/licenses/ (made afresh) from
      the lists of components LIST, one after the other; every @NAME@ in
      them is first replaced by VALUE
  notices.py check DIR
      every program and library in DIR (a Windows or ELF binary, WebAssembly,
      JavaScript) is named by an entry of DIR/THIRD-PARTY.txt; every file an
      entry names in Files is there; every text in DIR/licenses is named by
      an entry, and every text an entry names is there
  notices.py check-deb ROOT COPYRIGHT
      every ELF file under ROOT (an unpacked Debian package) is named by
      itself, not only by a pattern, in a Files paragraph of COPYRIGHT (the
      package's machine-readable copyright file); and every shared library
      it needs (as this machine resolves it) comes from a Debian package
      that COPYRIGHT names, by its own name and its source package's

  notices.py spdx TREE OUT --name NAME --namespace URI --creator WHO
             --created EPOCH
      writes OUT, the SPDX document of the source tree TREE (every file with
      its copyright and licence, as reuse spdx gives them) under the document
      name NAME, by WHO ("Organization: ..."), made at EPOCH (seconds since
      1970, e.g. SOURCE_DATE_EPOCH): the same tree gives the same bytes. Its
      namespace is URI/NAME-HASH, HASH a digest of the files' checksums. The
      document is checked (below) before it is written.
  notices.py check-spdx TREE DOC
      DOC is a valid SPDX document of TREE: the fields SPDX 2 asks for; every
      file git knows in TREE (less the licence texts and empty files) and no
      other, each with its SHA-1, a licence whose text is in TREE/LICENSES (or
      in the document) and a copyright line with its year

Exit 0 when done or when the check holds, 1 with the reasons on standard
error, 2 on a usage error.

A list of components is made of paragraphs as Debian's control files are
(a field "Name: value", continued on lines that start with a space, which
make one paragraph; a line " ." starts another; lines that start with # are
comments), one of three kinds:

  Title: the heading of THIRD-PARTY.txt   (the first paragraph of the first list)
  Intro: what the folder is, a paragraph under it

  Component: its name as THIRD-PARTY.txt shows it
  Files: the files of the folder that hold it, relative
  Installed: files an installer writes beside them that hold it (not in the
      folder the installer is made from; once installed, they are there)
      (Files or Installed or both: one file at least)
  License: its licence, as an SPDX expression or in words
  Texts: the names of the texts (below) that go with it
  Version: its version (else taken from Debian, below)
  Debian-Package: the installed Debian package it comes from
  Debian-File: a file of an installed Debian package it comes from
  Debian-Source: NAME VERSION of the Debian source package it was built from
  Source: where its exact source is, in words (after the Debian source)
  Built-By: the build script of ours that made it
  Note: anything else

  Text: the file name under licenses/
  From: the file it is copied from, byte for byte
  Start: a regular expression: copy from the first line that matches
  End: a regular expression: up to the first line from Start on that matches

At most one of Debian-Package, Debian-File and Debian-Source: the first two
take the version, the source package and its version from dpkg at the time of
writing (the version shown is the upstream part of the Debian version, which
follows in brackets), so that no version is typed by hand. An optional field
left empty (an @NAME@ replaced by nothing) counts as absent.
"""
import datetime
import hashlib
import os
import re
import shutil
import subprocess
import sys
import textwrap
import urllib.parse

NOTICES = "THIRD-PARTY.txt"
TEXTS_DIR = "licenses"
WIDTH = 78
LABEL_WIDTH = 11
INDENT = "    "

HEADER_FIELDS = {"Title": True, "Intro": False}
COMPONENT_FIELDS = {
    "Component": True, "Files": False, "Installed": False, "License": True, "Texts": True, "Version": False,
    "Debian-Package": False, "Debian-File": False, "Debian-Source": False, "Source": False,
    "Built-By": False, "Note": False,
}
TEXT_FIELDS = {"Text": True, "From": True, "Start": False, "End": False}
DEBIAN_ORIGINS = ("Debian-Package", "Debian-File", "Debian-Source")

# Names in a shipped folder: plain, relative, no "..".
NAME_PART = r"[A-Za-z0-9_+-][A-Za-z0-9._+-]*"
PATH_RE = re.compile(r"^%s(/%s)*$" % (NAME_PART, NAME_PART))
TEXT_RE = re.compile(r"^%s$" % NAME_PART)

# What a program or a library is: by its first bytes, or by its name.
BINARY_MAGIC = (b"MZ", b"\x7fELF", b"\0asm")
BINARY_SUFFIXES = (".dll", ".exe", ".so", ".sys", ".ocx", ".wasm", ".js", ".mjs", ".node")

# The labels of THIRD-PARTY.txt, in the order they are written.
LABELS = (("Files", "Files"), ("Installed", "Installed"), ("Version", "Version"), ("License", "Licence"), ("Texts", "Texts"),
          ("Source", "Source"), ("Built-By", "Built by"), ("Note", "Note"))


class NoticeError(Exception):
    pass


# The list of components.

def parse_paragraphs(text, where):
    """[(line number, {field: value})] of deb822-style text."""
    paragraphs = []
    fields = None
    last = None
    start = 0
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                paragraphs.append((start, fields))
            fields = None
            last = None
            continue
        if line[0] in " \t":
            if last is None:
                raise NoticeError("%s:%d: a continuation line with no field before it" % (where, number))
            more = line.strip()
            fields[last] += "\n" if more == "." else " " + more
            continue
        match = re.match(r"^([A-Za-z][A-Za-z0-9-]*):(.*)$", line)
        if not match:
            raise NoticeError("%s:%d: not a field: %s" % (where, number, line))
        name, value = match.group(1), match.group(2).strip()
        if fields is None:
            fields = {}
            start = number
        if name in fields:
            raise NoticeError("%s:%d: field %s given twice" % (where, number, name))
        fields[name] = value
        last = name
    if fields:
        paragraphs.append((start, fields))
    return paragraphs


def checked(fields, allowed, where):
    """The paragraph's fields, empty ones dropped; unknown or missing ones refused."""
    for name in fields:
        if name not in allowed:
            raise NoticeError("%s: unknown field %s (known: %s)" % (where, name, ", ".join(allowed)))
    present = {name: value.strip() for name, value in fields.items() if value.strip()}
    for name, required in allowed.items():
        if required and name not in present:
            raise NoticeError("%s: no %s" % (where, name))
    return present


def substitute(text, settings, where):
    for name, value in settings.items():
        text = text.replace("@%s@" % name, value)
    left = re.search(r"@[A-Za-z_][A-Za-z0-9_]*@", text)
    if left:
        raise NoticeError("%s: %s was not set (--set %s=...)" % (where, left.group(0), left.group(0).strip("@")))
    return text


def read_components(paths, settings):
    """(header, components, texts) of lists of components, read one after the other."""
    header = None
    components = []
    texts = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                text = substitute(f.read(), settings, path)
        except OSError as error:
            raise NoticeError("cannot read %s: %s" % (path, error.strerror))
        for number, fields in parse_paragraphs(text, path):
            where = "%s:%d" % (path, number)
            if "Title" in fields:
                if header is not None or components or texts:
                    raise NoticeError("%s: the Title paragraph must come first, once" % where)
                header = checked(fields, HEADER_FIELDS, where)
            elif "Component" in fields:
                components.append(read_component(fields, where))
            elif "Text" in fields:
                entry = checked(fields, TEXT_FIELDS, where)
                entry["where"] = where
                if not TEXT_RE.match(entry["Text"]):
                    raise NoticeError("%s: %s is not a plain file name" % (where, entry["Text"]))
                if entry["Text"] in texts:
                    raise NoticeError("%s: text %s given twice" % (where, entry["Text"]))
                texts[entry["Text"]] = entry
            else:
                raise NoticeError("%s: a paragraph with none of Title, Component, Text" % where)
    if header is None:
        raise NoticeError("%s: no Title paragraph" % paths[0])
    if not components:
        raise NoticeError("%s: no Component" % " ".join(paths))
    for component in components:
        for name in component["Texts"]:
            if name not in texts:
                raise NoticeError("%s: text %s is not given by a Text paragraph" % (component["where"], name))
    used = {name for component in components for name in component["Texts"]}
    for name, entry in texts.items():
        if name not in used:
            raise NoticeError("%s: text %s is named by no Component" % (entry["where"], name))
    return header, components, texts


def read_component(fields, where):
    component = checked(fields, COMPONENT_FIELDS, where)
    component["where"] = where
    for field in ("Files", "Installed", "Texts"):
        component[field] = component.get(field, "").split()
    if not component["Files"] and not component["Installed"]:
        raise NoticeError("%s: no Files (nor Installed)" % where)
    for name in component["Files"] + component["Installed"]:
        if not PATH_RE.match(name):
            raise NoticeError("%s: %s is not a plain relative file name" % (where, name))
    origins = [name for name in DEBIAN_ORIGINS if name in component]
    if len(origins) > 1:
        raise NoticeError("%s: only one of %s" % (where, ", ".join(origins)))
    return component


# Debian.

def upstream_version(debian_version):
    """The upstream part of a Debian version: no epoch, no revision, no repack mark."""
    version = debian_version.split(":", 1)[-1]
    if "-" in version:
        version = version.rsplit("-", 1)[0]
    return re.sub(r"[~+](dfsg|ds|repack)[0-9.]*$", "", version)


def dpkg_package(package, where):
    """(version, source package, source version, [(package, version)] it was built using)
    of an installed package."""
    try:
        done = subprocess.run(
            ["dpkg-query", "-W", "-f",
             "${db:Status-Status}\t${Version}\t${source:Package}\t${source:Version}\t${Built-Using}", package],
            capture_output=True, text=True)
    except OSError as error:
        raise NoticeError("%s: cannot ask dpkg about %s: %s" % (where, package, error))
    parts = done.stdout.split("\t")
    if done.returncode != 0 or len(parts) != 5 or parts[0] != "installed":
        raise NoticeError("%s: the Debian package %s is not installed" % (where, package))
    built_using = re.findall(r"([a-z0-9][a-z0-9.+-]*) \(= ([^)\s]+)\)", parts[4])
    return parts[1], parts[2], parts[3], built_using


def dpkg_owner(path, where):
    """The installed package that a file belongs to. dpkg knows a file by the
    name its package gave it, which on a merged /usr may be the one under
    /lib rather than the one under /usr/lib (or the other way round)."""
    names = []
    for name in (os.path.abspath(path), os.path.realpath(path)):
        names.append(name)
        if re.match(r"^/usr/(lib|lib32|lib64|libx32|bin|sbin)/", name):
            names.append(name[len("/usr"):])
        elif re.match(r"^/(lib|lib32|lib64|libx32|bin|sbin)/", name):
            names.append("/usr" + name)
    for name in dict.fromkeys(names):
        done = subprocess.run(["dpkg-query", "-S", name], capture_output=True, text=True)
        for line in done.stdout.splitlines():
            owners, _, owned = line.partition(": ")
            if owned == name and not owners.startswith("diversion by"):
                return owners.split(",")[0].strip().split(":")[0]
    raise NoticeError("%s: %s belongs to no installed Debian package" % (where, path))


def dpkg_source(package, where):
    """The source package an installed package was built from."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${source:Package}", package], capture_output=True, text=True)
    if done.returncode != 0 or not done.stdout.strip():
        raise NoticeError("%s: the Debian package %s is not installed" % (where, package))
    return done.stdout.strip()


def debian_source_words(source, version):
    quoted = urllib.parse.quote(version, safe="")
    return ("Debian's source package %s %s (apt-get source %s=%s, or "
            "https://snapshot.debian.org/package/%s/%s/)" % (source, version, source, version, source, quoted))


def resolve(component):
    """The component's Version and Source as THIRD-PARTY.txt shows them."""
    where = component["where"]
    version = component.get("Version")
    shown_version = version
    source = []
    package = component.get("Debian-Package")
    if "Debian-File" in component:
        package = dpkg_owner(component["Debian-File"], where)
    if package:
        binary_version, source_package, source_version, built_using = dpkg_package(package, where)
        if not version:
            shown_version = "%s (Debian %s %s)" % (upstream_version(binary_version), package, binary_version)
        words = debian_source_words(source_package, source_version)
        for used_package, used_version in built_using:
            words += ", built with the source of " + debian_source_words(used_package, used_version)
        source.append(words)
    elif "Debian-Source" in component:
        parts = component["Debian-Source"].split()
        if len(parts) != 2:
            raise NoticeError("%s: Debian-Source is not NAME VERSION: %s" % (where, component["Debian-Source"]))
        if not version:
            shown_version = "%s (Debian %s)" % (upstream_version(parts[1]), parts[1])
        source.append(debian_source_words(parts[0], parts[1]))
    if not shown_version:
        raise NoticeError("%s: no Version, and none from Debian" % where)
    if "Source" in component:
        source.append(component["Source"])
    resolved = dict(component)
    resolved["Version"] = shown_version
    if source:
        resolved["Source"] = ": ".join(source) if len(source) == 2 else source[0]
    resolved["Texts"] = " ".join("%s/%s" % (TEXTS_DIR, name) for name in component["Texts"])
    for field in ("Files", "Installed"):
        if component[field]:
            resolved[field] = " ".join(component[field])
        else:
            del resolved[field]
    return resolved


# Writing.

def text_bytes(entry):
    """The bytes of a licence text: its file, or the lines from Start to End."""
    where = entry["where"]
    try:
        with open(entry["From"], "rb") as f:
            data = f.read()
    except OSError as error:
        raise NoticeError("%s: cannot read %s: %s" % (where, entry["From"], error.strerror))
    if "Start" not in entry and "End" not in entry:
        return data
    lines = data.decode("utf-8").splitlines(keepends=True)
    start = 0
    if "Start" in entry:
        found = [i for i, line in enumerate(lines) if re.search(entry["Start"], line)]
        if not found:
            raise NoticeError("%s: no line of %s matches Start %s" % (where, entry["From"], entry["Start"]))
        start = found[0]
    end = len(lines)
    if "End" in entry:
        found = [i for i in range(start, len(lines)) if re.search(entry["End"], lines[i])]
        if not found:
            raise NoticeError("%s: no line of %s from Start on matches End %s" % (where, entry["From"], entry["End"]))
        end = found[0] + 1
    return "".join(lines[start:end]).encode("utf-8")


def wrapped(label, value):
    """One field of an entry: the label, the value wrapped beside it."""
    first = INDENT + (label + ":").ljust(LABEL_WIDTH)
    rest = " " * len(first)
    lines = []
    for number, paragraph in enumerate(value.split("\n")):
        paragraph = paragraph.strip()
        lines.extend(textwrap.wrap(paragraph, WIDTH, initial_indent=first if number == 0 else rest,
                                   subsequent_indent=rest, break_long_words=False, break_on_hyphens=False))
    return [line.rstrip() for line in lines]


def render(header, components):
    out = [header["Title"], "=" * len(header["Title"]), ""]
    if "Intro" in header:
        for paragraph in header["Intro"].split("\n"):
            out.extend(textwrap.wrap(paragraph.strip(), WIDTH, break_long_words=False, break_on_hyphens=False))
            out.append("")
    for component in components:
        out.append(component["Component"])
        for field, label in LABELS:
            if field in component:
                out.extend(wrapped(label, component[field]))
        out.append("")
    return "\n".join(out).rstrip("\n") + "\n"


def write(out_dir, lists, settings):
    header, components, texts = read_components(lists, settings)
    resolved = [resolve(component) for component in components]
    contents = {name: text_bytes(entry) for name, entry in texts.items()}
    notices = render(header, resolved)
    os.makedirs(out_dir, exist_ok=True)
    texts_dir = os.path.join(out_dir, TEXTS_DIR)
    if os.path.isdir(texts_dir):
        shutil.rmtree(texts_dir)
    os.makedirs(texts_dir)
    for name, data in sorted(contents.items()):
        with open(os.path.join(texts_dir, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out_dir, NOTICES), "w", encoding="utf-8", newline="\n") as f:
        f.write(notices)
    print("%s: %d components, %d texts in %s/" % (os.path.join(out_dir, NOTICES), len(components), len(texts),
                                                  TEXTS_DIR))


# Checking.

def is_binary(path):
    if path.lower().endswith(BINARY_SUFFIXES) or re.search(r"\.so(\.[0-9]+)+$", path):
        return True
    with open(path, "rb") as f:
        head = f.read(4)
    return any(head.startswith(magic) for magic in BINARY_MAGIC)


def entries_of(notices_text):
    """[(name, {label: value})] of a THIRD-PARTY.txt, the values unwrapped."""
    entries = []
    label = None
    for line in notices_text.splitlines():
        if not line.strip():
            label = None
            continue
        if not line.startswith(" "):
            entries.append((line, {}))
            label = None
            continue
        match = re.match(r"^%s([A-Za-z][A-Za-z ]*):\s+(.*)$" % INDENT, line)
        if match and line[len(INDENT)] != " " and entries:
            label = match.group(1)
            entries[-1][1][label] = match.group(2)
        elif label and entries:
            entries[-1][1][label] += " " + line.strip()
    return entries


def files_under(root):
    found = []
    for top, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(top, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, root).replace(os.sep, "/"))
    return found


def check(folder):
    notices_path = os.path.join(folder, NOTICES)
    if not os.path.isfile(notices_path):
        raise NoticeError("%s has no %s" % (folder, NOTICES))
    with open(notices_path, encoding="utf-8") as f:
        entries = entries_of(f.read())
    named = set()
    installed = set()
    texts = set()
    problems = []
    for _, fields in entries:
        named.update(fields.get("Files", "").split())
        installed.update(fields.get("Installed", "").split())
        texts.update(fields.get("Texts", "").split())
    shipped = files_under(folder)
    binaries = [path for path in shipped
                if path != NOTICES and not path.startswith(TEXTS_DIR + "/") and is_binary(os.path.join(folder, path))]
    for path in binaries:
        if path not in named and path not in installed:
            problems.append("%s has no entry in %s" % (path, NOTICES))
    for path in sorted(named):
        if path not in shipped:
            problems.append("%s names %s, which is not in the folder" % (NOTICES, path))
    for path in sorted(texts):
        if path not in shipped:
            problems.append("%s names the text %s, which is not in the folder" % (NOTICES, path))
    for path in shipped:
        if path.startswith(TEXTS_DIR + "/") and path not in texts:
            problems.append("%s is named by no entry of %s" % (path, NOTICES))
    if problems:
        raise NoticeError("\n".join(problems))
    print("%s: every one of the %d programs and libraries has its entry, every text its place"
          % (folder, len(binaries)))


def copyright_files(copyright_path):
    """The file names that Files paragraphs of a copyright file name by themselves."""
    with open(copyright_path, encoding="utf-8") as f:
        text = f.read()
    named = set()
    for _, fields in parse_paragraphs(text, copyright_path):
        for pattern in fields.get("Files", "").split():
            if not re.search(r"[*?\[]", pattern):
                named.add(re.sub(r"^(\./|/)+", "", pattern))
    return named


def elf_kind(path):
    """(class, machine) of an ELF file: what a library must be to be loaded by it."""
    with open(path, "rb") as f:
        head = f.read(20)
    if len(head) < 20 or not head.startswith(b"\x7fELF"):
        return None
    order = "little" if head[5] == 1 else "big"
    return head[4], int.from_bytes(head[18:20], order)


def needed_libraries(path):
    """The shared libraries an ELF file needs by name (DT_NEEDED)."""
    try:
        done = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True)
    except OSError as error:
        raise NoticeError("cannot run readelf (binutils): %s" % error)
    if done.returncode != 0:
        raise NoticeError("cannot read the dynamic section of %s: %s" % (path, done.stderr.strip()))
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", done.stdout)


def system_libraries():
    """{name: [path, ...]} of the shared libraries this machine's loader knows."""
    try:
        done = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True)
    except OSError as error:
        raise NoticeError("cannot run ldconfig: %s" % error)
    found = {}
    for name, path in re.findall(r"^\s+(\S+) \([^)]*\) => (\S+)$", done.stdout, re.M):
        found.setdefault(name, []).append(path)
    return found


def named_in(text, name):
    """Whether a package's name stands in a text as a word of its own."""
    return re.search(r"(?<![A-Za-z0-9.+-])%s(?![A-Za-z0-9+-])" % re.escape(name), text) is not None


def check_deb(root, copyright_path):
    named = copyright_files(copyright_path)
    with open(copyright_path, encoding="utf-8") as f:
        words = f.read()
    elves = []
    for path in files_under(root):
        with open(os.path.join(root, path), "rb") as f:
            if f.read(4) == b"\x7fELF":
                elves.append(path)
    problems = ["%s has no Files paragraph of its own in %s" % (path, copyright_path)
                for path in elves if path not in named]
    # What the programs use: each library they need, as this machine's loader
    # finds it (of their own kind), its Debian package and that one's source.
    known = system_libraries()
    packages = {}
    sources = {}
    for path in elves:
        kind = elf_kind(os.path.join(root, path))
        for library in needed_libraries(os.path.join(root, path)):
            found = [candidate for candidate in known.get(library, []) if elf_kind(candidate) == kind]
            if not found:
                problems.append("%s needs %s, which this machine does not have" % (path, library))
                continue
            package = dpkg_owner(found[0], path)
            packages.setdefault(package, {}).setdefault(library, []).append(path)
            sources.setdefault(dpkg_source(package, path), {}).setdefault(library, []).append(path)
    for what, names in (("package", packages), ("source package", sources)):
        for name, libraries in sorted(names.items()):
            if not named_in(words, name):
                problems.append("%s does not name the %s %s, where %s comes from" % (
                    copyright_path, what, name,
                    ", ".join("%s (needed by %s)" % (library, ", ".join(users))
                              for library, users in sorted(libraries.items()))))
    if problems:
        raise NoticeError("\n".join(problems))
    print("%s: each of the %d programs and libraries has a Files paragraph of its own; the %d packages of the "
          "libraries they use are named, with their sources" % (copyright_path, len(elves), len(packages)))


# The source's SPDX document.

SPDX_HEADER = ("SPDXVersion", "DataLicense", "SPDXID", "DocumentName", "DocumentNamespace", "Creator", "Created")
# A copyright line as reuse gives one: a marker or none (.reuse/dep5's), then the year.
COPYRIGHT_LINE_RE = re.compile(r"^((SPDX-FileCopyrightText:|SPDX-SnippetCopyrightText:|Copyright|\(C\)|\u00a9)\s*)*"
                               r"[0-9]{4}([-, ]+[0-9]{4})*[ ,]")


def spdx_tags(text, where):
    """[(tag, value)] of an SPDX tag-value document; <text>...</text> values may span lines."""
    tags = []
    rest = text
    while rest:
        line, _, after = rest.partition("\n")
        if not line.strip():
            rest = after
            continue
        match = re.match(r"^([A-Za-z][A-Za-z0-9]*): ?(.*)$", line)
        if not match:
            raise NoticeError("%s: not a tag: %s" % (where, line[:80]))
        tag, value = match.group(1), match.group(2)
        if value.startswith("<text>"):
            whole = value + "\n" + after
            end = whole.find("</text>")
            if end < 0:
                raise NoticeError("%s: %s: <text> without </text>" % (where, tag))
            value = whole[len("<text>"):end]
            after = whole[end + len("</text>"):]
            after = after[after.find("\n") + 1:] if "\n" in after else ""
        tags.append((tag, value))
        rest = after
    return tags


def git_files(tree):
    """The files git knows in TREE, or None when TREE is no git checkout."""
    done = subprocess.run(["git", "-C", tree, "ls-files", "-z"], capture_output=True)
    if done.returncode != 0:
        return None
    return [name for name in done.stdout.decode("utf-8").split("\0") if name]


def sha1_of(path):
    digest = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def check_spdx_text(tree, text, where):
    """The problems of an SPDX document of TREE; the number of files it describes."""
    tags = spdx_tags(text, where)
    problems = []
    header = {}
    files = []
    licences = {}
    described = set()
    current = None
    for tag, value in tags:
        if tag == "FileName":
            current = {"FileName": value}
            files.append(current)
        elif tag == "LicenseID":
            current = {"LicenseID": value}
            licences[value] = current
        elif current is not None:
            current.setdefault(tag, []).append(value)
        elif tag == "Relationship":
            match = re.match(r"^SPDXRef-DOCUMENT describes (SPDXRef-\S+)$", value)
            if match:
                described.add(match.group(1))
        else:
            header.setdefault(tag, []).append(value)
    for tag in SPDX_HEADER:
        if not header.get(tag) or not all(value.strip() for value in header[tag]):
            problems.append("no %s" % tag)
    if not re.match(r"^SPDX-2\.[0-9]+$", "".join(header.get("SPDXVersion", []))):
        problems.append("SPDXVersion is not SPDX 2: %s" % header.get("SPDXVersion"))
    if header.get("DataLicense") != ["CC0-1.0"]:
        problems.append("DataLicense is not CC0-1.0")
    if not re.match(r"^[a-z][a-z0-9+.-]*://[^#\s]+$", "".join(header.get("DocumentNamespace", []))):
        problems.append("DocumentNamespace is not a URI without #: %s" % header.get("DocumentNamespace"))
    for creator in header.get("Creator", []):
        if not re.match(r"^(Person|Organization|Tool): \S", creator):
            problems.append("Creator is none of Person, Organization, Tool: %s" % creator)
    if not re.match(r"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$", "".join(header.get("Created", []))):
        problems.append("Created is not YYYY-MM-DDThh:mm:ssZ: %s" % header.get("Created"))

    for ref, entry in licences.items():
        if not ref.startswith("LicenseRef-") or not entry.get("ExtractedText"):
            problems.append("licence %s: not a LicenseRef- with its ExtractedText" % ref)

    ids = set()
    names = []
    for entry in files:
        name = entry["FileName"]
        label = "file %s" % name
        if not name.startswith("./") or ".." in name.split("/"):
            problems.append("%s: not a name inside the tree" % label)
            continue
        names.append(name[2:])
        spdx_id = "".join(entry.get("SPDXID", []))
        if not re.match(r"^SPDXRef-[A-Za-z0-9.-]+$", spdx_id) or spdx_id in ids:
            problems.append("%s: no SPDXID of its own: %s" % (label, spdx_id))
        ids.add(spdx_id)
        if spdx_id not in described:
            problems.append("%s: the document does not say that it describes it" % label)
        path = os.path.join(tree, name[2:])
        checksum = "".join(entry.get("FileChecksum", []))
        if not os.path.isfile(path):
            problems.append("%s: not in %s" % (label, tree))
        elif checksum != "SHA1: " + sha1_of(path):
            problems.append("%s: FileChecksum %s is not its SHA-1" % (label, checksum or "missing"))
        if not entry.get("LicenseConcluded"):
            problems.append("%s: no LicenseConcluded" % label)
        found = [value for value in entry.get("LicenseInfoInFile", []) if value not in ("NONE", "NOASSERTION")]
        if not found:
            problems.append("%s: no licence" % label)
        for expression in found:
            for licence in re.findall(r"[A-Za-z0-9.+-]+", expression):
                if licence in ("AND", "OR", "WITH") or licence in licences:
                    continue
                if not os.path.isfile(os.path.join(tree, "LICENSES", licence.rstrip("+") + ".txt")):
                    # An exception's text is kept as a licence's is.
                    problems.append("%s: licence %s has no text in LICENSES/" % (label, licence))
        copyright_text = "".join(entry.get("FileCopyrightText", []))
        lines = [line.strip() for line in copyright_text.splitlines() if line.strip()]
        if not lines or copyright_text.strip() in ("NONE", "NOASSERTION"):
            problems.append("%s: no copyright" % label)
        for line in lines:
            if not COPYRIGHT_LINE_RE.match(line + " "):
                problems.append("%s: a copyright line that is none: %r (a picture or other file whose bytes reuse "
                                "mistakes for one needs a FILE.license beside it: scripts/reuse-annotate.sh FILE)"
                                % (label, line[:60]))

    known = git_files(tree)
    if known is not None:
        expected = {name for name in known
                    if not name.startswith(("LICENSES/", ".reuse/"))
                    and os.path.isfile(os.path.join(tree, name)) and not os.path.islink(os.path.join(tree, name))
                    and os.path.getsize(os.path.join(tree, name)) > 0
                    and not re.search(r"(^|/)[^/]+\.license$", name)}
        for name in sorted(expected - set(names)):
            problems.append("file ./%s of the tree is not in the document" % name)
        for name in sorted(set(names) - set(known)):
            problems.append("file ./%s is not one git knows (a file left in the tree?)" % name)
    return problems, len(files)


def spdx(tree, out, name, namespace, creator, created):
    try:
        done = subprocess.run(["reuse", "--root", tree, "spdx"], capture_output=True, text=True)
    except OSError as error:
        raise NoticeError("cannot run reuse (scripts/deps.sh installs it): %s" % error)
    if done.returncode != 0:
        raise NoticeError("reuse spdx failed: %s" % done.stderr.strip())
    text = done.stdout
    checksums = sorted(re.findall(r"^FileChecksum: SHA1: ([0-9a-f]{40})$", text, re.M))
    digest = hashlib.sha256("\n".join(checksums).encode("ascii")).hexdigest()[:32]
    try:
        when = datetime.datetime.fromtimestamp(int(created), datetime.timezone.utc)
    except (ValueError, OverflowError, OSError):
        raise NoticeError("--created is not a time in seconds: %s" % created)
    header = ["DocumentName: %s" % name,
              "DocumentNamespace: %s/%s-%s" % (namespace.rstrip("/"), name, digest),
              "Creator: %s" % creator]
    lines = []
    for line in text.split("\n"):
        if line.startswith("DocumentName: "):
            lines.extend(header)
        elif line.startswith(("DocumentNamespace: ", "Creator: Person: Anonymous", "Creator: Organization: Anonymous")):
            continue
        elif line.startswith("Created: "):
            lines.append("Created: %s" % when.strftime("%Y-%m-%dT%H:%M:%SZ"))
        else:
            lines.append(line)
    text = "\n".join(lines)
    problems, count = check_spdx_text(tree, text, "reuse spdx")
    if problems:
        raise NoticeError("the SPDX document of %s is not valid:\n%s" % (tree, "\n".join(problems)))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("%s: the SPDX document of %d files" % (out, count))


def check_spdx(tree, path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as error:
        raise NoticeError("cannot read %s: %s" % (path, error.strerror))
    problems, count = check_spdx_text(tree, text, path)
    if problems:
        raise NoticeError("%s:\n%s" % (path, "\n".join(problems)))
    print("%s: a valid SPDX document of the %d files of %s" % (path, count, tree))


def main(args):
    usage = __doc__.split("\n\n")[1]
    try:
        if len(args) >= 3 and args[0] == "write":
            lists = []
            settings = {}
            rest = args[2:]
            while rest and rest[0] != "--set":
                lists.append(rest.pop(0))
            while rest:
                if rest[0] != "--set" or len(rest) < 2 or "=" not in rest[1]:
                    print(usage, file=sys.stderr)
                    return 2
                name, value = rest[1].split("=", 1)
                settings[name] = value
                rest = rest[2:]
            if not lists:
                print(usage, file=sys.stderr)
                return 2
            write(args[1], lists, settings)
        elif len(args) == 2 and args[0] == "check":
            check(args[1])
        elif len(args) == 3 and args[0] == "check-deb":
            check_deb(args[1], args[2])
        elif len(args) == 11 and args[0] == "spdx" and args[3:11:2] == ["--name", "--namespace", "--creator",
                                                                          "--created"]:
            spdx(args[1], args[2], args[4], args[6], args[8], args[10])
        elif len(args) == 3 and args[0] == "check-spdx":
            check_spdx(args[1], args[2])
        else:
            print(usage, file=sys.stderr)
            return 2
    except NoticeError as error:
        print("notices.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
