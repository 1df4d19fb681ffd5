#!/usr/bin/env python3
"""Checks that libko.so exports the library's functions and nothing else."""
import re
import subprocess
import sys


def main():
    library, table = sys.argv[1], sys.argv[2]
    names = set()
    with open(table) as lines:
        for line in lines:
            if line.strip() and not line.startswith("#"):
                names.add(line.split("\t")[1])
    output = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                            text=True).stdout
    faults = []
    exported = set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) < 3 or fields[1] not in "TtWiDdBbRrV":
            continue
        symbol = fields[2].split("@")[0]
        exported.add(symbol)
        if symbol not in names:
            faults.append("exports %s, which is not one of the library's functions" % symbol)
    if not exported:
        faults.append("exports nothing")
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("%s: %d exports, all the library's own" % (library, len(exported)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
