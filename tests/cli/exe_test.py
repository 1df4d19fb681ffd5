#!/usr/bin/env python3
"""ko.exe, the tool built for Windows, run under Wine beside the ko.dll of its
build: it lists what the native tool lists, gives the native tool's pixels
for effects that are exact on every platform, and fails as the native tool
does, with one line and exit 1, leaving no output and an existing output as
it was.

    exe_test.py KO_EXE NATIVE_KO RUNNER...
"""
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_files  # noqa: E402
from png_files import chunk  # noqa: E402

KO_EXE = NATIVE = None
RUNNER = []


def png(width, height, rows, colour=2, depth=8, palette=None):
    """A PNG of the given rows of bytes: 8-bit RGB unless told otherwise."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    body = b"".join(b"\0" + row for row in rows)
    extra = chunk(b"PLTE", palette) if palette else b""
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(body))
            + chunk(b"IEND", b""))


def pixels(data):
    """(width, height, RGB bytes) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    width, height, channels, rows = png_files.decode(data)
    if channels == 4:
        rows = [bytes(b for i, b in enumerate(row) if i % 4 != 3) for row in rows]
    return width, height, b"".join(rows)


def run_exe(*args, cwd):
    command = [*RUNNER, KO_EXE, *args]
    ran = subprocess.run(command, capture_output=True, timeout=300, cwd=cwd)
    if ran.returncode == 1 and not ran.stdout and not ran.stderr:
        # Once in a long while Wine ends a program with status 1 and nothing
        # said (its own messages are off).  The tool never fails without a
        # line, so such a run is Wine's and is tried once more; a fault of
        # ours fails the second run as well.
        ran = subprocess.run(command, capture_output=True, timeout=300, cwd=cwd)
    return ran


