#!/usr/bin/env python3
"""Unpacks the release zip and proves it: exactly the files a caller needs,
each DLL byte-identical to the one the tests ran, and a C program built only
from the package's header and each import library for this architecture
that runs against the package's DLL.

    check_release.py ZIP --arch x86|x64 --dll TESTED.dll --cc COMPILER -- RUNNER...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

EXPECTED = [
    "README.txt", "dotnet/Ko.cs", "include/ko.h", "vb/ko.bas", "vb/ko.tlb", "vba64/ko.bas",
    "x64/ko.dll", "x64/ko.lib", "x64/libko.dll.a", "x86/ko.dll", "x86/ko.lib", "x86/libko.dll.a",
]


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--arch", required=True, choices=["x86", "x64"])
    parser.add_argument("--dll", required=True)
    parser.add_argument("--cc", required=True)
    args = parser.parse_args(sys.argv[1:split])
    runner = sys.argv[split + 1:]
    here = os.path.dirname(os.path.abspath(__file__))
    if not os.path.isfile(args.zip):
        print("FAULT: %s is missing (./build.sh makes it)" % args.zip)
        return 1
    faults = []
    with zipfile.ZipFile(args.zip) as archive, tempfile.TemporaryDirectory(dir=os.path.dirname(args.zip)) as work:
        names = archive.namelist()
        top = os.path.basename(args.zip)[:-len(".zip")]
        inside = sorted(n[len(top) + 1:] for n in names if n.startswith(top + "/"))
        if len(inside) != len(names) or inside != EXPECTED:
            faults.append("the package holds %s, expected %s under %s/" % (sorted(names), EXPECTED, top))
        archive.extractall(work)
        package = os.path.join(work, top)
        dll = os.path.join(package, args.arch, "ko.dll")
        if not os.path.isfile(dll) or open(dll, "rb").read() != open(args.dll, "rb").read():
            faults.append("%s/ko.dll differs from the tested %s (./build.sh packs the DLLs it built)" % (args.arch, args.dll))
        for library in ("libko.dll.a", "ko.lib"):
            run_dir = os.path.join(work, "run-" + library)
            os.makedirs(run_dir)
            shutil.copy(dll, run_dir)
            program = os.path.join(run_dir, "uses_package.exe")
            build = subprocess.run([args.cc, "-std=c99", "-Wall", "-Werror", "-I", os.path.join(package, "include"),
                                    os.path.join(here, "uses_package.c"), os.path.join(package, args.arch, library),
                                    "-lgdi32", "-o", program], capture_output=True, text=True)
            if build.returncode != 0:
                faults.append("building against %s/%s failed: %s" % (args.arch, library, build.stderr[-1500:]))
                continue
            ran = subprocess.run(runner + [program], capture_output=True, text=True, cwd=run_dir, timeout=300)
            if ran.returncode != 0:
                faults.append("the program linked with %s/%s failed (%d): %s" % (
                    args.arch, library, ran.returncode, (ran.stdout + ran.stderr)[-800:]))
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("release package: %d files; %s DLL as tested; both import libraries link and run" % (
            len(EXPECTED), args.arch))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
