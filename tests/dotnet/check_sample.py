#!/usr/bin/env python3
"""The C# sample as a user builds it under Mono: Ko.cs and KoBitmap.cs into
KoEffects.dll beside the shipped KoEffects.dll.config, the sample against
it and System.Drawing (Debian's libgdiplus); run on a picture, it must write
the pixels the native ko tool writes for the same effect, opaque.  A check
program built the same way holds KoBitmap to giving back every device
object it made and to handing out opaque Bitmaps.

With --nuget, the assembly and the native libraries come from the NuGet
package instead, installed by Debian's NuGet client from a local folder
feed and laid beside the program as a build lays a package's files; the
program then runs with no LD_LIBRARY_PATH.

    check_sample.py SOURCE_DIR LIBRARY_DIR KO_TOOL MCS MONO [--nuget NUPKG NUGET]"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from exe_test import png, pixels  # noqa: E402
import png_files  # noqa: E402


def from_nuget(package, nuget, work):
    """The package installed from a folder feed, its Linux files beside the
    program; None, or what went wrong."""
    feed = os.path.join(work, "feed")
    os.makedirs(feed)
    shutil.copy(package, feed)
    installed = subprocess.run([nuget, "install", "KoEffects", "-Source", feed, "-OutputDirectory",
                                os.path.join(work, "packages"), "-NonInteractive"], capture_output=True, text=True)
    if installed.returncode != 0:
        return "nuget install failed: " + installed.stdout + installed.stderr
    folders = [os.path.join(work, "packages", name) for name in os.listdir(os.path.join(work, "packages"))]
    if len(folders) != 1:
        return "nuget installed %s" % folders
    for part in (("lib", "net462", "KoEffects.dll"), ("lib", "net462", "KoEffects.dll.config"),
                 ("runtimes", "linux-x64", "native", "libko.so.1"),
                 ("runtimes", "linux-x64", "native", "libkodevice.so.1"),
                 ("runtimes", "win-x86", "native", "ko.dll"), ("runtimes", "win-x64", "native", "ko.dll"),
                 ("README.md",)):
        path = os.path.join(folders[0], *part)
        if not os.path.exists(path):
            return "the installed package has no " + "/".join(part)
        if part[0] == "lib" or part[1:2] == ("linux-x64",):
            shutil.copy(path, work)
    for bits, machine in (("x86", 0x14C), ("x64", 0x8664)):
        with open(os.path.join(folders[0], "runtimes", "win-" + bits, "native", "ko.dll"), "rb") as f:
            head = f.read(4096)
        at = int.from_bytes(head[0x3C:0x40], "little")
        if head[at:at + 4] != b"PE\0\0" or int.from_bytes(head[at + 4:at + 6], "little") != machine:
            return "runtimes/win-%s/native/ko.dll is not the %s DLL" % (bits, bits)
    return None


def main():
    source, libraries, tool, mcs, mono = sys.argv[1:6]
    nuget = sys.argv[7:9] if len(sys.argv) > 8 and sys.argv[6] == "--nuget" else None
    dotnet = os.path.join(source, "bindings", "dotnet")
    with tempfile.TemporaryDirectory() as work:
        if nuget:
            fault = from_nuget(nuget[0], nuget[1], work)
            if fault:
                print("FAULT: " + fault)
                return 1
            build_assembly = []
        else:
            shutil.copy(os.path.join(dotnet, "KoEffects.dll.config"), work)
            build_assembly = [
                [mcs, "-nologo", "-warnaserror+", "-target:library", "-r:System.Drawing.dll", "-out:KoEffects.dll",
                 os.path.join(dotnet, "Ko.cs"), os.path.join(dotnet, "KoBitmap.cs")]]
        steps = build_assembly + [
            [mcs, "-nologo", "-warnaserror+", "-r:KoEffects.dll", "-r:System.Drawing.dll", "-out:KoSample.exe",
             os.path.join(source, "samples", "csharp", "KoSample.cs")],
            [mcs, "-nologo", "-warnaserror+", "-r:KoEffects.dll", "-r:System.Drawing.dll", "-out:KoBitmapCheck.exe",
             os.path.join(os.path.dirname(os.path.abspath(__file__)), "KoBitmapCheck.cs")],
        ]
        shutil.copy(os.path.join(dotnet, "KoEffects.dll.config"), os.path.join(work, "KoBitmapCheck.exe.config"))
        for step in steps:
            built = subprocess.run(step, cwd=work, capture_output=True, text=True)
            if built.returncode != 0:
                print("FAULT: %s failed:\n%s" % (" ".join(step), built.stdout + built.stderr))
                return 1
        rows = [bytes((x * 7 + y * 13 + k * 50) % 256 for x in range(40) for k in range(3)) for y in range(30)]
        with open(os.path.join(work, "in.png"), "wb") as f:
            f.write(png(40, 30, rows))
        # The libraries as an installed tree would hold them: found by name;
        # from the package, beside the program.
        environment = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
        if not nuget:
            environment["LD_LIBRARY_PATH"] = libraries
        ran = subprocess.run([mono, "KoSample.exe", "in.png", "sample.png"], cwd=work, capture_output=True,
                             text=True, env=environment, timeout=300)
        if ran.returncode != 0:
            print("FAULT: the sample exits %d: %s" % (ran.returncode, ran.stdout + ran.stderr))
            return 1
        subprocess.run([tool, "apply", "emboss", "--depth", "1", "in.png", "native.png"], cwd=work, check=True)
        # The format of the output's extension: a JPEG is a JPEG.
        ran = subprocess.run([mono, "KoSample.exe", "in.png", "sample.jpg"], cwd=work, capture_output=True,
                             text=True, env=environment, timeout=300)
        with open(os.path.join(work, "sample.jpg"), "rb") as f:
            if ran.returncode != 0 or f.read(3) != b"\xff\xd8\xff":
                print("FAULT: KoSample in.png sample.jpg wrote no JPEG: %s" % (ran.stdout + ran.stderr))
                return 1
        with open(os.path.join(work, "sample.png"), "rb") as a, open(os.path.join(work, "native.png"), "rb") as b:
            ours, theirs = pixels(a.read()), pixels(b.read())
        if ours != theirs:
            print("FAULT: the sample's picture differs from the ko tool's")
            return 1
        with open(os.path.join(work, "sample.png"), "rb") as f:
            _, _, channels, written = png_files.decode(f.read())
        if channels == 4 and any(row[i] != 255 for row in written for i in range(3, len(row), 4)):
            print("FAULT: the sample's picture is not opaque")
            return 1
        # Every device object KoBitmap made is gone after Dispose, and the
        # Bitmap it gives is opaque.
        ran = subprocess.run([mono, "KoBitmapCheck.exe", "in.png"], cwd=work, capture_output=True, text=True,
                             env=environment, timeout=300)
        said = dict(line.split(" ", 1) for line in ran.stdout.splitlines() if " " in line)
        live = said.get("live", "").split()
        if ran.returncode != 0 or len(live) != 2 or live[0] != live[1] or said.get("transparent") != "0":
            print("FAULT: KoBitmap: exit %d, %r (expected as many live device objects after as before, and no "
                  "transparent pixel)" % (ran.returncode, ran.stdout + ran.stderr))
            return 1
        # Bad input: one line naming the file, exit 1, nothing written.
        with open(os.path.join(work, "not-a-picture.png"), "w") as f:
            f.write("this is text")
        for arguments, said in ((["missing.png", "out1.png"], "missing.png"),
                                (["not-a-picture.png", "out2.png"], "not-a-picture.png"),
                                (["in.png", os.path.join("no-such-folder", "out3.png")], "cannot write"),
                                (["in.png", "out4.xcf"], ".xcf")):
            ran = subprocess.run([mono, "KoSample.exe"] + arguments, cwd=work, capture_output=True, text=True,
                                 env=environment, timeout=300)
            lines = ran.stderr.strip().splitlines()
            if ran.returncode != 1 or len(lines) != 1 or said not in lines[0] or \
                    os.path.exists(os.path.join(work, arguments[1])):
                print("FAULT: KoSample %s: exit %d, %r (expected exit 1 and one line naming %s, nothing written)" % (
                    " ".join(arguments), ran.returncode, ran.stderr, said))
                return 1
    print("the C# sample, built under Mono with KoBitmap%s, writes the ko tool's pixels and names the file it "
          "cannot use" % (" from the NuGet package" if nuget else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
