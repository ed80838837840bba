# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The guest's kernel and initramfs, made once and kept in a cache by version.

The kernel is Debian's own: the package that linux-image-amd64 depends on,
fetched with apt-get download and unpacked with dpkg-deb -x (never installed
on this machine). The initramfs holds busybox (from busybox-static, fetched
the same way), the guest's first program (init, beside this file) and the
kernel modules the rig needs, in the order they must be loaded.

The cache (XEDO_VM_CACHE, else $XDG_CACHE_HOME/xedo/vm, else ~/.cache/xedo/vm)
holds, per kernel package and version and list of modules, the kernel and those modules; per
busybox version, the busybox program; and the initramfs, named after a hash
of everything that went into it (kernel, busybox, init, the modules), so that
a change of any of them makes a new one. Several runs may prepare at once: a
lock file keeps them one after another.

    python3 tests/vm/vmimage.py          prepares and prints the kernel's and the initramfs's paths
"""

import fcntl
import gzip
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

Here = pathlib.Path(__file__).resolve().parent

# What the guest loads, each with what it needs before it (found in the
# modules' own "depends" field): virtio's PCI transport; the host's tree and
# the job folder over 9p; the control channel (virtio-serial) and entropy
# (virtio-rng, so that programs asking for random numbers never wait); the
# USB host controller (QEMU's xHCI) and the FTDI adapter's driver; an
# overlay file system, for folders that must look writable over the
# read-only tree (a wine prefix).
Modules = ["virtio_pci", "9pnet_virtio", "9p", "virtio_console", "virtio_rng", "xhci_pci", "ftdi_sio", "overlay"]


class PrepareError(Exception):
    """The kernel or the initramfs could not be made; the message says why."""


def Cache():
    if os.environ.get("XEDO_VM_CACHE"):
        return pathlib.Path(os.environ["XEDO_VM_CACHE"])
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return pathlib.Path(base) / "xedo" / "vm"


def Run(args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        raise PrepareError(f"{' '.join(map(str, args))} failed ({done.returncode}): {done.stderr.strip()[-600:]}")
    return done.stdout


def AptField(package, field):
    """A field of the candidate version of package, or None when apt knows no such package."""
    done = subprocess.run(["apt-cache", "show", "--no-all-versions", package], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    for line in done.stdout.splitlines():
        if line.startswith(field + ": "):
            return line.split(": ", 1)[1].strip()
    return None


def Known(package):
    """apt's candidate version of package, after apt-get update if apt's lists do not know it."""
    version = AptField(package, "Version")
    if version is None:
        Run(["apt-get", "update", "-qq"])
        version = AptField(package, "Version")
    if version is None:
        raise PrepareError(f"apt knows no package {package}")
    return version


def KernelPackage():
    """The kernel package linux-image-amd64 depends on, and its version."""
    Known("linux-image-amd64")
    depends = AptField("linux-image-amd64", "Depends") or ""
    names = [d.split()[0] for d in depends.split(",") if d.strip().startswith("linux-image-")]
    if not names:
        raise PrepareError(f"linux-image-amd64 depends on no kernel package: {depends!r}")
    return names[0], Known(names[0])


def Download(package, folder):
    """The .deb of package, fetched into folder with apt-get download."""
    Run(["apt-get", "download", "-q", package], cwd=folder)
    debs = sorted(pathlib.Path(folder).glob(f"{package}_*.deb"))
    if not debs:
        raise PrepareError(f"apt-get download {package} left no .deb")
    return debs[-1]


def ModuleInfo(ko):
    """A module file's name and the modules it depends on, from its .modinfo strings."""
    name, deps = None, []
    for field in ko.read_bytes().split(b"\0"):
        if field.startswith(b"name="):
            name = field[5:].decode()
        elif field.startswith(b"depends="):
            deps = [d for d in field[8:].decode().split(",") if d]
    return name or ko.stem, deps


def LoadOrder(tree, wanted):
    """The module files wanted needs, each after those it depends on: [(name, path)]."""
    files = {}
    for ko in tree.rglob("*.ko"):
        files[ko.stem.replace("-", "_")] = ko
    order, seen = [], set()

    def Add(name):
        key = name.replace("-", "_")
        if key in seen:
            return
        if key not in files:
            raise PrepareError(f"the kernel has no module {name}")
        seen.add(key)
        _, deps = ModuleInfo(files[key])
        for d in deps:
            Add(d)
        order.append((key, files[key]))

    for m in wanted:
        Add(m)
    return order


