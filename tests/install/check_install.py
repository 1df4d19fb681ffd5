#!/usr/bin/env python3
"""Installs the native build into a temporary prefix and builds a small C
program against the installed tree alone, once through find_package(ko) and
once through pkg-config, and runs both; find_package(ko 2.0) must refuse
this 1.x package.

Then the prefix moves elsewhere: Python's ctypes loads its libko.so, and
the tool and a program of the colour functions alone (which the linker
leaves without libkodevice) still run, libko finding libkodevice beside it.

With --tarball, the release's relocatable tarball is unpacked into a folder
of a random name instead, and the same must hold: its programs built with
the -Wl,-rpath flag the manual gives, run with no LD_LIBRARY_PATH.

Usage: check_install.py SOURCE_DIR BUILD_DIR [--tarball PATH]"""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

CONSUMER = """cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(ko {version} REQUIRED)
add_executable(consumer uses_package.c header_guards.c)
target_link_libraries(consumer PRIVATE ko::ko)
add_executable(colour_only colour_only.c)
target_link_libraries(colour_only PRIVATE ko::ko)
target_link_options(colour_only PRIVATE -Wl,--as-needed)
"""


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def uses_installed_library(program, prefix, environment):
    """None, or why `program` would not run on the installed libraries."""
    listed = run(["ldd", program], env=environment).stdout
    for line in listed.splitlines():
        if "libko" in line and os.path.realpath(prefix) not in line:
            return "%s takes %s" % (os.path.basename(program), line.strip())
    return None


def rgb_of(picture):
    """The red, green and blue of a PNG read by png_files, whatever its channels."""
    width, _, channels, rows = picture
    return [tuple(row[x * channels:x * channels + 3]) for row in rows for x in range(width)]


def manual_page_faults(prefix):
    """The installed manual page carries the tool's version and names every
    option its help lists."""
    page_path = os.path.join(prefix, "share", "man", "man1", "ko.1")
    if not os.path.exists(page_path):
        return []
    with open(page_path) as f:
        page = f.read().replace("\\-", "-").replace("\\c\n.IR ", "").replace("\\c\n.BI ", "")
    tool = os.path.join(prefix, "bin", "ko")
    version = run([tool, "--version"]).stdout.split()[-1]
    faults = [] if '"ko %s"' % version in page else ["ko.1 does not carry the version " + version]
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]+|-[a-z])\b", run([tool, "--help"]).stdout))
    for option in sorted(options):
        if option not in page:
            faults.append("ko.1 does not mention " + option)
    if len(options) < 8:
        faults.append("ko --help lists only %s" % sorted(options))
    return faults


