#!/usr/bin/env python3
"""The .deb a Linux user installs: its files are the install tree's (the
manual page compressed, the docs, copyright and lintian's overrides beside
them), its binaries stripped and without RUNPATH, lintian finds no error and
no warning, and in a clean Debian root made by mmdebstrap from Debian's own
packages `apt install ./ko_VERSION_amd64.deb` installs it, after which the
tool runs on a picture and C programs built with pkg-config and with
find_package(ko) run with no LD_LIBRARY_PATH, and so does the C sample
built with its own CMakeLists.txt.

Where no Debian root can be made (no mirror to reach), that part is skipped
with a note, and the exit status is 77 if nothing else failed.

    check_linux_release.py SOURCE_DIR BUILD_DIR DEB
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

CONSUMER = """cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(ko 1.0 REQUIRED)
add_executable(consumer uses_package.c header_guards.c)
target_link_libraries(consumer PRIVATE ko::ko)
"""

# Run inside the Debian root once the package is in.
INSIDE = """set -e
cd /tmp/ko-check
ko list | grep -q koBrightness
ko apply invert picture.png inverted.png
test -s inverted.png
cc -o by-pkg-config uses_package.c header_guards.c $(pkg-config --cflags --libs ko)
./by-pkg-config
cmake -S . -B build > /dev/null
cmake --build build > /dev/null
./build/consumer
cmake -S sample -B sample-build > /dev/null
cmake --build sample-build > /dev/null
./sample-build/ko_sample picture.png embossed.png
head -c 4 embossed.png | grep -q PNG
test -z "$LD_LIBRARY_PATH"
echo "inside: the tool, both programs and the C sample ran"
"""


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def files_of(tree):
    found = set()
    for folder, names, files in os.walk(tree):
        for name in names + files:
            path = os.path.join(folder, name)
            if os.path.isdir(path) and not os.path.islink(path):
                continue
            found.add(os.path.relpath(path, tree))
    return found


def main():
    source, build, deb = sys.argv[1:4]
    faults = []
    work = tempfile.mkdtemp(prefix="ko-deb-check-")
    skipped = None
    try:
        unpacked = os.path.join(work, "deb")
        extracted = run(["dpkg-deb", "-x", deb, unpacked])
        if extracted.returncode != 0:
            raise SystemExit("FAULT: dpkg-deb cannot unpack %s: %s" % (deb, extracted.stderr))
        installed = os.path.join(work, "installed")
        ran = run(["cmake", "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=installed))
        if ran.returncode != 0:
            raise SystemExit("FAULT: cmake --install failed: " + ran.stderr)
        packed, tree = files_of(unpacked), files_of(installed)
        expected = {name + ".gz" if name.endswith("/man1/ko.1") else name for name in tree}
        extras = {name for name in packed - expected
                  if name.startswith(("usr/share/doc/ko/", "usr/share/lintian/overrides/"))}
        for name in sorted(expected - packed):
            faults.append("the .deb lacks the installed " + name)
        for name in sorted(packed - expected - extras):
            faults.append("the .deb holds %s, which the install tree has not" % name)
        for name in ("usr/share/doc/ko/copyright", "usr/share/doc/ko/changelog.gz", "usr/share/doc/ko/manual/index.html"):
            if name not in packed:
                faults.append("the .deb has no " + name)
        for name in sorted(packed):
            path = os.path.join(unpacked, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            dynamic = run(["readelf", "-d", "-S", "-W", path]).stdout
            if "RUNPATH" in dynamic or "RPATH" in dynamic:
                faults.append(name + " has a run path: the system's libraries folder serves")
            if ".symtab" in dynamic:
                faults.append(name + " is not stripped")

        checked = run(["lintian", "--fail-on", "none", deb])
        for line in checked.stdout.splitlines():
            if line.startswith(("E:", "W:")):
                faults.append("lintian: " + line)
        if checked.returncode not in (0, 1) or "ko" not in checked.stdout + checked.stderr + " ko":
            faults.append("lintian did not run: " + checked.stderr.strip())

        # A clean Debian root, as Debian's own packages make it.
        root = os.path.join(work, "root")
        payload = os.path.join(work, "payload")
        os.makedirs(payload)
        shutil.copy(deb, os.path.join(payload, "ko.deb"))
        for path in (os.path.join(source, "tests", "release", "uses_package.c"),
                     os.path.join(source, "tests", "install", "header_guards.c")):
            shutil.copy(path, payload)
        with open(os.path.join(payload, "CMakeLists.txt"), "w") as f:
            f.write(CONSUMER)
        os.makedirs(os.path.join(payload, "sample"))
        for name in ("CMakeLists.txt", "ko_sample_linux.c", "ko_sample.c"):
            shutil.copy(os.path.join(source, "samples", "c", name), os.path.join(payload, "sample"))
        with open(os.path.join(payload, "inside.sh"), "w") as f:
            f.write(INSIDE)
        # A small picture: the gallery's own.
        sample = os.path.join(source, "docs", "gallery-source.png")
        shutil.copy(sample, os.path.join(payload, "picture.png"))
        mode = "root" if os.geteuid() == 0 else "unshare"
        strapped = run(["mmdebstrap", "--mode=" + mode, "--variant=apt", "--include=gcc,libc6-dev,pkg-config,cmake,make,libpng-dev",
                        "--customize-hook=echo ko-root-made; mkdir -p \"$1/tmp/ko-check\"",
                        "--customize-hook=sync-in " + payload + " /tmp/ko-check",
                        "--customize-hook=chroot \"$1\" apt-get install -y -q /tmp/ko-check/ko.deb",
                        "--customize-hook=chroot \"$1\" env -u LD_LIBRARY_PATH sh /tmp/ko-check/inside.sh",
                        "bookworm", root], timeout=900)
        output = strapped.stdout + strapped.stderr
        if strapped.returncode == 0:
            if "inside: the tool, both programs and the C sample ran" not in output:
                faults.append("the checks inside the Debian root said nothing:\n" + output[-2000:])
        elif "ko-root-made" in output:
            # The root was there: what failed is the package or its use.
            faults.append("in a clean Debian root the package failed:\n" + output[-3000:])
        else:
            skipped = "no clean Debian root could be made here (mmdebstrap: %s)" % output.strip().splitlines()[-1:]
    finally:
        subprocess.run(["rm", "-rf", work])
    for fault in faults:
        print("FAULT:", fault)
    if faults:
        return 1
    if skipped:
        print("SKIPPED:", skipped)
        return SKIPPED
    print("the .deb holds the install tree, lintian is content, and it installs and serves in a clean Debian root")
    return 0


if __name__ == "__main__":
    sys.exit(main())
