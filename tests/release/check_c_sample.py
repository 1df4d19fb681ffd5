#!/usr/bin/env python3
"""The C sample of the release zip as a user builds it: its CMakeLists.txt
configured with a MinGW toolchain against the unpacked zip, built, and run
beside the package's DLL on a picture; it must write the pixels the native
ko tool writes for the same effect.

    check_c_sample.py ZIP --toolchain FILE --tool NATIVE_KO -- RUNNER..."""
import argparse
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from exe_test import png, pixels  # noqa: E402


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--toolchain", required=True)
    parser.add_argument("--tool", required=True)
    args = parser.parse_args(sys.argv[1:split])
    runner = sys.argv[split + 1:]
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(args.zip))) as work:
        with zipfile.ZipFile(args.zip) as archive:
            archive.extractall(work)
        package = os.path.join(work, os.path.basename(args.zip)[:-len(".zip")])
        build = os.path.join(work, "build")
        for step in (["cmake", "-S", os.path.join(package, "samples", "c"), "-B", build, "-G", "Ninja",
                      "-DCMAKE_TOOLCHAIN_FILE=" + os.path.abspath(args.toolchain), "-DCMAKE_PREFIX_PATH=" + package],
                     ["cmake", "--build", build]):
            done = subprocess.run(step, capture_output=True, text=True)
            if done.returncode != 0:
                print("FAULT: %s failed:\n%s" % (" ".join(step), (done.stdout + done.stderr)[-2000:]))
                return 1
        rows = [bytes((x * 11 + y * 5 + k * 70) % 256 for x in range(40) for k in range(3)) for y in range(30)]
        with open(os.path.join(work, "in.png"), "wb") as f:
            f.write(png(40, 30, rows))
        ran = subprocess.run(runner + [os.path.join(build, "ko_sample.exe"), "in.png", "sample.png"], cwd=work,
                             capture_output=True, text=True, timeout=300)
        if ran.returncode != 0:
            print("FAULT: the sample exits %d: %s" % (ran.returncode, (ran.stdout + ran.stderr)[-1000:]))
            return 1
        subprocess.run([args.tool, "apply", "emboss", "--depth", "1", "in.png", "native.png"], cwd=work, check=True)
        with open(os.path.join(work, "sample.png"), "rb") as a, open(os.path.join(work, "native.png"), "rb") as b:
            if pixels(a.read()) != pixels(b.read()):
                print("FAULT: the C sample's picture differs from the ko tool's")
                return 1
    print("the C sample builds from the zip's CMake package, runs beside its DLL and writes the ko tool's pixels")
    return 0


if __name__ == "__main__":
    sys.exit(main())
