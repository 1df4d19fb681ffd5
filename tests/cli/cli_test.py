#!/usr/bin/env python3
"""The ko tool's commands, argument errors and exit codes, and that a failed
command leaves no output file behind.

    cli_test.py KO_BINARY
"""
import math
import os
import random
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_files  # noqa: E402
from png_files import chunk  # noqa: E402

KO = None


def run(*args, stdin=None):
    return subprocess.run([KO, *args], input=stdin, capture_output=True, timeout=120)


def png(width, height, rows=None):
    """A minimal 8-bit RGB PNG; rows of bytes, or none at all (a header only)."""
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    body = b"".join(b"\0" + row for row in rows) if rows is not None else b""
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(body)) + chunk(b"IEND", b"")


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB PNG as the tool writes it."""
    width, height, channels, rows = png_files.read(path)
    assert channels == 3, (path, channels)
    return width, height, [[tuple(row[x * 3:x * 3 + 3]) for x in range(width)] for row in rows]


def listed_ranges(listing):
    """(effect, parameter, low, high) of every range `ko list` prints."""
    ranges, effect = [], None
    for line in listing.splitlines():
        header = re.match(r"(\w+) \(ko\w+\)", line)
        if header:
            effect = header.group(1)
            continue
        param = re.match(r"\s+--(\w+) (?:integer|number) (\S+)\.\.(\S+) \(default", line)
        if param:
            ranges.append((effect, param.group(1), param.group(2), param.group(3)))
    assert len(ranges) > 30, ranges
    return ranges


def ignore_file_size_signal_and_cap(limit):
    """A preexec function: files past `limit` bytes fail to grow (EFBIG)."""
    def cap():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return cap


class Commands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.picture = os.path.join(self.dir.name, "in.png")
        rows = [bytes((x * 7 + y) % 256 for x in range(16 * 3)) for y in range(12)]
        with open(self.picture, "wb") as f:
            f.write(png(16, 12, rows))

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_help_and_list(self):
        helps = {("--help",): "--out-dir DIR", ("-h",): "--out-dir DIR", ("help",): "--out-dir DIR",
                 ("list", "--help"): "usage: ko list", ("gallery", "-h"): "ko gallery [--full-size] [IN] DIR",
                 ("apply", "--help"): "--hueShift number", ("apply", "koHue", "-h"): "--hueShift number -1..1",
                 ("apply", "emboss", "--depth", "3", "--help"): "--depth"}
        for args, shown in helps.items():
            result = run(*args)
            self.assertEqual(result.returncode, 0, args)
            self.assertIn(shown, result.stdout.decode(), args)
            self.assertEqual(result.stderr, b"", args)
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(ko VERSION (\S+)", f.read()).group(1)
        result = run("--version")
        self.assertEqual((result.returncode, result.stdout.decode()), (0, "ko " + version + "\n"))
        listing = run("list").stdout.decode()
        for name in ("brightness", "koHue", "--hueShift number -1..1 (default 0.25)", "light", "screenshot"):
            self.assertIn(name, listing)
        self.assertEqual(listing.count(" (ko"), 33)
        self.assertEqual(run().returncode, 2)

    def test_errors_are_one_line_and_leave_no_output(self):
        out = self.path("out.png")
        not_png = self.path("text.png")
        with open(not_png, "w") as f:
            f.write("not a picture")
        huge = self.path("huge.png")
        with open(huge, "wb") as f:
            f.write(png(20000, 20000))
        truncated = self.path("truncated.png")
        with open(self.picture, "rb") as f:
            data = f.read()
        with open(truncated, "wb") as f:
            f.write(data[:60])
        cases = [
            (["frobnicate"], "unknown command"),
            (["apply"], "which effect"),
            (["apply", "sparkle", self.picture, out], "unknown effect 'sparkle'"),
            (["apply", "hue", "--bogus", "1", self.picture, out], "no parameter --bogus"),
            (["apply", "hue", "--hueShift", "lots", self.picture, out], "'lots' is not a number"),
            (["apply", "brightness", "--amount", "12x", self.picture, out], "'12x' is not a decimal integer"),
            # Values past a range's ends never wrap into it, and numbers are decimal.
            (["apply", "brightness", "--amount", "256", self.picture, out], "--amount: 256 is outside -255..255"),
            (["apply", "brightness", "--amount", "-256", self.picture, out], "--amount: -256 is outside -255..255"),
            (["apply", "mosaic", "--blockSize", "4294967295", self.picture, out], "is outside 1..INT_MAX"),
            (["apply", "mosaic", "--blockSize", "2147483648", self.picture, out], "is outside 1..INT_MAX"),
            (["apply", "mosaic", "--blockSize", "0", self.picture, out], "--blockSize: 0 is outside 1..INT_MAX"),
            (["apply", "reducecolors", "--amount", "2147483648", self.picture, out], "is outside 0..INT_MAX"),
            (["apply", "light", "--radius", "3000000000", self.picture, out], "is outside 0..INT_MAX"),
            (["apply", "scroll", "--dy", "-2147483649", self.picture, out], "does not fit in 32 bits"),
            (["apply", "reducecolors", "--amount", "0x10", self.picture, out], "'0x10' is not a decimal integer"),
            (["apply", "bitblt", "--rop", "-1", self.picture, out], "--rop: -1 is outside 0..0xFFFFFFFF"),
            (["apply", "bitblt", "--rop", "0x100000000", self.picture, out], "does not fit in 32 bits"),
            (["apply", "brightness", "--amount", "99999999999", self.picture, out], "does not fit in 32 bits"),
            (["apply", "tone", "--toneColor", "#GG0000", self.picture, out], "is not a colour"),
            (["apply", "brightness", "--amount", "300", self.picture, out], "--amount: 300 is outside -255..255"),
            (["apply", "hue", "--hueShift", "nan", self.picture, out], "--hueShift: nan is outside -1..1"),
            (["apply", "drawtext", "--size", "-2147483648", self.picture, out], "--size: -2147483648 is outside 1..400"),
            (["apply", "hue", "--hueShift"], "a value is missing"),
            (["--bogus"], "unknown option '--bogus'"),
            (["list", "extra"], "'extra' was not expected"),
            (["apply", "bitblt", "--rop", "SRCMUDDLE", self.picture, out], "is not an integer or a raster operation's name"),
            (["apply", "tone", "--toneColor", "reddish", self.picture, out], "'reddish' is not a colour"),
            (["apply", "invert", "--background", "nocolour", "--format", "bmp", self.picture, out], "is not a colour"),
            (["apply", "hue", self.picture], "one input and one output"),
            (["apply", "hue", self.path("missing.png"), out], "cannot open"),
            (["apply", "hue", not_png, out], "not a picture the tool reads"),
            (["apply", "hue", self.dir.name, out], "is a folder"),
            (["apply", "hue", huge, out], "too large"),
            (["apply", "hue", truncated, out], "ends too early"),
            (["apply", "alphablend", "--over", not_png, self.picture, out], "not a picture the tool reads"),
            (["apply", "hue", self.picture, self.path("no/such/dir/out.png")], "cannot write"),
        ]
        for args, message in cases:
            result = run(*args)
            self.assertEqual(result.returncode, 1, args)
            error = result.stderr.decode()
            self.assertEqual(error.count("\n"), 1, error)
            self.assertTrue(error.startswith("ko: "), error)
            self.assertIn(message, error)
            self.assertFalse(os.path.exists(out), args)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["huge.png", "in.png", "text.png", "truncated.png"])

    def test_names_give_the_numbers_they_stand_for(self):
        # Raster operations by their wingdi.h names (every one in MinGW's
        # copy), colours by their CSS names, in any case.
        with open("/usr/share/mingw-w64/include/wingdi.h") as f:
            header = f.read()
        block = header[header.index("#define SRCCOPY"):header.index("\n", header.index("#define WHITENESS"))]
        operations = re.findall(r"#define (\w+) \(DWORD\)(0x[0-9A-Fa-f]+)", block)
        self.assertEqual(len(operations), 15, operations)
        # Over another picture: with the destination a copy of the source,
        # SRCPAINT and SRCAND (and others) would give the same pixels.
        back = self.path("back.png")
        with open(back, "wb") as f:
            f.write(png(16, 12, [bytes((x * 29 + y * 53) % 256 for x in range(16 * 3)) for y in range(12)]))
        same = [(["bitblt", "--over", back, "--rop", name], ["bitblt", "--over", back, "--rop", value])
                for name, value in operations]
        same += [(["stretchblt", "--rop", "notsrccopy"], ["stretchblt", "--rop", "3342344"]),
                 (["bitblt", "--rop", "MergePaint"], ["bitblt", "--rop", "0xBB0226"]),
                 (["tone", "--toneColor", "steelblue"], ["tone", "--toneColor", "#4682B4"]),
                 (["tone", "--toneColor", "RebeccaPurple"], ["tone", "--toneColor", "102,51,153"]),
                 (["tone", "--toneColor", "yellowgreen"], ["tone", "--toneColor", "0x32CD9A"]),
                 (["tone", "--toneColor", "aliceblue"], ["tone", "--toneColor", "#F0F8FF"])]
        for named, numbered in same:
            a, b = self.path("named.png"), self.path("numbered.png")
            self.assertEqual(run("apply", *named, self.picture, a).returncode, 0, named)
            self.assertEqual(run("apply", *numbered, self.picture, b).returncode, 0, numbered)
            with open(a, "rb") as x, open(b, "rb") as y:
                self.assertEqual(x.read(), y.read(), named)

    def test_every_end_that_ko_list_prints_is_accepted(self):
        for effect, name, low, high in listed_ranges(run("list").stdout.decode()):
            for end in (low, high):
                if end in ("INT_MIN", "INT_MAX", "0xFFFFFFFF"):
                    continue
                result = run("apply", effect, "--" + name, end, self.picture, self.path("out.png"))
                self.assertEqual(result.returncode, 0, (effect, name, end, result.stderr))

    def test_values_at_the_ends_of_their_ranges(self):
        # Every end a range prints is accepted; "010" is ten, not eight.
        for args in (["brightness", "--amount", "255"], ["brightness", "--amount", "-255"],
                     ["mosaic", "--blockSize", "2147483647"], ["mosaic", "--blockSize", "1"],
                     ["reducecolors", "--amount", "0"], ["scroll", "--dy", "-2147483648"],
                     ["scroll", "--dx", "2147483647"], ["bitblt", "--rop", "0xFFFFFFFF"],
                     ["bitblt", "--rop", "0"], ["stretchblt", "--rop", "13369376"], ["reducecolors", "--amount", "08"]):
            result = run("apply", *args, self.picture, self.path("out.png"))
            self.assertEqual(result.returncode, 0, (args, result.stderr))
        ten = run("apply", "reducecolors", "--amount", "010", self.picture, self.path("ten.png"))
        dec = run("apply", "reducecolors", "--amount", "10", self.picture, self.path("dec.png"))
        self.assertEqual((ten.returncode, dec.returncode), (0, 0), ten.stderr + dec.stderr)
        with open(self.path("ten.png"), "rb") as a, open(self.path("dec.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_header_that_claims_more_than_the_file_holds(self):
        # 999999 x 67 pixels in a file of a few bytes: refused before memory
        # for the rows is reserved (the tool runs with 200 MB of address space).
        claim = self.path("claim.png")
        with open(claim, "wb") as f:
            f.write(png(999999, 67))
        limit = 200 * 1024 * 1024

        def cap():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        # A sanitizer build reserves its shadow memory up front and cannot
        # start under the cap: there the message alone is checked.
        capped = subprocess.run([KO, "--help"], capture_output=True, timeout=120, preexec_fn=cap).returncode == 0
        result = subprocess.run([KO, "apply", "invert", claim, self.path("out.png")], capture_output=True,
                                timeout=120, preexec_fn=cap if capped else None)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("the file is too short for a 999999 x 67 picture", result.stderr.decode())

    def test_outputs_that_are_not_plain_files(self):
        # A device or a FIFO at the output's name is refused before any work
        # (a FIFO nobody reads would hold the run for ever); "-" is
        # standard output, and its errors fail the run.
        fifo = self.path("out.fifo")
        os.mkfifo(fifo)
        for name in ("/dev/full", fifo):
            refused = run("apply", "invert", "--format", "png", self.picture, name)
            self.assertEqual(refused.returncode, 1)
            self.assertEqual(refused.stderr.decode(), "ko: cannot write %s: it is not a regular file "
                             "(- writes standard output)\n" % name)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        with open("/dev/full", "wb") as sink:
            out = subprocess.run([KO, "apply", "invert", self.picture, "-"], stdout=sink, stderr=subprocess.PIPE,
                                 timeout=120)
        self.assertEqual(out.returncode, 1)
        self.assertEqual(out.stderr.decode().count("\n"), 1, out.stderr)
        self.assertIn("standard output", out.stderr.decode())
        # A symbolic link is followed: the link stays, its target changes.
        target, link = self.path("target.png"), self.path("link.png")
        with open(target, "wb") as f:
            f.write(b"old")
        os.symlink(target, link)
        self.assertEqual(run("apply", "invert", self.picture, link).returncode, 0)
        self.assertTrue(os.path.islink(link))
        with open(target, "rb") as f:
            self.assertTrue(f.read().startswith(b"\x89PNG"))
        # A dangling link stays a link, and the file it names is made, also
        # where the link names it relative to the link's folder.
        missing, dangling = self.path("made.png"), self.path("dangling.png")
        os.symlink("made.png", dangling)
        result = run("apply", "invert", self.picture, dangling)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(dangling))
        with open(missing, "rb") as f:
            self.assertTrue(f.read().startswith(b"\x89PNG"))
        # An existing file keeps its mode.
        private = self.path("private.png")
        with open(private, "wb") as f:
            f.write(b"old")
        os.chmod(private, 0o600)
        self.assertEqual(run("apply", "invert", self.picture, private).returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(private).st_mode), 0o600)
        with open(private, "rb") as f:
            self.assertTrue(f.read().startswith(b"\x89PNG"))

    def test_a_picture_over_another_of_another_size(self):
        # Stretched over it, and said once; or, with --at, at its own size
        # with its corner there, the rest of --over as it was.
        back = self.path("back.png")
        with open(back, "wb") as f:
            f.write(png(30, 20, [bytes((x * 13 + y * 7) % 256 for x in range(30 * 3)) for y in range(20)]))
        out = self.path("over.png")
        stretched = run("apply", "alphablend", "--alpha", "255", "--over", back, self.picture, out)
        self.assertEqual(stretched.returncode, 0, stretched.stderr)
        self.assertEqual(stretched.stderr.decode().splitlines(),
                         ["ko: the picture is stretched over --over's 30 x 20 (--at X,Y places it at its own size)"])
        self.assertEqual(read_png(out)[:2], (30, 20))
        placed = run("apply", "alphablend", "--alpha", "255", "--over", back, "--at", "5,3", self.picture, out)
        self.assertEqual((placed.returncode, placed.stderr), (0, b""))
        got, background, picture = read_png(out)[2], read_png(back)[2], read_png(self.picture)[2]
        for y in range(20):
            for x in range(30):
                inside = 5 <= x < 5 + 16 and 3 <= y < 3 + 12
                self.assertEqual(got[y][x], picture[y - 3][x - 5] if inside else background[y][x], (x, y))
        for args, said in ((["alphablend", "--over", back, "--at", "5"], "--at 5: give X,Y"),
                           (["alphablend", "--over", back, "--at", "5,x"], "--at 5,x: give X,Y"),
                           (["rotate", "--at", "1,2"], "--at: rotate does not lay the picture over a destination")):
            refused = run("apply", *args, self.picture, self.path("never.png"))
            self.assertEqual(refused.returncode, 1, args)
            self.assertIn(said, refused.stderr.decode())
            self.assertFalse(os.path.exists(self.path("never.png")))

    def test_rotate_and_render_turn_the_whole_picture(self):
        # Onto a canvas that holds the turned picture, its corners in
        # --background; a quarter turn is the picture turned exactly, for odd
        # and even sides; --keep-size gives the square turned over the picture.
        for width, height in ((7, 4), (6, 5)):
            rows = [bytes((x * 37 + y * 71 + k * 23) % 250 + 1 for x in range(width) for k in range(3))
                    for y in range(height)]
            source = self.path("turn.png")
            with open(source, "wb") as f:
                f.write(png(width, height, rows))
            grid = read_png(source)[2]

            def turned(args):
                out = self.path("turned.png")
                result = run("apply", *args, "--background", "#000000", source, out)
                self.assertEqual(result.returncode, 0, (args, result.stderr))
                return read_png(out)
            clockwise = [list(row) for row in zip(*grid[::-1])]
            half_turn = [row[::-1] for row in grid[::-1]]
            counter = [list(row) for row in zip(*grid)][::-1]
            for args, want in ((["rotate", "--angle", "0"], grid), (["rotate", "--angle", "90"], clockwise),
                               (["rotate", "--angle", "180"], half_turn), (["rotate", "--angle", "-90"], counter),
                               (["render", "--angle", "0", "--scale", "1", "--alpha", "255"], grid),
                               (["render", "--angle", "90", "--scale", "1", "--alpha", "255"], clockwise)):
                got = turned(args)
                self.assertEqual(got[:2], (len(want[0]), len(want)), (width, height, args))
                self.assertEqual(got[2], want, (width, height, args))
            # A turn of 30 degrees: the canvas the turned picture needs, black corners.
            got = turned(["rotate", "--angle", "30"])
            c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
            self.assertLessEqual(abs(got[0] - ((width - 1) * c + (height - 1) * s + 1)), 1)
            self.assertLessEqual(abs(got[1] - ((width - 1) * s + (height - 1) * c + 1)), 1)
            self.assertEqual(got[2][0][0], (0, 0, 0))
            self.assertEqual(got[2][-1][-1], (0, 0, 0))
            # Scaled by render: the canvas scales too.
            self.assertLessEqual(abs(turned(["render", "--angle", "0", "--scale", "2"])[0] - 2 * width), 2)
            # The picture's own size with --keep-size, as with --over.
            self.assertEqual(turned(["rotate", "--angle", "30", "--keep-size"])[:2], (width, height))
            self.assertEqual(turned(["rotate", "--angle", "30", "--over", source])[:2], (width, height))

    def test_effects_that_reach_far_past_the_picture(self):
        # A zoom or a light whose working square is far larger than the
        # picture works on the part the picture shows; where the library
        # must still fail, the line says what size was needed.
        def flat(width, height, name):
            row = b"\0" + bytes((x * 7) % 256 for x in range(width * 3))
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                        chunk(b"IDAT", zlib.compress(row * height, 1)) + chunk(b"IEND", b""))
            return path
        wide = flat(2000, 400, "wide.png")
        for args in (["zoom", "--factor", "16"], ["light", "--radius", "3000"]):
            out = self.path("far.png")
            result = run("apply", *args, wide, out)
            self.assertEqual(result.returncode, 0, (args, result.stderr))
            self.assertEqual(read_png(out)[:2], (2000, 400))
        square = flat(4200, 4200, "square.png")
        result = run("apply", "render", "--scale", "4", "--keep-size", square, self.path("never.png"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().count("\n"), 1, result.stderr)
        self.assertIn("koRender failed: its square scaled by 4 needs pictures of 16800 x 16800 pixels", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("never.png")))

    def test_standard_input_and_output(self):
        with open(self.picture, "rb") as f:
            data = f.read()
        once = run("apply", "invert", "-", "-", stdin=data)
        self.assertEqual(once.returncode, 0, once.stderr)
        self.assertTrue(once.stdout.startswith(b"\x89PNG"))
        twice = run("apply", "invert", "-", self.path("back.png"), stdin=once.stdout)
        self.assertEqual(twice.returncode, 0, twice.stderr)
        # Inverting twice gives the picture back: the same pixels as a copy.
        copy = run("apply", "brightness", "--amount", "0", self.picture, self.path("copy.png"))
        self.assertEqual(copy.returncode, 0, copy.stderr)
        with open(self.path("back.png"), "rb") as a, open(self.path("copy.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_gallery_renders_every_export(self):
        directory = self.path("gallery")
        result = run("gallery", directory)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(directory, "index.html")) as f:
            page = f.read()
        table = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                             "exports", "export_table.tsv")
        with open(table) as f:
            names = [line.split("\t")[1] for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(len(names), 43)
        for name in names:
            self.assertIn(name, page)
        # Under every effect's picture, the VB and the C call that made it.
        figures = page.count("<figure>")
        self.assertEqual(page.count('<pre class="c"'), figures - 3)
        self.assertEqual(page.count('<pre class="vb"'), figures - 3)
        for call in ("koBrightness(hdcDest, 0, 0, 320, 200, hdcSrc, 0, 0, 320, 200, 64, 0);",
                     "result = koBrightness(picDest.hDC, 0, 0, 320, 200, picSrc.hDC, 0, 0, 320, 200, -128, 0)",
                     "koHue(hdcDest, 0, 0, 320, 200, hdcSrc, 0, 0, 320, 200, -0.1, 0);",
                     "koRotate(hdcDest, 160, 100, hdcSrc, 60, 0, 200, 200, 90, 0xFFFFFFFF, 0);",
                     "koRender(hdcDest, 160, 100, hdcSrc, 60, 0, 200, 200, 200, 30, 0.25, 0xFFFFFFFF, 0);",
                     "koTone(hdcDest, 0, 0, 320, 200, hdcSrc, 0, 0, 320, 200, RGB(112, 66, 20), 192, 0);",
                     "result = koAlphaBlend(picDest.hDC, 0, 0, 320, 200, picSrc.hDC, 0, 0, 320, 200, 32, &amp;HFFFFFFFF, 0)",
                     "koScroll(hdcDest, 0, 0, &amp;lpOffset, &amp;lpRect, 0);",
                     "POINT lpOffset = {0, -24};",
                     "koStretchBlt(hdcDest, 0, 0, 320, 200, hdcSrc, 0, 0, 320, 200, 0x00330008);",
                     'koDrawText(hdcDest, 10, 80, 320, 200, &quot;Blended text&quot;, RGB(255, 255, 64), hFont, 64, 0);'):
            self.assertIn(call, page)
        pictures = [f for f in os.listdir(directory) if f.endswith(".png")]
        self.assertGreater(len(pictures), 100)
        for picture in pictures:
            with open(os.path.join(directory, picture), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", picture)
        # Each VB block holds the VB call and each C block the C one.
        for vb in re.findall(r'<pre class="vb"[^>]*>(.*?)</pre>', page, re.S):
            self.assertNotIn("hdcDest,", vb)
            self.assertFalse(vb.rstrip().endswith(";"), vb)
        for c in re.findall(r'<pre class="c"[^>]*>(.*?)</pre>', page, re.S):
            self.assertNotIn("picDest.hDC", c)
            self.assertTrue(c.rstrip().endswith(";"), c)
        # From a picture of the caller's: the gallery shows it as it is, and
        # its negative as koInvert makes it.
        result = run("gallery", self.picture, self.path("own"))
        self.assertEqual(result.returncode, 0, result.stderr)
        given = read_png(self.picture)[2]
        self.assertEqual(read_png(os.path.join(self.path("own"), "source.png"))[2], given)
        inverted = [[tuple(255 - v for v in pixel) for pixel in row] for row in given]
        self.assertEqual(read_png(os.path.join(self.path("own"), "invert.png"))[2], inverted)

    def test_text_is_drawn_as_typed(self):
        # UTF-8 text is drawn in Windows-1252, as Windows in a Western locale
        # reads the bytes it is given; text that is no UTF-8 goes byte for
        # byte; a character the code page lacks becomes "?".
        wide = self.path("wide.png")
        with open(wide, "wb") as f:
            f.write(png(160, 48, [bytes(160 * 3)] * 48))

        def drawn(text):
            out = self.path("text.png")
            result = subprocess.run([KO.encode(), b"apply", b"drawtext", b"--text", text, b"--alpha", b"255",
                                     b"--size", b"24", wide.encode(), out.encode()], capture_output=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            return read_png(out)[2]
        self.assertEqual(drawn("café".encode()), drawn(b"caf\xe9"))
        self.assertEqual(drawn("€".encode()), drawn(b"\x80"))
        self.assertNotEqual(drawn("€".encode()), drawn(b"?"))
        self.assertNotEqual(drawn("café".encode()), drawn(b"caf\xc3"))  # a cut sequence is no "é"
        self.assertNotEqual(drawn("café".encode()), drawn(b"cafe"))
        self.assertEqual(drawn("日".encode()), drawn(b"?"))

    def test_gallery_of_pictures_one_pixel_wide_or_high(self):
        for width, height in ((1, 1), (1, 9), (9, 1)):
            picture = self.path("%dx%d.png" % (width, height))
            with open(picture, "wb") as f:
                f.write(png(width, height, [bytes(range(width * 3))] * height))
            directory = self.path("gallery-%dx%d" % (width, height))
            result = run("gallery", picture, directory)
            self.assertEqual(result.returncode, 0, (width, height, result.stderr))
            self.assertEqual(read_png(os.path.join(directory, "colour-functions.png"))[:2], (width, height))
            self.assertTrue(os.path.exists(os.path.join(directory, "index.html")))

    def test_a_gallery_of_a_wide_picture_shows_it_at_a_screen_s_width(self):
        picture = self.path("wide.png")
        with open(picture, "wb") as f:
            f.write(png(1100, 22, [bytes(x % 256 for x in range(1100 * 3))] * 22))
        result = run("gallery", picture, self.path("shrunk"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("is shown at 1024 x 20 (--full-size for its own size)", result.stderr.decode())
        self.assertEqual(read_png(self.path("shrunk/source.png"))[:2], (1024, 20))
        result = run("gallery", "--full-size", picture, self.path("full"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(read_png(self.path("full/source.png"))[:2], (1100, 22))

    def test_a_gallery_that_fails_leaves_nothing_behind(self):
        # Its page cannot be written: the pictures made before are gone too.
        directory = self.path("blocked")
        os.makedirs(os.path.join(directory, "index.html"))
        result = run("gallery", self.picture, directory)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().count("\n"), 1, result.stderr)
        self.assertIn("index.html", result.stderr.decode())
        self.assertEqual(os.listdir(directory), ["index.html"])
        # A file that stops growing half-way (a file-size limit) fails the
        # gallery; neither the picture nor its temporary stays.
        directory = self.path("capped")
        result = subprocess.run([KO, "gallery", self.picture, directory], capture_output=True, timeout=120,
                                preexec_fn=ignore_file_size_signal_and_cap(300))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("cannot write", result.stderr.decode())
        self.assertEqual(os.listdir(directory), [])

    def test_a_write_that_fails_half_way_leaves_no_temporary(self):
        big = self.path("big.png")
        with open(big, "wb") as f:
            noise = random.Random(1)
            f.write(png(64, 64, [bytes(noise.randrange(256) for x in range(64 * 3)) for y in range(64)]))
        out = self.path("out.png")
        with open(out, "wb") as f:
            f.write(b"old")
        result = subprocess.run([KO, "apply", "invert", big, out], capture_output=True, timeout=120,
                                preexec_fn=ignore_file_size_signal_and_cap(1000))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("cannot write " + out, result.stderr.decode())
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["big.png", "in.png", "out.png"])

    def as_another_user(self):
        """The command prefix that runs a copy of the tool as a user who is
        not root (root may write any folder), from a folder of its own with
        the tool's libraries, so that it runs wherever the build lies."""
        if os.geteuid() != 0:
            return [KO]
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        built = os.path.dirname(os.path.realpath(KO))
        for name in ("libko.so.1", "libkodevice.so.1"):
            if os.path.exists(os.path.join(built, name)):
                shutil.copy(os.path.join(built, name), os.path.join(folder, name))
        tool = os.path.join(folder, "ko")
        shutil.copy(KO, tool)
        os.chmod(tool, 0o755)
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "LD_LIBRARY_PATH=" + folder, tool]

    def test_a_writable_file_in_a_folder_that_is_not(self):
        # No temporary can be made beside it: the file itself is written, as
        # cp would.
        ko = self.as_another_user()
        os.chmod(self.dir.name, 0o755)
        folder = self.path("locked")
        os.mkdir(folder)
        out = os.path.join(folder, "kept.png")
        with open(out, "wb") as f:
            f.write(b"old" * 1000)
        os.chmod(out, 0o666)
        os.chmod(folder, 0o555)
        try:
            result = subprocess.run(ko + ["apply", "invert", self.picture, out], capture_output=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.listdir(folder), ["kept.png"])
            # Whole, and no longer than the new picture: the old bytes past it are gone.
            self.assertEqual(read_png(out)[:2], (16, 12))
            # A new file there is refused, and says why.
            result = subprocess.run(ko + ["apply", "invert", self.picture, os.path.join(folder, "new.png")],
                                    capture_output=True, timeout=120)
            self.assertEqual(result.returncode, 1)
            self.assertIn("Permission denied", result.stderr.decode())
        finally:
            os.chmod(folder, 0o755)

    def test_a_full_disk_leaves_every_old_file_as_it_was(self):
        # A small file system, filled up: whichever way the output is
        # written (beside it and renamed, in place in a folder the user may
        # not write, through a link or a dangling link), the write fails
        # before any old byte changes and leaves nothing behind.
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        os.chmod(self.dir.name, 0o755)
        disk = self.path("disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode:
            self.skipTest("no small file system can be mounted here: " + mounted.stderr.decode().strip())
        try:
            self.fill_and_write(disk)
        finally:
            subprocess.run(["umount", "-l", disk])

    def fill_and_write(self, disk):
        noise = random.Random(4)
        big = self.path("noise.png")
        with open(big, "wb") as f:
            f.write(png(96, 96, [bytes(noise.randrange(256) for x in range(96 * 3)) for y in range(96)]))
        locked, open_folder = os.path.join(disk, "locked"), os.path.join(disk, "open")
        os.mkdir(locked)
        os.mkdir(open_folder)
        old = b"an old picture" * 20
        kept, beside, target = (os.path.join(locked, "old.png"), os.path.join(open_folder, "old.png"),
                                os.path.join(open_folder, "target.png"))
        for name in (kept, beside, target):
            with open(name, "wb") as f:
                f.write(old)
            os.chmod(name, 0o666)
        os.chmod(locked, 0o555)
        link, dangling = self.path("link.png"), self.path("dangling.png")
        os.symlink(target, link)
        os.symlink(os.path.join(open_folder, "new.png"), dangling)
        filler = os.path.join(disk, "filler")
        descriptor = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(descriptor, b"\0" * 4096):
                pass
        except OSError:
            pass
        os.close(descriptor)
        ko = self.as_another_user()
        for out, prefix in ((kept, ko), (beside, [KO]), (link, [KO]), (dangling, [KO])):
            result = subprocess.run(prefix + ["apply", "invert", big, out], capture_output=True, timeout=120)
            self.assertEqual(result.returncode, 1, out)
            self.assertIn("No space left on device", result.stderr.decode(), out)
            self.assertEqual(result.stderr.decode().count("\n"), 1, result.stderr)
        for name in (kept, beside, target):
            with open(name, "rb") as f:
                self.assertEqual(f.read(), old, name)
        self.assertEqual(os.listdir(locked), ["old.png"])
        self.assertEqual(sorted(os.listdir(open_folder)), ["old.png", "target.png"])
        self.assertTrue(os.path.islink(link) and os.path.islink(dangling))
        # With room again, the same writes are whole pictures.
        os.remove(filler)
        for out, prefix in ((kept, ko), (beside, [KO]), (link, [KO]), (dangling, [KO])):
            result = subprocess.run(prefix + ["apply", "invert", big, out], capture_output=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read_png(out)[:2], (96, 96))
        self.assertTrue(os.path.islink(link) and os.path.islink(dangling))
        self.assertEqual(sorted(os.listdir(open_folder)), ["new.png", "old.png", "target.png"])
        os.chmod(locked, 0o755)


if __name__ == "__main__":
    KO = sys.argv.pop(1)
    unittest.main()
