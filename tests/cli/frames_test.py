#!/usr/bin/env python3
"""Every frame and page through the tool: an animated GIF made here byte by
byte (frames smaller than the screen, each disposal, a transparent colour,
delays and a loop count) goes through an effect into GIF, WebP and TIFF,
each output read back here (GIF by a decoder of this file's own), frame by
frame against the frames composed here; --frame takes one; a format of one
picture says what it leaves; a frame past the last is refused.

    frames_test.py KO_BINARY [RUNNER...] [-- TEST...]

ko.exe runs under RUNNER (Wine), reading and writing through WIC; it has no
WebP encoder.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_files  # noqa: E402
from formats_test import lzw_blocks  # noqa: E402

KO = None
RUNNER = []
W, H = 12, 9


def run(*args):
    return subprocess.run([*RUNNER, KO, *args], capture_output=True, timeout=300)


def animated_gif(palette, frames, loops=None):
    """frames: dicts of left, top, width, height, indices, delay (1/100 s),
    disposal, transparent (or None); one global table of 256 colours."""
    out = b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF7, 0, 0)
    out += b"".join(bytes(c) for c in palette) + b"\0" * (3 * (256 - len(palette)))
    if loops is not None:
        out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", loops) + b"\0"
    for f in frames:
        transparent = f.get("transparent")
        flags = f.get("disposal", 0) << 2 | (1 if transparent is not None else 0)
        out += b"\x21\xF9\x04" + struct.pack("<BHB", flags, f.get("delay", 0), transparent or 0) + b"\0"
        out += b"\x2C" + struct.pack("<HHHHB", f["left"], f["top"], f["width"], f["height"], 0) + b"\x08"
        out += lzw_blocks(f["indices"])
    return out + b"\x3B"


def read_gif(data):
    """(width, height, loops or None, [frame]) of a GIF, each frame a dict as
    animated_gif takes, with its own colours as `colours`."""
    assert data[:6] == b"GIF89a", data[:6]
    width, height, flags = struct.unpack("<HHB", data[6:11])
    at = 13
    table = []
    if flags & 0x80:
        n = 2 << (flags & 7)
        table = [tuple(data[at + 3 * i:at + 3 * i + 3]) for i in range(n)]
        at += 3 * n
    loops, frames, control = None, [], {}

    def sub_blocks(at):
        body = b""
        while data[at]:
            body += data[at + 1:at + 1 + data[at]]
            at += 1 + data[at]
        return body, at + 1

    while data[at] != 0x3B:
        if data[at] == 0x21:
            label = data[at + 1]
            body, at = sub_blocks(at + 2)
            if label == 0xF9:
                packed, delay, transparent = struct.unpack("<BHB", body[:4])
                control = {"delay": delay, "disposal": (packed >> 2) & 7,
                           "transparent": transparent if packed & 1 else None}
            elif label == 0xFF and body.startswith(b"NETSCAPE2.0"):
                loops = struct.unpack("<H", body[12:14])[0]
            continue
        assert data[at] == 0x2C, hex(data[at])
        left, top, w, h, packed = struct.unpack("<HHHHB", data[at + 1:at + 10])
        at += 10
        colours = table
        if packed & 0x80:
            n = 2 << (packed & 7)
            colours = [tuple(data[at + 3 * i:at + 3 * i + 3]) for i in range(n)]
            at += 3 * n
        assert not packed & 0x40, "interlaced output"
        minimum = data[at]
        stream, at = sub_blocks(at + 1)
        frames.append(dict(control, left=left, top=top, width=w, height=h, colours=colours,
                           indices=lzw_decode(stream, minimum, w * h)))
        control = {}
    return width, height, loops, frames


def lzw_decode(stream, minimum, count):
    clear, end = 1 << minimum, (1 << minimum) + 1
    size, bits, held, at = minimum + 1, 0, 0, 0
    table, previous, out = None, None, []

    def reset():
        return [bytes([i]) for i in range(clear)] + [b"", b""]
    table = reset()
    while len(out) < count:
        while held < size:
            bits |= stream[at] << held
            held += 8
            at += 1
        code = bits & ((1 << size) - 1)
        bits >>= size
        held -= size
        if code == clear:
            table, size, previous = reset(), minimum + 1, None
            continue
        if code == end:
            break
        if previous is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else previous + previous[:1]
            table.append(previous + entry[:1])
            if len(table) == (1 << size) and size < 12:
                size += 1
        out.extend(entry)
        previous = entry
    return out


def composed(palette, frames):
    """What a viewer shows after each frame: [(r, g, b) or None] each."""
    canvas = [None] * (W * H)
    shown = []
    for f in frames:
        before = list(canvas)
        for y in range(f["height"]):
            for x in range(f["width"]):
                index = f["indices"][y * f["width"] + x]
                if index != f.get("transparent"):
                    canvas[(f["top"] + y) * W + f["left"] + x] = palette[index]
        shown.append(list(canvas))
        if f.get("disposal") == 2:
            for y in range(f["height"]):
                for x in range(f["width"]):
                    canvas[(f["top"] + y) * W + f["left"] + x] = None
        elif f.get("disposal") == 3:
            canvas = before
    return shown


def inverted(frame):
    return [None if p is None else tuple(255 - c for c in p) for p in frame]


def read_png(path):
    width, height, channels, rows = png_files.read(path)
    out = []
    for row in rows:
        for x in range(width):
            p = tuple(row[x * channels:x * channels + 3])
            out.append(None if channels == 4 and row[x * channels + 3] == 0 else p)
    return width, height, out


class Frames(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        rng = random.Random(7)
        self.palette = [(10, 20, 30), (200, 40, 90), (60, 180, 250), (255, 255, 0), (0, 0, 0)]
        # A full first frame; a smaller one over it, kept; one with holes,
        # cleared away after; one taken back after (disposal 3).
        self.frames = [
            dict(left=0, top=0, width=W, height=H, indices=[rng.randrange(3) for _ in range(W * H)], delay=10),
            dict(left=2, top=1, width=5, height=4, indices=[3] * 20, delay=20, disposal=1),
            dict(left=4, top=3, width=6, height=5, indices=[rng.choice((2, 4)) for _ in range(30)], delay=30,
                 disposal=2, transparent=4),
            dict(left=1, top=5, width=3, height=3, indices=[1] * 9, delay=40, disposal=3),
            dict(left=0, top=0, width=2, height=2, indices=[0] * 4, delay=0),
        ]
        self.gif = self.path("in.gif")
        with open(self.gif, "wb") as f:
            f.write(animated_gif(self.palette, self.frames, loops=3))
        self.expected = [inverted(frame) for frame in composed(self.palette, self.frames)]

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def ok(self, *args):
        ran = run(*args)
        self.assertEqual(ran.returncode, 0, ran.stderr.decode())
        return ran

    def test_every_frame_goes_into_a_gif_with_its_delay_and_the_loop_count(self):
        out = self.path("out.gif")
        self.ok("apply", "invert", self.gif, out)
        with open(out, "rb") as f:
            width, height, loops, frames = read_gif(f.read())
        self.assertEqual((width, height, loops), (W, H, 3))
        self.assertEqual([f["delay"] for f in frames], [10, 20, 30, 40, 0])
        self.assertEqual(len(frames), len(self.expected))
        for number, (frame, expected) in enumerate(zip(frames, self.expected)):
            self.assertEqual((frame["left"], frame["top"], frame["width"], frame["height"]), (0, 0, W, H))
            transparent = frame.get("transparent")
            # A whole frame with holes is cleared away before the next.
            self.assertEqual(frame["disposal"], 2 if transparent is not None else 1, number)
            got = [None if i == transparent else frame["colours"][i] for i in frame["indices"]]
            self.assertEqual(got, expected, "frame %d" % (number + 1))

    def test_one_frame_is_taken_and_formats_of_one_say_what_they_leave(self):
        for number in (1, 3, 4):
            out = self.path("frame%d.png" % number)
            ran = self.ok("apply", "invert", "--frame", str(number), self.gif, out)
            self.assertEqual(ran.stderr.decode(), "")
            self.assertEqual(read_png(out), (W, H, self.expected[number - 1]), number)
        ran = self.ok("apply", "invert", self.gif, self.path("first.png"))
        self.assertIn("in.gif holds 5 frames or pages: PNG holds one, the first is written (--frame N takes another)",
                      ran.stderr.decode())
        self.assertEqual(read_png(self.path("first.png"))[2], self.expected[0])
        # No sixth frame, and no frame 0: refused, nothing written.
        for frame, said in (("6", "in.gif: it holds 5 frames: there is no frame 6"),
                            ("0", "--frame 0: give 1 or more"), ("x", "--frame x: give 1 or more")):
            ran = run("apply", "invert", "--frame", frame, self.gif, self.path("none.gif"))
            self.assertEqual(ran.returncode, 1)
            self.assertEqual(ran.stderr.decode().replace("\r\n", "\n").replace(self.dir + os.sep, ""), "ko: %s\n" % said)
            self.assertFalse(os.path.exists(self.path("none.gif")))

    def test_pages_of_a_tiff_and_frames_of_a_webp(self):
        tiff = self.path("out.tif")
        self.ok("apply", "invert", self.gif, tiff)
        with open(tiff, "rb") as f:
            data = f.read()
        pages, ifd = 0, struct.unpack("<I", data[4:8])[0]
        while ifd:
            pages += 1
            count = struct.unpack("<H", data[ifd:ifd + 2])[0]
            ifd = struct.unpack("<I", data[ifd + 2 + 12 * count:ifd + 6 + 12 * count])[0]
        self.assertEqual(pages, 5)
        for number in (1, 3, 5):
            out = self.path("page%d.png" % number)
            # Inverted again: the frame as composed, TIFF being lossless.
            self.ok("apply", "invert", "--frame", str(number), tiff, out)
            self.assertEqual(read_png(out), (W, H, inverted(self.expected[number - 1])), number)
        # The TIFF's pages back into a GIF: an animation of them.
        again = self.path("again.gif")
        self.ok("apply", "invert", tiff, again)
        with open(again, "rb") as f:
            _, _, loops, frames = read_gif(f.read())
        self.assertEqual((len(frames), loops), (5, 0))

        if RUNNER:
            return
        webp = self.path("out.webp")
        self.ok("apply", "invert", "--quality", "100", self.gif, webp)
        with open(webp, "rb") as f:
            data = f.read()
        chunks, at = [], 12
        while at + 8 <= len(data):
            kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
            chunks.append((kind, data[at + 8:at + 8 + size]))
            at += 8 + size + (size & 1)
        self.assertEqual([body for kind, body in chunks if kind == b"ANIM"][0][4:6], struct.pack("<H", 3))
        # The last frame had no time: it shows for 100 ms, as in browsers.
        durations = [int.from_bytes(body[12:15], "little") for kind, body in chunks if kind == b"ANMF"]
        self.assertEqual(durations, [100, 200, 300, 400, 100])
        out = self.path("webp4.png")
        self.ok("apply", "invert", "--frame", "4", webp, out)
        # Lossy, its colours smeared over these few pixels (its brightness
        # near, pixel by pixel); its transparency exact.
        _, _, got = read_png(out)
        wanted = inverted(self.expected[3])
        self.assertEqual([p is None for p in got], [q is None for q in wanted])

        def luma(p):
            return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]
        errors = [abs(luma(p) - luma(q)) for p, q in zip(got, wanted) if p is not None]
        self.assertLess(max(errors), 24)
        self.assertLess(sum(errors) / len(errors), 4)

    def test_a_photograph_in_256_colours_stays_near_its_own(self):
        # 64 x 48 pixels of a smooth gradient: far more than 256 colours.
        from formats_test import png
        w, h = 64, 48
        pixels = [((x * 4) & 255, (y * 5) & 255, (x * 2 + y * 3) & 255) for y in range(h) for x in range(w)]
        source = self.path("gradient.png")
        with open(source, "wb") as f:
            f.write(png(w, h, pixels))
        out = self.path("gradient.gif")
        self.ok("apply", "brightness", "--amount", "0", source, out)
        with open(out, "rb") as f:
            _, _, loops, frames = read_gif(f.read())
        self.assertEqual((len(frames), loops), (1, None))
        got = [frames[0]["colours"][i] for i in frames[0]["indices"]]
        # Each pixel near its own colour, and each 4 x 4 block, where the
        # error spread to the neighbours evens out, nearer still.
        errors = [max(abs(a - b) for a, b in zip(p, q)) for p, q in zip(got, pixels)]
        self.assertLess(max(errors), 48)
        worst = 0
        for by in range(0, h, 4):
            for bx in range(0, w, 4):
                block = [(by + y) * w + bx + x for y in range(4) for x in range(4)]
                for c in range(3):
                    mean = sum(got[i][c] for i in block) / 16 - sum(pixels[i][c] for i in block) / 16
                    worst = max(worst, abs(mean))
        self.assertLess(worst, 5)
        self.assertGreater(len(set(got)), 128)


if __name__ == "__main__":
    KO = os.path.abspath(sys.argv[1])
    rest = sys.argv[2:]
    tests = rest[rest.index("--") + 1:] if "--" in rest else []
    RUNNER = rest[:rest.index("--")] if "--" in rest else rest
    del sys.argv[1:]
    sys.argv += tests
    unittest.main()
