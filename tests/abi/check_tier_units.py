#!/usr/bin/env python3
"""Checks that each unit building the pixel routines for one CPU tier defines
no symbol outside that tier's namespace.

Such a unit is compiled for its tier's instruction set.  An inline function
it emits out of line under a shared name (a helper from a common header, a
standard template) would be merged by the linker with every other unit's
copy, and any caller could end up running the AVX2 or AVX-512 one on a CPU
without it.

Usage: check_tier_units.py NM OBJECT...  (an argument may hold several
objects separated by ';'; objects not named <group>.<tier>.* are skipped)."""
import re
import subprocess
import sys

TIERS = ("baseline", "avx2", "avx512vbmi", "avx512")


def tier_of(path):
    match = re.search(r"\.(%s)\.c(pp)?\.(o|obj)$" % "|".join(TIERS), path)
    return match.group(1) if match else None


def main():
    nm = sys.argv[1]
    objects = [path for argument in sys.argv[2:] for path in argument.split(";") if path]
    faults, checked = [], 0
    for path in objects:
        tier = tier_of(path)
        if tier is None:
            continue
        checked += 1
        output = subprocess.run([nm, "-C", "--defined-only", path], check=True, capture_output=True,
                                text=True).stdout
        for line in output.splitlines():
            fields = line.split(None, 2)
            if len(fields) < 3:
                continue
            kind, name = fields[1], fields[2]
            local = kind.islower() and kind not in "uvw"
            if local or name.startswith(".") or name.startswith("ko::%s::" % tier):
                continue
            faults.append("%s defines %s (%s) outside ko::%s" % (path.split("/")[-1], name, kind, tier))
    if checked == 0:
        faults.append("no tier unit among the objects")
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("%d tier units, each defining symbols of its own tier only" % checked)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