def cached(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("FAULT: %s is not in the build's cache" % name)


def main():
    source, build = sys.argv[1], sys.argv[2]
    tarball = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--tarball" else None
    lib = cached(build, "CMAKE_INSTALL_LIBDIR")
    faults = []
    work = tempfile.mkdtemp(prefix="ko-install-")
    try:
        if tarball:
            folder = tempfile.mkdtemp(dir=work, prefix="unpacked-")
            with tarfile.open(tarball) as tar:
                tops = {member.name.split("/")[0] for member in tar.getmembers()}
                if len(tops) != 1:
                    raise SystemExit("FAULT: the tarball holds %s, not one folder" % sorted(tops))
                tar.extractall(folder, filter="tar")
            prefix = os.path.join(folder, tops.pop())
        else:
            prefix = os.path.join(work, "prefix")
            installed = run(["cmake", "--install", build, "--prefix", prefix])
            if installed.returncode != 0:
                raise SystemExit("FAULT: cmake --install failed:\n" + installed.stderr)
        for name in ("include/ko/ko.h", "include/ko/windows.h", "bin/ko", lib + "/libko.so.1",
                     lib + "/libkodevice.so.1", lib + "/cmake/ko/ko-config.cmake",
                     lib + "/cmake/ko/ko-config-version.cmake", lib + "/pkgconfig/ko.pc", "share/man/man1/ko.1"):
            if not os.path.exists(os.path.join(prefix, name)):
                faults.append("the installed tree has no " + name)
        faults += manual_page_faults(prefix)
        sources = [os.path.join(source, "tests", "release", "uses_package.c"),
                   os.path.join(source, "tests", "install", "header_guards.c")]
        colour_only = os.path.join(source, "tests", "install", "colour_only.c")
        # Only the installed tree: no build folder on any search path.
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("LD_LIBRARY_PATH", "CPATH", "C_INCLUDE_PATH", "LIBRARY_PATH")}

        for version, must_configure in (("1.0", True), ("2.0", False), ("0.9", False), ("1.3", False)):
            project = os.path.join(work, "consumer-" + version)
            os.makedirs(project)
            for path in sources + [colour_only]:
                shutil.copy(path, project)
            with open(os.path.join(project, "CMakeLists.txt"), "w") as out:
                out.write(CONSUMER.format(version=version))
            configured = run(["cmake", "-S", project, "-B", os.path.join(project, "build"),
                              "-DCMAKE_PREFIX_PATH=" + prefix], env=environment)
            if not must_configure:
                if configured.returncode == 0:
                    faults.append("find_package(ko %s) accepted the 1.2 package" % version)
                continue
            if configured.returncode != 0:
                faults.append("find_package(ko 1.0) failed:\n" + configured.stdout + configured.stderr)
                continue
            built = run(["cmake", "--build", os.path.join(project, "build")], env=environment)
            if built.returncode != 0:
                faults.append("the find_package(ko) program does not build:\n" + built.stdout + built.stderr)
                continue
            program = os.path.join(project, "build", "consumer")
            fault = uses_installed_library(program, prefix, environment)
            if fault:
                faults.append(fault)
            ran = run([program], env=environment)
            if ran.returncode != 0:
                faults.append("the find_package(ko) program exits %d: %s" % (ran.returncode, ran.stdout + ran.stderr))
            ran = run([os.path.join(project, "build", "colour_only")], env=environment)
            if ran.returncode != 0:
                faults.append("the find_package(ko) colour-only program exits %d: %s"
                              % (ran.returncode, ran.stdout + ran.stderr))

        pkg_environment = dict(environment, PKG_CONFIG_PATH=os.path.join(prefix, lib, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "ko"], env=pkg_environment)
        if flags.returncode != 0:
            faults.append("pkg-config knows no ko: " + flags.stderr.strip())
        else:
            # Built with the run path the manual gives, run with no
            # LD_LIBRARY_PATH.
            program = os.path.join(work, "consumer-pkg-config")
            rpath = "-Wl,-rpath," + os.path.join(prefix, lib)
            built = run(["cc", "-o", program] + sources + flags.stdout.split() + [rpath], env=environment)
            if built.returncode != 0:
                faults.append("the pkg-config program does not build:\n" + built.stderr)
            else:
                fault = uses_installed_library(program, prefix, environment)
                if fault:
                    faults.append(fault)
                ran = run([program], env=environment)
                if ran.returncode != 0:
                    faults.append("the pkg-config program exits %d: %s" % (ran.returncode, ran.stdout + ran.stderr))
            # The colour functions alone, linked as needed and run through
            # the prefix's folder on the program's own search path.
            program = os.path.join(work, "colour-only-pkg-config")
            built = run(["cc", "-o", program, colour_only, "-Wl,--as-needed"] + flags.stdout.split()
                        + [rpath], env=environment)
            if built.returncode != 0:
                faults.append("the pkg-config colour-only program does not build:\n" + built.stderr)
            else:
                if "libkodevice" in run(["readelf", "-d", program]).stdout:
                    faults.append("the colour-only program names libkodevice itself: it proves nothing")
                ran = run([program], env=environment)
                if ran.returncode != 0:
                    faults.append("the pkg-config colour-only program exits %d: %s"
                                  % (ran.returncode, ran.stdout + ran.stderr))

        # The C sample, as a Linux user builds it against this tree: the
        # pixels it writes are the tool's.
        sample = os.path.join(work, "sample")
        built = run(["cmake", "-S", os.path.join(source, "samples", "c"), "-B", sample, "-DCMAKE_PREFIX_PATH=" + prefix],
                    env=environment)
        if built.returncode == 0:
            built = run(["cmake", "--build", sample], env=environment)
        if built.returncode != 0:
            faults.append("the C sample does not build against the tree:\n" + (built.stdout + built.stderr)[-2000:])
        else:
            sys.path.insert(0, os.path.join(source, "tests", "cli"))
            from formats_test import png
            import png_files
            picture = os.path.join(work, "picture.png")
            with open(picture, "wb") as f:
                f.write(png(40, 30, [((x * 11) % 256, (y * 5) % 256, (x * y) % 256) for y in range(30)
                                     for x in range(40)]))
            ran = run([os.path.join(sample, "ko_sample"), picture, os.path.join(work, "sample.png")], env=environment)
            tool = os.path.join(prefix, "bin", "ko")
            made = run([tool, "apply", "emboss", "--depth", "1", picture, os.path.join(work, "tool.png")], env=environment)
            if ran.returncode != 0 or made.returncode != 0:
                faults.append("the C sample exits %d: %s" % (ran.returncode, ran.stderr + made.stderr))
            elif rgb_of(png_files.read(os.path.join(work, "sample.png"))) != \
                    rgb_of(png_files.read(os.path.join(work, "tool.png"))):
                faults.append("the C sample's picture differs from the ko tool's")

        # The installed tool finds its libraries beside it.
        listed = run([os.path.join(prefix, "bin", "ko"), "list"], env=environment)
        if listed.returncode != 0 or "koBrightness" not in listed.stdout:
            faults.append("the installed ko tool does not run: " + listed.stderr.strip())

        # Moved elsewhere, the tree still serves: its libraries name each
        # other relative to themselves.
        moved = os.path.join(work, "moved", "elsewhere")
        os.makedirs(os.path.dirname(moved))
        shutil.move(prefix, moved)
        loaded = run([sys.executable, "-c", "import ctypes, sys\n"
                      "ko = ctypes.CDLL(sys.argv[1])\n"
                      "print(hex(ko.koRGB(1, 2, 3)))", os.path.join(moved, lib, "libko.so.1")], env=environment)
        if loaded.returncode != 0 or loaded.stdout.strip() != "0x30201":
            faults.append("Python's ctypes cannot use the moved libko.so: " + (loaded.stderr.strip() or loaded.stdout))
        listed = run([os.path.join(moved, "bin", "ko"), "list"], env=environment)
        if listed.returncode != 0 or "koBrightness" not in listed.stdout:
            faults.append("the moved ko tool does not run: " + listed.stderr.strip())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("%s, and used through find_package(ko) and pkg-config" % ("unpacked" if tarball else "installed"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