def PrepareKernel(cache):
    """The cached kernel of the current Debian package: (folder, kernel release)."""
    package, version = KernelPackage()
    wanted = hashlib.sha256(" ".join(Modules).encode()).hexdigest()[:8]
    folder = cache / f"{package}_{version}-{wanted}"
    if (folder / "ready").exists():
        return folder, (folder / "release").read_text().strip()
    with tempfile.TemporaryDirectory(dir=cache) as tmp:
        tmp = pathlib.Path(tmp)
        deb = Download(package, tmp)
        Run(["dpkg-deb", "-x", str(deb), str(tmp / "x")])
        kernels = sorted((tmp / "x" / "boot").glob("vmlinuz-*"))
        trees = sorted((tmp / "x" / "lib" / "modules").glob("*"))
        if not kernels or not trees:
            raise PrepareError(f"{deb.name} holds no boot/vmlinuz-* or lib/modules/*")
        release = trees[0].name
        stage = tmp / "kernel"
        (stage / "modules").mkdir(parents=True)
        shutil.copy(kernels[0], stage / "vmlinuz")
        for name, ko in LoadOrder(trees[0], Modules):
            shutil.copy(ko, stage / "modules" / f"{name}.ko")
        (stage / "modules" / "order").write_text(
            "\n".join(name for name, _ in LoadOrder(trees[0], Modules)) + "\n")
        (stage / "release").write_text(release + "\n")
        (stage / "ready").write_text(f"{package} {version}\n")
        if folder.exists():
            shutil.rmtree(folder)
        stage.rename(folder)
    return folder, release


def PrepareBusybox(cache):
    version = Known("busybox-static")
    folder = cache / f"busybox-static_{version}"
    if (folder / "busybox").exists():
        return folder / "busybox"
    with tempfile.TemporaryDirectory(dir=cache) as tmp:
        tmp = pathlib.Path(tmp)
        deb = Download("busybox-static", tmp)
        Run(["dpkg-deb", "-x", str(deb), str(tmp / "x")])
        stage = tmp / "busybox"
        stage.mkdir()
        shutil.copy(tmp / "x" / "bin" / "busybox", stage / "busybox")
        if folder.exists():
            shutil.rmtree(folder)
        stage.rename(folder)
    return folder / "busybox"


def Newc(entries):
    """A cpio archive in the "newc" format of the kernel's initramfs: entries are (path, mode, data)."""
    out = bytearray()
    for ino, (path, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], start=1):
        name = path.encode() + b"\0"
        head = "070701" + "".join(f"{v:08x}" for v in (ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0))
        out += head.encode() + name
        out += b"\0" * (-len(out) % 4)
        out += data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def Prepare():
    """Makes (or finds) the kernel and the initramfs: a dict with kernel, initrd, release and their names."""
    cache = Cache()
    cache.mkdir(parents=True, exist_ok=True)
    with open(cache / "lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        kernel, release = PrepareKernel(cache)
        busybox = PrepareBusybox(cache)
        init = (Here / "init").read_bytes()
        order = (kernel / "modules" / "order").read_text().split()
        digest = hashlib.sha256()
        for part in (release.encode(), busybox.read_bytes(), init, " ".join(order).encode()):
            digest.update(hashlib.sha256(part).digest())
        initrd = cache / f"initramfs-{release}-{digest.hexdigest()[:16]}.gz"
        if not initrd.exists():
            entries = [("bin", 0o40755, b""), ("bin/busybox", 0o100755, busybox.read_bytes()),
                       ("init", 0o100755, init), ("modules", 0o40755, b"")]
            for name in order:
                entries.append((f"modules/{name}.ko", 0o100644, (kernel / "modules" / f"{name}.ko").read_bytes()))
            entries.append(("modules/order", 0o100644, ("\n".join(order) + "\n").encode()))
            for d in ("dev", "proc", "sys", "host"):
                entries.append((d, 0o40755, b""))
            tmp = initrd.with_suffix(".tmp")
            tmp.write_bytes(gzip.compress(Newc(entries), compresslevel=1, mtime=0))
            tmp.rename(initrd)
        return {"kernel": kernel / "vmlinuz", "initrd": initrd, "release": release,
                "package": (kernel / "ready").read_text().strip()}


if __name__ == "__main__":
    try:
        image = Prepare()
    except PrepareError as e:
        print(f"vmimage: {e}", file=sys.stderr)
        sys.exit(1)
    print(f"{image['package']}\n{image['kernel']}\n{image['initrd']}")
