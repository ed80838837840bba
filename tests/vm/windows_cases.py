# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The Windows programs in the guest, under wine, on COM ports that are the guest's own devices.

The Windows build's programs (build-windows: xedo-update.exe, and the wizard
as its installer installs it) run under the guest's wine with COM1 on the 8250
driver's /dev/ttyS1 and COM2 on the ftdi_sio driver's /dev/ttyUSB0, through
the programs' own COM port over the system's communications functions and
wine's serial driver. They run in the Linux cases' boot, after them: what the
server sees is held against the same reference, the Linux programs' update on
a host pseudo-terminal.

The wine prefix is made on the host once and cached beside the guest's
kernel (Prefix): wine's registry names the two ports; in the guest it is
made writable in the guest's memory (the host's copy never changes), and
every case starts its wine server afresh (guest/wine.sh).
"""

import os
import pathlib
import re
import shutil
import subprocess

import linux_cases as L
import vmrig as V
import vmimage

# Wine in the guest needs more than the Linux programs: the Linux cases'
# guest is given the memory for both.
L.linux.guest["memory"] = max(L.linux.guest.get("memory", 1024), 2048)
Suite = L.linux

# Ports as wine's registry names them, and the guest's devices behind them.
Com = {"COM1": "ttyS1", "COM2": "ttyUSB0"}
# Bump when the prefix is made another way: a cached one is then made anew.
PrefixMake = 1
UpdateLimit = 400


def WinBuild():
    return pathlib.Path(os.environ.get("XEDO_WIN_BUILD", V.Source / "build-windows")).resolve()


def Installer():
    found = sorted(WinBuild().glob("korvanelle-update-*-setup.exe"))
    if not (WinBuild() / "bin" / "xedo-update.exe").exists() or not found:
        raise V.Failure(f"no Windows build with its installer in {WinBuild()} (scripts/windows.sh makes both)")
    return found[-1]


def WineVersion():
    done = subprocess.run(["wine", "--version"], capture_output=True, text=True)
    if done.returncode != 0:
        raise V.Failure("wine does not run on this machine (scripts/deps.sh installs it)")
    return done.stdout.strip()


def Prefix():
    """The guest's wine prefix, made on the host once per wine version and cached: a fresh 64-bit prefix whose
    registry names COM1 /dev/ttyS1 and COM2 /dev/ttyUSB0 (HKLM\\Software\\Wine\\Ports) and nothing else, with no
    links of COM ports (wine's services make them in the guest from that registry)."""
    slug = re.sub(r"[^A-Za-z0-9.]+", "-", WineVersion()).strip("-")
    prefix = vmimage.Cache() / f"wine-prefix-{slug}-{PrefixMake}"
    if (prefix / ".complete").exists():
        return prefix
    made = prefix.with_name(prefix.name + ".new")
    shutil.rmtree(made, ignore_errors=True)
    made.parent.mkdir(parents=True, exist_ok=True)
    helper = V.Source / "scripts" / "lib" / "wineprefix.sh"
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINEPREFIX")}
    done = subprocess.run(["bash", "-c", '. "$0" && WineUse "$1" && WineBoot -i && WineEnd', str(helper), str(made)],
                          env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, timeout=300)
    if done.returncode != 0 or not (made / "system.reg").exists():
        raise V.Failure(f"the guest's wine prefix was not made: {done.stderr[-800:]}")
    NamePorts(made / "system.reg")
    for link in (made / "dosdevices").glob("com*"):
        link.unlink()
    (made / ".complete").write_text(WineVersion() + "\n")
    shutil.rmtree(prefix, ignore_errors=True)
    made.rename(prefix)
    return prefix


def NamePorts(registry):
    """Writes COM1 and COM2, and no other port, into the key HKLM\\Software\\Wine\\Ports of system.reg."""
    text = registry.read_text(encoding="utf-8")
    key = "[Software\\\\Wine\\\\Ports]"
    at = text.find("\n" + key)
    if at < 0:
        raise V.Failure(f"no {key} in {registry}")
    start = text.index("\n", at + 1) + 1
    end = text.find("\n[", start)
    end = len(text) if end < 0 else end + 1
    body = [line for line in text[start:end].splitlines(keepends=True) if not line.startswith('"')]
    values = "".join(f'"{port}"="/dev/{device}"\n' for port, device in Com.items())
    # The key's time stamp line (#time=...) first, then the values, then the blank line.
    head = [line for line in body if line.startswith("#")]
    rest = [line for line in body if not line.startswith("#")]
    registry.write_text(text[:start] + "".join(head) + values + "".join(rest) + text[end:], encoding="utf-8")


def Wine(script):
    """A guest script with the wine prefix up (guest/wine.sh; it stays up for the next case)."""
    return (f'. "$XEDO_SOURCE/tests/vm/guest/wine.sh"\n'
            f'WineUp "{Prefix()}" || exit 1\n' + script)


def Results(done, name="update.json"):
    return {e["port"]: e for e in done.json(name) if e.get("event") == "result"}


@Suite.case("windows-install")
def WindowsInstall(vm):
    """The Windows stage's installer, run silently (/S) in the guest's prefix: the wizard and xedo-update.exe in
    the installation folder, as on the host."""
    setup = Installer()
    done = vm.run(Wine(f"""
        wine "{setup}" /S </dev/null >setup.out 2>&1
        echo "setup $?"
        # The installer hands its last steps to a process of its own: the uninstaller is its last file.
        WaitFor 120 test -f "$(Installed)/uninstall.exe" || echo "no uninstaller"
        for F in progXEDO.exe xedo-update.exe Qt6SerialPort.dll; do
          cmp "$(Installed)/$F" "$WinBin/../stage/$F" && echo "installed $F"
        done
        """), limit=300)
    L.Equal(done.code, 0, f"the guest's script ({done})")
    L.Contains(done.stdout, "setup 0", "the installer's exit code")
    for f in ("progXEDO.exe", "xedo-update.exe", "Qt6SerialPort.dll"):
        L.Contains(done.stdout, f"installed {f}", f"{f}, as staged, in the installation folder")


@Suite.case("windows-events")
def WindowsEvents(vm):
    """On each port, the server's answer to the first probe after a reset (its "U" to a 0x00) reaches the
    programs' COM port through the driver's own events: the port's thread waits with WaitCommEvent there, and
    never falls back to looking at the driver's input count (xedo-comcheck.exe ask)."""
    for port, device in Com.items():
        vm.serve(device)
    done = vm.run(Wine("".join(f"""
        Win xedo-comcheck.exe ask {port} 00 1 60000 >{port}.out 2>&1 </dev/null
        echo "{port} $?"
        """ for port in Com)), sysfs=L.FastTrigger, limit=300)
    L.Equal(done.code, 0, f"the guest's script ({done})")
    for port in Com:
        out = done.text(f"{port}.out").replace("\r", "")
        L.Contains(done.stdout, f"{port} 0", f"xedo-comcheck.exe's exit code on {port} ({out})")
        L.Contains(out, "received 55", f"the server's answer on {port}")
        L.Contains(out, "watch events", f"how the port heard it on {port}")


def Update(*ports):
    """xedo-update.exe on ports, its output in update.json and update.err, its exit code said."""
    return f'{UpdateCommand(*ports)}\necho "update $?"\n'


def UpdateCommand(*ports):
    return f'Win xedo-update.exe --json --no-history {" ".join(ports)} >update.json 2>update.err </dev/null'


def UpdateAndWizard(vm, update, wizard):
    """xedo-update.exe on the port update and, meanwhile, the installed wizard on the port wizard (chosen under
    Advanced), each updating the server there: the exit codes and outcomes, and what each server saw: the Linux
    programs' bytes, the reset in the order the protocol drives it, the release in its memory."""
    sims = {port: vm.serve(Com[port]) for port in (update, wizard)}
    done = vm.run(Wine(f"""
        {UpdateCommand(update)} &
        Cli=$!
        Wizard {wizard}
        echo "wizard $WizardCode"
        wait $Cli
        echo "update $?"
        """), sysfs=L.FastTrigger, limit=UpdateLimit)
    L.Equal(done.code, 0, f"the guest's script ({done})")
    L.Contains(done.stdout, "update 0", f"xedo-update.exe's exit code on {update} ({done.text('update.err')[-800:]})")
    L.Equal(Results(done).get(update, {}).get("outcome"), "updated", f"xedo-update.exe's outcome on {update}")
    L.Contains(done.stdout, "wizard 0", f"the wizard's exit code on Next after its update on {wizard}")
    L.Equal([(e.get("port"), e.get("outcome")) for e in done.json("wizard-history.json")], [(wizard, "updated")],
            "the wizard's history line")
    L.Check((done.dir / "wizard-end.png").exists(), "a picture of the wizard's last page")
    for port, sim in sims.items():
        L.SameBytes(sim.received(), L.Reference(vm), f"the bytes the server on {port} received")
        L.ResetInOrder(sim)
        L.MemoryIsTheRelease(sim)


@Suite.case("windows-update-COM2-wizard-COM1")
def WindowsUpdateCom2WizardCom1(vm):
    """xedo-update.exe through the FTDI adapter (COM2) and the wizard on the 8250 UART (COM1), at once."""
    UpdateAndWizard(vm, "COM2", "COM1")


@Suite.case("windows-update-COM1-wizard-COM2")
def WindowsUpdateCom1WizardCom2(vm):
    """xedo-update.exe on the 8250 UART (COM1) and the wizard through the FTDI adapter (COM2), at once."""
    UpdateAndWizard(vm, "COM1", "COM2")


@Suite.case("windows-pulled-COM2")
def WindowsPulledCom2(vm):
    """The USB adapter pulled out while xedo-update.exe writes the blocks through COM2 (QEMU's device_del): wine
    reports the device's failure to the port's thread, and the update fails as on Linux, with the line lost and
    the block."""
    sim = vm.serve("ttyUSB0")
    job = vm.start(Wine(Update("COM2")), limit=UpdateLimit)
    L.ProgrammingStarted(sim, job)
    vm.unplug()
    done = job.wait()
    L.Contains(done.stdout, "update 1", f"xedo-update.exe's exit code ({done}; {done.text('update.err')[-800:]})")
    result = Results(done).get("COM2", {})
    for key, want in (("outcome", "error"), ("reason", "line-lost"), ("phase", "programming")):
        L.Equal(result.get(key), want, f"the result's {key}")
    L.Check(result.get("address", "").startswith("0x"), f"the result names the block: {result}")
    L.Contains(result["message"], f"The line to the server failed while writing the blocks (block {result['address']})",
               "the words of the result")
    L.Contains(done.text("update.err"), "was the cable or the adapter unplugged?", "xedo-update.exe's standard error")
