#!/usr/bin/env python3
"""Packs the native build for Linux users into build/dist:

    ko_VERSION_amd64.deb              for Debian and Ubuntu (apt install ./ko_...deb)
    ko-VERSION-linux-x86_64.tar.gz    the same tree, relocatable, for the others

    make_linux_release.py ROOT [--build DIR] [--out DIR]

Both hold what `cmake --install` of the native build installs (libko and
libkodevice in the multiarch folder, the ko tool, the headers, the CMake
package, the pkg-config file, the manual page), the reference manual and the
licence.  The .deb is laid out as Debian's policy asks: binaries stripped, no
RUNPATH (the libraries are on the system's path), the manual page
compressed, a copyright file, the ldconfig trigger and a shlibs file, its
dependencies found by dpkg-shlibdeps.  The tarball keeps the $ORIGIN
RUNPATHs, so its tool runs from wherever it is unpacked; a program built
against it passes -Wl,-rpath,DIR/lib/ARCH (the manual says so).

Every time stamp is the commit's (or SOURCE_DATE_EPOCH), every owner root.
"""
import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_release  # noqa: E402  (the zip's stamps and version)

SUMMARY = "raster effects on GDI device contexts, with the ko tool"
DESCRIPTION = """\
 ko is a stateless library of raster effects (brightness, hue, blur, emboss,
 keyed and alpha blits, rotation, zoom, blended text, grid lines, a spot
 light) over Win32-style device contexts, with the device layer that gives
 them on Linux. This package holds libko and libkodevice, their C headers,
 CMake package and pkg-config file, and the ko command-line tool, which runs
 any effect over PNG, JPEG, BMP, GIF, TIFF and WebP pictures, one or a whole
 folder at a time, keeping their orientation, colour profile and metadata."""

# What lintian says of this package that holds by design, each with why.
OVERRIDES = """\
# One package holds the libraries, their headers and the tool, as the release
# zip does for Windows: a user installs one file.
ko: package-name-doesnt-match-sonames libko1 libkodevice1
ko: link-to-shared-library-in-wrong-package *
"""


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("make_linux_release: %s is not in %s's cache" % (name, build))


def install(build, prefix, destdir=None):
    environment = dict(os.environ)
    if destdir:
        environment["DESTDIR"] = destdir
    ran = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True,
                         env=environment)
    if ran.returncode != 0:
        raise SystemExit("make_linux_release: cmake --install failed:\n" + ran.stderr)


def elf_files(tree):
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def strip(path, keep_runpath=True):
    subprocess.run(["strip", "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note", path],
                   check=True)
    if not keep_runpath:
        subprocess.run(["patchelf", "--remove-rpath", path], check=True)


def add_docs(root, docs, manual):
    os.makedirs(docs, exist_ok=True)
    shutil.copy(os.path.join(root, "README.md"), os.path.join(docs, "README.md"))
    if manual and os.path.isdir(manual):
        shutil.copytree(manual, os.path.join(docs, "manual"), dirs_exist_ok=True)
    # The C sample, which builds against the installed tree as it stands.
    samples = os.path.join(docs, "samples", "c")
    os.makedirs(samples, exist_ok=True)
    for name in ("CMakeLists.txt", "ko_sample_linux.c"):
        shutil.copy(os.path.join(root, "samples", "c", name), samples)


def copyright_text(root):
    with open(os.path.join(root, "LICENSE")) as f:
        licence = f.read().strip()
    holder = re.search(r"Copyright \(c\) (.+)", licence).group(1)
    body = "\n".join(" " + line if line.strip() else " ." for line in licence.splitlines()[2:])
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: ko\n\n"
            "Files: *\nCopyright: %s\nLicense: Expat\n\n"
            "License: Expat\n%s\n" % (holder, body))


def gzipped(data, stamp):
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", compresslevel=9, mtime=stamp, filename="") as f:
        f.write(data)
    return out.getvalue()


def normalise(tree, stamp):
    for folder, names, files in os.walk(tree):
        for name in names:
            os.chmod(os.path.join(folder, name), 0o755)
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            executable = os.access(path, os.X_OK) and ("/bin/" in path or path.endswith(".sh"))
            os.chmod(path, 0o755 if executable else 0o644)
    for folder, names, files in os.walk(tree):
        for name in names + files:
            os.utime(os.path.join(folder, name), (stamp, stamp), follow_symlinks=False)
    os.utime(tree, (stamp, stamp))


