#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The programs on the kernel's own serial drivers, in a virtual machine (vmrig.py).

Each suite (a file tests/vm/*_cases.py declares it) runs in one boot of the
guest, case after case; a case that fails is reported and the next one runs.

    vm_test.py --list            the suites, one a line
    vm_test.py --cases SUITE     the suite's cases, one a line
    vm_test.py SUITE [CASE...]   boots the guest and runs the suite's cases (all, or those
                                 named: names or shell patterns); exit 0 when every case
                                 passed, 1 otherwise

There is no skipping: a machine that cannot run the guest (no QEMU, no
kernel to be had) fails, saying why. XEDO_VM_KEEP=1 keeps the guest's folder
(every log, every case's files) after a run that passed too; after a failure
it is always kept, and named.
"""

import fnmatch
import importlib
import os
import pathlib
import sys
import time
import traceback

Here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(Here))
import vmrig  # noqa: E402

for path in sorted(Here.glob("*_cases.py")):
    importlib.import_module(path.stem)


def Main(argv):
    if argv == ["--list"]:
        print("\n".join(vmrig.Suite.All))
        return 0
    if len(argv) == 2 and argv[0] == "--cases" and argv[1] in vmrig.Suite.All:
        print("\n".join(vmrig.Suite.All[argv[1]].cases))
        return 0
    if not argv or argv[0] not in vmrig.Suite.All:
        print(__doc__.split("\n\n")[2], file=sys.stderr)
        return 2
    suite = vmrig.Suite.All[argv[0]]
    wanted = [name for name in suite.cases if len(argv) == 1 or any(fnmatch.fnmatch(name, p) for p in argv[1:])]
    if not wanted:
        print(f"vm_test.py: suite {suite.name} has no case {' '.join(argv[1:])}", file=sys.stderr)
        return 2

    failed = []
    vm = vmrig.Guest(name=f"vm-{suite.name}", **suite.guest)
    try:
        try:
            vm.boot()
        except vmrig.Failure as e:
            failed = list(wanted)
            print(f"FAIL {suite.name}: the guest did not start: {e}", flush=True)
            if vm.console() and vm.console()[-3000:] not in str(e):
                print(f"     its console: {vm.console()[-3000:]}", flush=True)
            return 1
        print(f"== suite {suite.name}: the guest booted in {vm.boot_seconds:.1f} s "
              f"({vm.image['package']}, {vm.cpus} processors, {vm.memory} MB)", flush=True)
        for name in wanted:
            start = time.monotonic()
            print(f"== case {name}", flush=True)
            try:
                with vm.case(name):
                    suite.cases[name](vm)
                print(f"PASS {name} ({time.monotonic() - start:.1f} s)", flush=True)
            except Exception as e:  # noqa: BLE001 - every case's failure is reported, then the next runs
                failed.append(name)
                detail = str(e) if isinstance(e, vmrig.Failure) else traceback.format_exc()
                print(f"FAIL {name} ({time.monotonic() - start:.1f} s): {detail}", flush=True)
                print(f"     its files: {vm.case_dir} and {vm.job}/{vm.case_id}-*", flush=True)
                try:
                    vm._check_alive()
                except vmrig.Failure:
                    print("the guest has ended: the cases left are not run", flush=True)
                    failed += [n for n in wanted[wanted.index(name) + 1:]]
                    break
    finally:
        vm.close(keep=bool(failed) or os.environ.get("XEDO_VM_KEEP") == "1")
    print(f"== suite {suite.name}: {len(wanted) - len(failed)} of {len(wanted)} cases passed"
          + (f"; failed: {' '.join(failed)}" if failed else ""), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(Main(sys.argv[1:]))