class WindowsTool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        rows = [bytes((x * 7 + y * 3) % 256 for x in range(40 * 3)) for y in range(24)]
        with open(self.path("in.png"), "wb") as f:
            f.write(png(40, 24, rows))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_lists_what_the_native_tool_lists(self):
        ran = run_exe("list", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        native = subprocess.run([NATIVE, "list"], capture_output=True, text=True).stdout.splitlines()
        listed = ran.stdout.decode().replace("\r\n", "\n").splitlines()
        self.assertEqual(len(listed), len(native))
        # The screen shot is the one effect that differs: the real screen.
        for ours, theirs in zip(listed, native):
            if not ours.startswith("screenshot"):
                self.assertEqual(ours, theirs)

    def test_the_ends_of_every_real_range_are_accepted(self):
        listing = run_exe("list", cwd=self.dir).stdout.decode()
        ends = re.findall(r"^(\w+) \(ko\w+\)|^\s+--(\w+) number (\S+)\.\.(\S+) \(default", listing, re.M)
        effect, tried = None, 0
        for header, name, low, high in ends:
            if header:
                effect = header
                continue
            for end in (low, high):
                ran = run_exe("apply", effect, "--" + name, end, "in.png", "out.png", cwd=self.dir)
                self.assertEqual(ran.returncode, 0, (effect, name, end, ran.stderr))
                tried += 1
        self.assertGreater(tried, 10)

    def test_exact_effects_give_the_native_pixels(self):
        cases = [
            ["invert"],
            ["brightness", "--amount", "-70"],
            ["greyscale"],
            ["reducecolors", "--amount", "31"],
            ["replacecolors", "--oldColor", "#102030", "--newColor", "#00FF00", "--tolerance", "90"],
            # Red and blue each treated their own way: a swap of the two shows.
            ["tone", "--toneColor", "#FF4000", "--level", "200"],
            ["ambientlight", "--lightColor", "#2060FF", "--intensity", "200"],
            ["replacecolor", "--oldColor", "#000000", "--newColor", "#FF0010"],
        ]
        for case in cases:
            with self.subTest(case=case):
                ran = run_exe("apply", *case, "in.png", "exe.png", cwd=self.dir)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                native = subprocess.run([NATIVE, "apply", *case, self.path("in.png"), self.path("native.png")])
                self.assertEqual(native.returncode, 0)
                with open(self.path("exe.png"), "rb") as a, open(self.path("native.png"), "rb") as b:
                    self.assertEqual(pixels(a.read()), pixels(b.read()))
        # Standard output too.
        ran = run_exe("apply", "invert", "in.png", "-", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        with open(self.path("exe.png"), "wb") as f:
            f.write(ran.stdout)
        subprocess.run([NATIVE, "apply", "invert", self.path("in.png"), self.path("native.png")], check=True)
        with open(self.path("native.png"), "rb") as b:
            self.assertEqual(pixels(ran.stdout), pixels(b.read()))

    def test_pictures_of_many_bands_stream_through_wic(self):
        # Three bands of 512 rows: WIC's rows asked for a rectangle at a time
        # and given to its encoder a band at a time make the native pixels.
        width, height = 512, 1100
        rows = [bytes(((x * 7 + y * 3) * (x % 3 + 1) + y // 50) % 256 for x in range(width * 4))
                for y in range(height)]
        with open(self.path("tall.png"), "wb") as f:
            f.write(png(width, height, rows, colour=6))
        for case in (["emboss", "--depth", "2"], ["mosaic", "--blockSize", "7"], ["relief"]):
            with self.subTest(case=case):
                ran = run_exe("apply", *case, "--timings", "tall.png", "exe.png", cwd=self.dir)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                self.assertIn(b"in bands", ran.stderr)
                native = subprocess.run([NATIVE, "apply", *case, self.path("tall.png"), self.path("native.png")])
                self.assertEqual(native.returncode, 0)
                with open(self.path("exe.png"), "rb") as a, open(self.path("native.png"), "rb") as b:
                    ours, theirs = png_files.decode(a.read()), png_files.decode(b.read())
                # Alpha and all; compared whole, not listed (a long diff).
                self.assertTrue(ours == theirs, "the banded pixels differ from the native tool's")
        # JPEG in and out: the same file as the picture read whole.
        self.assertEqual(run_exe("apply", "invert", "tall.png", "tall.jpg", cwd=self.dir).returncode, 0)
        self.assertEqual(run_exe("apply", "emboss", "tall.jpg", "banded.jpg", cwd=self.dir).returncode, 0)
        self.assertEqual(run_exe("apply", "emboss", "--frame", "1", "tall.jpg", "whole.jpg", cwd=self.dir).returncode, 0)
        with open(self.path("banded.jpg"), "rb") as a, open(self.path("whole.jpg"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the banded JPEG differs from the whole picture's")
        # Cut off part way: one line, and the old output as it was.
        with open(self.path("tall.png"), "rb") as f:
            whole = f.read()
        with open(self.path("cut.png"), "wb") as f:
            f.write(whole[:len(whole) * 2 // 3])
        with open(self.path("kept.png"), "wb") as f:
            f.write(b"old")
        ran = run_exe("apply", "emboss", "cut.png", "kept.png", cwd=self.dir)
        self.assertEqual(ran.returncode, 1)
        self.assertEqual(ran.stderr.decode().count("\n"), 1, ran.stderr)
        with open(self.path("kept.png"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["in.png", "tall.png", "exe.png", "native.png", "tall.jpg",
                                                               "banded.jpg", "whole.jpg", "cut.png", "kept.png"]))

    def test_pictures_of_every_pixel_format_read_as_natively(self):
        # What WIC decodes to other formats (with alpha, 16 bits, grey,
        # a palette) goes through its converter, as libpng's pixels.
        noise = [bytes((x * 37 + y * 11 + k) % 256 for x in range(12) for k in range(8)) for y in range(9)]
        pictures = {
            "rgba.png": png(12, 9, [row[:48] for row in noise], colour=6),
            "rgba16.png": png(12, 9, [row[:96] if len(row) >= 96 else (row * 2)[:96] for row in noise], colour=6,
                              depth=16),
            "rgb16.png": png(12, 9, [(row * 2)[:72] for row in noise], colour=2, depth=16),
            "grey.png": png(12, 9, [row[:12] for row in noise], colour=0),
            "greyalpha.png": png(12, 9, [row[:24] for row in noise], colour=4),
            "palette.png": png(12, 9, [bytes(b % 4 for b in row[:12]) for row in noise], colour=3,
                               palette=bytes([255, 0, 0, 0, 128, 255, 10, 20, 30, 250, 240, 5])),
        }
        for name, data in pictures.items():
            with self.subTest(picture=name):
                with open(self.path(name), "wb") as f:
                    f.write(data)
                ran = run_exe("apply", "brightness", "--amount", "0", name, "exe.png", cwd=self.dir)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                native = subprocess.run([NATIVE, "apply", "brightness", "--amount", "0", self.path(name),
                                         self.path("native.png")], capture_output=True)
                self.assertEqual(native.returncode, 0, native.stderr)
                with open(self.path("exe.png"), "rb") as a, open(self.path("native.png"), "rb") as b:
                    self.assertEqual(pixels(a.read()), pixels(b.read()))

    def test_other_formats_in_and_out(self):
        # Made by the native tool, read by WIC; written by WIC, read natively.
        for extension, exact in (("bmp", True), ("tif", True), ("jpg", False)):
            with self.subTest(extension=extension):
                made = self.path("made." + extension)
                subprocess.run([NATIVE, "apply", "invert", self.path("in.png"), made], check=True)
                ran = run_exe("apply", "brightness", "--amount", "0", "made." + extension, "exe.png", cwd=self.dir)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                subprocess.run([NATIVE, "apply", "brightness", "--amount", "0", made, self.path("native.png")],
                               check=True)
                written = run_exe("apply", "brightness", "--amount", "0", "in.png", "exe-out." + extension,
                                  cwd=self.dir)
                self.assertEqual(written.returncode, 0, written.stderr)
                subprocess.run([NATIVE, "apply", "brightness", "--amount", "0", self.path("exe-out." + extension),
                                self.path("back.png")], check=True)
                with open(self.path("exe.png"), "rb") as a, open(self.path("native.png"), "rb") as b, \
                        open(self.path("back.png"), "rb") as c, open(self.path("in.png"), "rb") as d:
                    read_by_wic, read_natively = pixels(a.read())[2], pixels(b.read())[2]
                    written_by_wic, source = pixels(c.read())[2], pixels(d.read())[2]
                for ours, theirs in ((read_by_wic, read_natively), (written_by_wic, source)):
                    if exact:
                        self.assertEqual(ours, theirs)
                    else:
                        self.assertLess(sum(abs(x - y) for x, y in zip(ours, theirs)) / len(ours), 20)
        ran = run_exe("apply", "invert", "in.png", "out.webp", cwd=self.dir)
        self.assertEqual(ran.returncode, 1)
        self.assertIn(b"ko.exe writes PNG, JPEG, BMP, TIFF or GIF", ran.stderr)
        self.assertFalse(os.path.exists(self.path("out.webp")))

    def test_many_pictures_by_several_workers(self):
        # Each worker calls ko.dll on its own DCs and writes through WIC; the
        # results are the native tool's, named after their inputs.  cmd
        # leaves a wildcard to the program: ko.exe expands it.
        names = []
        for i in range(4):
            rows = [bytes((x * 5 + y * 11 + i * 40) % 256 for x in range(30 * 3)) for y in range(20)]
            names.append("pic%d.png" % i)
            with open(self.path(names[-1]), "wb") as f:
                f.write(png(30, 20, rows))
        ran = run_exe("apply", "emboss", "--depth", "2", "pic*.png", "--out-dir", "done", "-j", "3", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(sorted(os.listdir(self.path("done"))), names)
        for name in names:
            subprocess.run([NATIVE, "apply", "emboss", "--depth", "2", self.path(name), self.path("native.png")],
                           check=True)
            with open(self.path(os.path.join("done", name)), "rb") as a, open(self.path("native.png"), "rb") as b:
                self.assertEqual(pixels(a.read()), pixels(b.read()), name)

    def test_windows_conventions(self):
        ran = run_exe("/?", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn(b"--out-dir", ran.stdout)
        ran = run_exe("apply", "emboss", "/?", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn(b"--depth", ran.stdout)
        version = subprocess.run([NATIVE, "--version"], capture_output=True).stdout
        ran = run_exe("--version", cwd=self.dir)
        self.assertEqual(ran.stdout.replace(b"\r\n", b"\n"), version)
        for rop in ("SRCINVERT", "0x660046"):
            ran = run_exe("apply", "bitblt", "--rop", rop, "in.png", rop + ".png", cwd=self.dir)
            self.assertEqual(ran.returncode, 0, ran.stderr)
        with open(self.path("SRCINVERT.png"), "rb") as a, open(self.path("0x660046.png"), "rb") as b:
            self.assertEqual(pixels(a.read()), pixels(b.read()))

    def test_file_names_in_any_script(self):
        name, out = "ünïcødé-日本.png", "résultat-日本.png"
        shutil.copy(self.path("in.png"), self.path(name))
        ran = run_exe("apply", "invert", name, out, cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        subprocess.run([NATIVE, "apply", "invert", self.path("in.png"), self.path("native.png")], check=True)
        with open(self.path(out), "rb") as a, open(self.path("native.png"), "rb") as b:
            self.assertEqual(pixels(a.read()), pixels(b.read()))
        # Named as typed in its messages.
        ran = run_exe("apply", "invert", "manquant-ü.png", out, cwd=self.dir)
        self.assertEqual(ran.returncode, 1)
        self.assertIn("cannot open manquant-ü.png", ran.stderr.decode("utf-8"))

    def test_text_is_drawn_in_the_ansi_code_page(self):
        def drawn(text):
            ran = run_exe("apply", "drawtext", "--text", text, "--alpha", "255", "in.png", "text.png", cwd=self.dir)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            with open(self.path("text.png"), "rb") as f:
                return pixels(f.read())
        # "é" and "€" are characters of Windows-1252: drawn, not replaced;
        # "日" is not: it becomes "?", as Windows' conversion makes it.
        self.assertNotEqual(drawn("café"), drawn("cafe"))
        self.assertNotEqual(drawn("€"), drawn("?"))
        self.assertEqual(drawn("日"), drawn("?"))

    def test_gallery(self):
        ran = run_exe("gallery", "gallery", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        with open(self.path(os.path.join("gallery", "index.html"))) as f:
            page = f.read()
        native = subprocess.run([NATIVE, "list"], capture_output=True, text=True).stdout
        # Every effect but the screen shot, which needs a screen Wine may not have.
        for export in re.findall(r"\((ko\w+)\)", native):
            if export != "koScreenShot":
                self.assertIn('<section id="%s">' % export, page)
        # Each thumbnail links to its picture, both written through WIC.
        shown = re.findall(r'<a href="([^"]+)"><img src="([^"]+)"', page)
        self.assertGreater(len(shown), 100)
        for picture, thumb in shown:
            for name, size in ((picture, (320, 200)), (thumb, (240, 150))):
                with open(self.path(os.path.join("gallery", name)), "rb") as f:
                    self.assertEqual(pixels(f.read())[:2], size, name)

    def test_gallery_of_a_picture_one_pixel_wide(self):
        with open(self.path("thin.png"), "wb") as f:
            f.write(png(1, 9, [b"\x10\x80\xf0"] * 9))
        ran = run_exe("gallery", "thin.png", "thin", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        with open(self.path(os.path.join("thin", "colour-functions.png")), "rb") as f:
            self.assertEqual(pixels(f.read())[:2], (1, 9))

    def test_errors_are_one_line_and_leave_outputs_as_they_were(self):
        with open(self.path("text.png"), "w") as f:
            f.write("not a picture\n")
        with open(self.path("in.png"), "rb") as f:
            whole = f.read()
        with open(self.path("cut.png"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        with open(self.path("kept.png"), "wb") as f:
            f.write(b"an output from before")
        with open(self.path("huge.png"), "wb") as f:
            f.write(png(100000, 100000, []))
        os.mkdir(self.path("folder.png"))
        open(self.path("empty.png"), "wb").close()
        # A GIF with neither a global nor a local colour table.
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from formats_test import gif
        coloured = gif(4, 3, [(1, 2, 3)], [0] * 12)
        with open(self.path("colourless.gif"), "wb") as f:
            f.write(coloured[:10] + b"\x70\0\0" + coloured[13 + 768:])
        os.mkdir(self.path("none"))
        cases = [
            (["apply", "invert", "missing.png", "out.png"], "cannot open"),
            # Refused from its header, before WIC decodes a frame.
            (["apply", "invert", "huge.png", "out.png"], "too large (100000 x 100000; the tool takes up to"),
            (["apply", "invert", "folder.png", "out.png"], "is a folder"),
            (["apply", "invert", "in.png", "folder.png"], "is a folder"),
            (["apply", "invert", "text.png", "out.png"], "not a picture"),
            (["apply", "invert", "cut.png", "out.png"], "cut.png"),
            (["apply", "brightness", "--amount", "256", "in.png", "out.png"], "outside -255..255"),
            (["apply", "invert", "in.png", os.path.join("no", "such", "out.png")], "cannot write"),
            (["apply", "invert", "text.png", "kept.png"], "not a picture"),
            (["apply", "invert", "cut.png", "kept.png"], "cut.png"),
            (["apply", "invert", "empty.png", "out.png"], "empty.png: the file is empty"),
            (["apply", "invert", "colourless.gif", "out.png"], "colourless.gif: a damaged GIF: the picture has no colour table"),
            # cmd leaves wildcards to the program: one that matches nothing says so.
            (["apply", "invert", "*.nothing", "--out-dir", "out"], "*.nothing: no file matches"),
            (["apply", "invert", os.path.join("none", "*.png"), "--out-dir", "out"], "no file matches"),
            (["apply", "invert", "in*.nothing", "out.png"], "in*.nothing: no file matches"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                ran = run_exe(*args, cwd=self.dir)
                self.assertEqual(ran.returncode, 1)
                lines = ran.stderr.decode().replace("\r\n", "\n").strip().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("ko: ") and expected in lines[0], lines[0])
        self.assertEqual(sorted(os.listdir(self.dir)), ["colourless.gif", "cut.png", "empty.png", "folder.png",
                                                        "huge.png", "in.png", "kept.png", "none", "text.png"])
        with open(self.path("kept.png"), "rb") as f:
            self.assertEqual(f.read(), b"an output from before")
        # A path that begins with a slash is a path, not an option.
        out = os.path.join(self.dir, "slashed.png")
        ran = run_exe("apply", "invert", "in.png", out, cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        with open(out, "rb") as f:
            self.assertEqual(pixels(f.read())[:2], (40, 24))

    def test_pictures_are_turned_the_way_their_files_say(self):
        # The EXIF orientation (PNG's eXIf here): WIC gives the pixels as
        # stored; ko.exe turns them as the native tool does.
        rows = [bytes((x * 40 + y * 90 + k * 70) % 256 for x in range(5) for k in range(3)) for y in range(3)]
        plain = png(5, 3, rows)
        for orientation, size in ((6, (3, 5)), (3, (5, 3)), (8, (3, 5))):
            exif = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIH", 274, 3, 1, orientation) + b"\0\0" + \
                struct.pack("<I", 0)
            at = plain.index(b"IDAT") - 4
            with open(self.path("turned.png"), "wb") as f:
                f.write(plain[:at] + chunk(b"eXIf", exif) + plain[at:])
            ran = run_exe("apply", "invert", "turned.png", "exe.png", cwd=self.dir)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            subprocess.run([NATIVE, "apply", "invert", self.path("turned.png"), self.path("native.png")], check=True)
            with open(self.path("exe.png"), "rb") as a, open(self.path("native.png"), "rb") as b:
                ours, theirs = pixels(a.read()), pixels(b.read())
            self.assertEqual(ours[:2], size, orientation)
            self.assertEqual(ours, theirs, orientation)

    def test_a_png_keeps_its_exif_and_profile(self):
        # A PNG with EXIF and a compressed colour profile: both into the PNG
        # written, the profile as WIC inflated it; into BMP the profile is
        # said to be left behind.
        from png_files import linear_profile, png_profile
        rows = [bytes((x * 40 + y * 90 + k * 70) % 256 for x in range(5) for k in range(3)) for y in range(3)]
        plain = png(5, 3, rows)
        at = plain.index(b"IDAT") - 4
        exif = b"II*\0" + struct.pack("<IH", 8, 0) + struct.pack("<I", 0)
        profile = linear_profile()
        with open(self.path("carried.png"), "wb") as f:
            f.write(plain[:at] + chunk(b"eXIf", exif) + chunk(b"iCCP", b"linear\0\0" + zlib.compress(profile)) +
                    plain[at:])
        ran = run_exe("apply", "invert", "carried.png", "out.png", cwd=self.dir)
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        with open(self.path("out.png"), "rb") as f:
            written = f.read()
        self.assertEqual(png_profile(written), profile)
        self.assertIn(chunk(b"eXIf", exif), written)
        # And the native tool reads it back, pixels and all.
        subprocess.run([NATIVE, "apply", "invert", self.path("out.png"), self.path("back.png")], check=True)
        with open(self.path("back.png"), "rb") as f:
            self.assertEqual(png_profile(f.read()), profile)
        ran = run_exe("apply", "invert", "carried.png", "out.bmp", cwd=self.dir)
        self.assertIn("the picture's colour profile is not written into BMP", ran.stderr.decode())

    def test_a_photograph_keeps_its_metadata_and_profile(self):
        # A JPEG with EXIF (orientation 6), XMP, a Photoshop block and a
        # profile: into a JPEG all of them, the EXIF made true of the result.
        def exif(orientation, width, height):
            ifd0, sub = 8, 8 + 2 + 24 + 4
            return (b"II*\0" + struct.pack("<IH", ifd0, 2) + struct.pack("<HHIHH", 274, 3, 1, orientation, 0) +
                    struct.pack("<HHII", 0x8769, 4, 1, sub) + struct.pack("<I", 0) + struct.pack("<H", 2) +
                    struct.pack("<HHII", 0xA002, 4, 1, width) + struct.pack("<HHII", 0xA003, 4, 1, height) +
                    struct.pack("<I", 0))

        def segment(marker, body):
            return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
        subprocess.run([NATIVE, "apply", "invert", self.path("in.png"), self.path("plain.jpg")], check=True)
        with open(self.path("plain.jpg"), "rb") as f:
            plain = f.read()
        xmp, iptc, icc = b"<x:xmpmeta/>", b"8BIM\x04\x04\0\0\0\0\0\0", bytes(range(256)) * 3
        with open(self.path("photo.jpg"), "wb") as f:
            f.write(plain[:2] + segment(0xE1, b"Exif\0\0" + exif(6, 40, 24)) +
                    segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + xmp) +
                    segment(0xE2, b"ICC_PROFILE\0\x01\x01" + icc) + segment(0xED, b"Photoshop 3.0\0" + iptc) + plain[2:])
        ran = run_exe("apply", "invert", "photo.jpg", "out.jpg", cwd=self.dir)
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        with open(self.path("out.jpg"), "rb") as f:
            out = f.read()
        # Turned upright: orientation 1, the sides swapped.
        self.assertIn(b"Exif\0\0" + exif(1, 24, 40), out)
        for block in (b"http://ns.adobe.com/xap/1.0/\0" + xmp, b"ICC_PROFILE\0\x01\x01" + icc, b"Photoshop 3.0\0" + iptc):
            self.assertIn(block, out)

    def test_sixteen_bits_a_channel_are_cut_to_eight_and_said(self):
        rows = [b"".join(struct.pack(">HHH", (x * 40) * 257, (y * 60) * 257, (x * y * 9) * 257) for x in range(6))
                for y in range(4)]
        with open(self.path("deep.png"), "wb") as f:
            f.write(png(6, 4, rows, depth=16))
        ran = run_exe("apply", "invert", "deep.png", "exe.png", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("16 bits a channel are cut to 8", ran.stderr.decode())
        subprocess.run([NATIVE, "apply", "invert", self.path("deep.png"), self.path("native.png")], check=True,
                       capture_output=True)
        with open(self.path("exe.png"), "rb") as a, open(self.path("native.png"), "rb") as b:
            self.assertEqual(pixels(a.read()), pixels(b.read()))

    def test_a_batch_never_replaces_its_inputs_nor_loses_one_to_letter_case(self):
        with open(self.path("in.png"), "rb") as f:
            original = f.read()
        ran = run_exe("apply", "invert", "in.png", "--out-dir", ".", cwd=self.dir)
        self.assertEqual(ran.returncode, 1)
        self.assertIn("in.png would be replaced by its own result", ran.stderr.decode())
        self.assertIn("give another --out-dir", ran.stderr.decode())
        # Windows names are blind to letter case: Photo.png and photo.png are
        # one output, refused before any work with either worker count.
        for folder, name in (("x", "Photo.png"), ("y", "photo.png")):
            os.mkdir(self.path(folder))
            shutil.copy(self.path("in.png"), self.path(os.path.join(folder, name)))
        for jobs in ("1", "2"):
            ran = run_exe("apply", "invert", os.path.join("x", "Photo.png"), os.path.join("y", "photo.png"),
                          "--out-dir", "out", "-j", jobs, cwd=self.dir)
            self.assertEqual(ran.returncode, 1, jobs)
            self.assertIn("would both be written to", ran.stderr.decode())
            self.assertFalse(os.path.exists(self.path("out")))
        with open(self.path("in.png"), "rb") as f:
            self.assertEqual(f.read(), original)

    def test_a_write_that_fails_leaves_the_output_as_it_was(self):
        # Files stop growing past 300 bytes: the picture's temporary cannot
        # be written whole, and the existing output stays as it was.
        big = [bytes((x * 131 + y * 71 + (x * y) % 13) % 256 for x in range(64 * 3)) for y in range(64)]
        with open(self.path("big.png"), "wb") as f:
            f.write(png(64, 64, big))
        with open(self.path("kept.png"), "wb") as f:
            f.write(b"an output from before")
        run_exe("--help", cwd=self.dir)  # the Wine server up before the limit

        def cap():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))
        ran = subprocess.run([*RUNNER, KO_EXE, "apply", "invert", "big.png", "kept.png"], capture_output=True,
                             timeout=300, cwd=self.dir, preexec_fn=cap)
        self.assertEqual(ran.returncode, 1, ran.stderr)
        message = ran.stderr.decode().strip()
        self.assertIn("cannot write kept.png", message)
        self.assertNotIn("Success", message)
        with open(self.path("kept.png"), "rb") as f:
            self.assertEqual(f.read(), b"an output from before")
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.png", "in.png", "kept.png"])

    def test_an_existing_output_is_replaced_whole(self):
        with open(self.path("out.png"), "wb") as f:
            f.write(b"x" * 100000)
        ran = run_exe("apply", "invert", "in.png", "out.png", cwd=self.dir)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        with open(self.path("out.png"), "rb") as f:
            self.assertEqual(pixels(f.read())[:2], (40, 24))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.png", "out.png"])


if __name__ == "__main__":
    KO_EXE, NATIVE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    RUNNER = sys.argv[3:]
    unittest.main(argv=[sys.argv[0]])