def make_deb(root, build, out, version, libdir, stamp, manual):
    work = tempfile.mkdtemp(prefix="ko-deb-")
    try:
        stage = os.path.join(work, "stage")
        install(build, "/usr", destdir=stage)
        for path in elf_files(stage):
            strip(path, keep_runpath=False)
        man = os.path.join(stage, "usr", "share", "man", "man1", "ko.1")
        with open(man, "rb") as f:
            page = f.read()
        os.remove(man)
        with open(man + ".gz", "wb") as f:
            f.write(gzipped(page, stamp))
        docs = os.path.join(stage, "usr", "share", "doc", "ko")
        add_docs(root, docs, manual)
        with open(os.path.join(docs, "copyright"), "w") as f:
            f.write(copyright_text(root))
        changelog = ("ko (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- ko.dll developers "
                     "<ko@users.noreply.github.com>  %s\n" %
                     (version, version, time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(stamp))))
        with open(os.path.join(docs, "changelog.gz"), "wb") as f:
            f.write(gzipped(changelog.encode(), stamp))
        overrides = os.path.join(stage, "usr", "share", "lintian", "overrides")
        os.makedirs(overrides)
        with open(os.path.join(overrides, "ko"), "w") as f:
            f.write(OVERRIDES)
        # Its dependencies, as Debian finds them: dpkg-shlibdeps reads a
        # source package's control file, and takes ours from the stage.
        debian = os.path.join(work, "debian")
        os.makedirs(debian)
        with open(os.path.join(debian, "control"), "w") as f:
            f.write("Source: ko\n\nPackage: ko\nArchitecture: amd64\n")
        with open(os.path.join(debian, "shlibs.local"), "w") as f:
            f.write("libko 1 ko\nlibkodevice 1 ko\n")
        binaries = sorted(elf_files(stage))
        found = subprocess.run(["dpkg-shlibdeps", "-O", "-xko", "-l" + os.path.join(stage, "usr", libdir)]
                               + binaries, cwd=work, capture_output=True, text=True)
        if found.returncode != 0:
            raise SystemExit("make_linux_release: dpkg-shlibdeps failed:\n" + found.stderr)
        depends = found.stdout.strip().split("=", 1)[1] if "=" in found.stdout else ""
        control = os.path.join(stage, "DEBIAN")
        os.makedirs(control)
        size = sum(os.path.getsize(os.path.join(folder, name)) for folder, _, names in os.walk(stage)
                   for name in names if not os.path.islink(os.path.join(folder, name)))
        with open(os.path.join(control, "control"), "w") as f:
            f.write("Package: ko\nVersion: %s\nArchitecture: amd64\n"
                    "Maintainer: ko.dll developers <ko@users.noreply.github.com>\n"
                    "Installed-Size: %d\nDepends: %s\nSection: graphics\nPriority: optional\n"
                    "Description: %s\n%s\n" % (version, (size + 1023) // 1024, depends, SUMMARY, DESCRIPTION))
        with open(os.path.join(control, "triggers"), "w") as f:
            f.write("activate-noawait ldconfig\n")
        with open(os.path.join(control, "shlibs"), "w") as f:
            f.write("libko 1 ko (>= %s)\nlibkodevice 1 ko (>= %s)\n" % (version, version))
        sums = []
        for folder, _, names in os.walk(stage):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if "/DEBIAN" in path or os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    sums.append("%s  %s" % (hashlib.md5(f.read()).hexdigest(), os.path.relpath(path, stage)))
        with open(os.path.join(control, "md5sums"), "w") as f:
            f.write("\n".join(sorted(sums, key=lambda line: line[34:])) + "\n")
        normalise(stage, stamp)
        for name in ("control", "triggers", "shlibs", "md5sums"):
            os.chmod(os.path.join(control, name), 0o644)
        target = os.path.join(out, "ko_%s_amd64.deb" % version)
        environment = dict(os.environ, SOURCE_DATE_EPOCH=str(stamp))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", stage, target], check=True,
                       stdout=subprocess.DEVNULL, env=environment)
        return target
    finally:
        shutil.rmtree(work, ignore_errors=True)


def make_tarball(root, build, out, version, stamp, manual):
    work = tempfile.mkdtemp(prefix="ko-tar-")
    try:
        name = "ko-%s-linux-x86_64" % version
        tree = os.path.join(work, name)
        install(build, tree)
        for path in elf_files(tree):
            strip(path, keep_runpath=True)
        add_docs(root, os.path.join(tree, "share", "doc", "ko"), manual)
        shutil.copy(os.path.join(root, "LICENSE"), os.path.join(tree, "share", "doc", "ko", "LICENSE"))
        normalise(tree, stamp)
        target = os.path.join(out, name + ".tar.gz")

        def reset(info):
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = stamp
            return info
        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
            entries = []
            for folder, names, files in os.walk(tree):
                names.sort()
                entries += [os.path.join(folder, n) for n in names + files]
            tar.add(tree, arcname=name, recursive=False, filter=reset)
            for path in sorted(entries):
                tar.add(path, arcname=os.path.join(name, os.path.relpath(path, tree)), recursive=False,
                        filter=reset)
        with open(target, "wb") as f:
            f.write(gzipped(raw.getvalue(), stamp))
        return target
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--build")
    parser.add_argument("--out")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    build = args.build or os.path.join(root, "build", "native")
    out = args.out or os.path.join(root, "build", "dist")
    os.makedirs(out, exist_ok=True)
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    libdir = cache_value(build, "CMAKE_INSTALL_LIBDIR")
    stamp = make_release.source_date_epoch(root)
    manual = os.path.join(root, "build", "manual")
    print(make_deb(root, build, out, version, libdir, stamp, manual))
    print(make_tarball(root, build, out, version, stamp, manual))


if __name__ == "__main__":
    sys.exit(main())
