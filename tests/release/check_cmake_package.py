#!/usr/bin/env python3
"""Unpacks the release zip and uses it as a CMake package from a small C
project configured with a MinGW toolchain: find_package(ko) alone must give
ko::ko for this pointer size, the program must build and run beside the
package's DLL (copied there through $<TARGET_RUNTIME_DLLS>), and
find_package(ko 2.0) must refuse the package.

    check_cmake_package.py ZIP --toolchain FILE -- RUNNER...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

CONSUMER = """cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(ko {version} REQUIRED)
add_executable(consumer uses_package.c)
target_link_libraries(consumer PRIVATE ko::ko)
add_custom_command(TARGET consumer POST_BUILD
  COMMAND ${{CMAKE_COMMAND}} -E copy $<TARGET_RUNTIME_DLLS:consumer> $<TARGET_FILE_DIR:consumer>
  COMMAND_EXPAND_LISTS)
"""


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--toolchain", required=True)
    args = parser.parse_args(sys.argv[1:split])
    args.toolchain, args.zip = os.path.abspath(args.toolchain), os.path.abspath(args.zip)
    runner = sys.argv[split + 1:]
    here = os.path.dirname(os.path.abspath(__file__))
    if not os.path.isfile(args.zip):
        print("FAULT: %s is missing (./build.sh makes it)" % args.zip)
        return 1
    faults = []
    with tempfile.TemporaryDirectory(dir=os.path.dirname(args.zip)) as work:
        with zipfile.ZipFile(args.zip) as archive:
            archive.extractall(os.path.join(work, "unpacked"))
        package = os.path.join(work, "unpacked", os.path.basename(args.zip)[:-len(".zip")])
        for version, must_configure in (("1.0", True), ("2.0", False), ("0.9", False), ("1.3", False)):
            project = os.path.join(work, "consumer-" + version)
            os.makedirs(project)
            shutil.copy(os.path.join(here, "uses_package.c"), project)
            with open(os.path.join(project, "CMakeLists.txt"), "w") as out:
                out.write(CONSUMER.format(version=version))
            build = os.path.join(project, "build")
            configured = subprocess.run(["cmake", "-S", project, "-B", build, "-G", "Ninja",
                                         "-DCMAKE_TOOLCHAIN_FILE=" + args.toolchain,
                                         "-DCMAKE_PREFIX_PATH=" + package], capture_output=True, text=True)
            if not must_configure:
                if configured.returncode == 0:
                    faults.append("find_package(ko %s) accepted the 1.2 package" % version)
                continue
            if configured.returncode != 0:
                faults.append("find_package(ko 1.0) failed:\n" + (configured.stdout + configured.stderr)[-1500:])
                continue
            built = subprocess.run(["cmake", "--build", build], capture_output=True, text=True)
            if built.returncode != 0:
                faults.append("the consumer does not build:\n" + (built.stdout + built.stderr)[-1500:])
                continue
            beside = os.path.join(build, "ko.dll")
            pointer_size = "x64" if "x86_64" in open(args.toolchain).read() else "x86"
            expected = os.path.join(package, pointer_size, "ko.dll")
            if not os.path.isfile(beside) or open(beside, "rb").read() != open(expected, "rb").read():
                faults.append("the consumer's folder does not hold the package's %s/ko.dll" % pointer_size)
            ran = subprocess.run(runner + [os.path.join(build, "consumer.exe")], capture_output=True, text=True,
                                 cwd=build, timeout=300)
            if ran.returncode != 0:
                faults.append("the consumer exits %d: %s" % (ran.returncode, (ran.stdout + ran.stderr)[-800:]))
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("the release zip works as a CMake package: ko::ko built, run, and 0.9, 1.3 and 2.0 refused")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
