#!/usr/bin/env python3
"""The ko tool's picture formats: every format it writes read back (exactly
where the format is lossless), GIF and palette and bit-field BMP input made
here byte by byte, transparency kept or laid over the background as the
effect and the format ask, and hostile files of each format (truncated,
wrong magic, a size past the limit in the header) refused with one line,
exit 1 and nothing written.

    formats_test.py KO_BINARY
"""
import os
import random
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
W, H = 37, 23


def run(*args, stdin=None):
    return subprocess.run([KO, *args], input=stdin, capture_output=True, timeout=120)


def png(width, height, pixels, alpha=None):
    """An 8-bit RGB (or RGBA) PNG of [(r, g, b)] pixels row by row."""
    colour = 6 if alpha else 2
    rows = b""
    for y in range(height):
        rows += b"\0"
        for x in range(width):
            i = y * width + x
            rows += bytes(pixels[i]) + (bytes([alpha[i]]) if alpha else b"")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_png(path):
    """(width, height, [(r, g, b)], [alpha] or None) of an 8-bit RGB(A) PNG."""
    width, height, channels, rows = png_files.read(path)
    pixels = [tuple(row[x * channels:x * channels + 3]) for row in rows for x in range(width)]
    alpha = [row[x * channels + 3] for row in rows for x in range(width)] if channels == 4 else None
    return width, height, pixels, alpha


def lzw_blocks(indices):
    """GIF's LZW stream of 8-bit indices as sub-blocks, ended: one 9-bit code
    a pixel, with a clear code before the table would grow past 9 bits."""
    codes, since_clear = [256], 0
    for index in indices:
        if since_clear == 254:
            codes.append(256)
            since_clear = 0
        codes.append(index)
        since_clear += 1
    codes.append(257)
    bits, count, stream = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            stream.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        stream.append(bits & 255)
    return b"".join(bytes([len(stream[i:i + 255])]) + stream[i:i + 255] for i in range(0, len(stream), 255)) + b"\0"


def gif(width, height, palette, indices, transparent=None, interlaced=False):
    """A GIF89a whose LZW stream holds one 9-bit code per pixel, with a clear
    code before the table would grow past 9 bits."""
    screen = struct.pack("<HHBBB", width, height, 0xF7, 0, 0)  # a global table of 256 colours
    table = b"".join(bytes(c) for c in palette) + b"\0" * (3 * (256 - len(palette)))
    extension = b""
    if transparent is not None:
        extension = b"\x21\xF9\x04\x01\x00\x00" + bytes([transparent]) + b"\x00"
    order = list(range(height))
    if interlaced:
        order = list(range(0, height, 8)) + list(range(4, height, 8)) + list(range(2, height, 4)) + list(range(1, height, 2))
    blocks = lzw_blocks([indices[y * width + x] for y in order for x in range(width)])
    image = b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0x40 if interlaced else 0) + b"\x08" + blocks
    return b"GIF89a" + screen + table + extension + image + b"\x3B"


def bmp(width, height, bits, rows, palette=None, masks=None, top_down=False):
    """A BMP with an info header of 40 bytes (bit fields after it)."""
    extra = b"".join(struct.pack("<I", m) for m in masks) if masks else b""
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) if palette else b""
    offset = 14 + 40 + len(extra) + len(colours)
    data = b"".join(row + b"\0" * (-len(row) % 4) for row in (rows if top_down else reversed(rows)))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 3 if masks else 0,
                       len(data), 2835, 2835, len(palette) if palette else 0, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + extra + colours + data


def picture():
    return [((x * 7) % 256, (y * 11) % 256, (x * y) % 256) for y in range(H) for x in range(W)]


class Formats(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = self.work.name
        self.source = self.path("in.png")
        with open(self.source, "wb") as f:
            f.write(png(W, H, picture()))

    def tearDown(self):
        self.work.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def ok(self, *args):
        ran = run(*args)
        self.assertEqual(ran.returncode, 0, (args, ran.stderr))
        return ran

    def fails(self, args, said, output):
        ran = run(*args)
        error = ran.stderr.decode()
        self.assertEqual(ran.returncode, 1, (args, error))
        self.assertEqual(len(error.strip().splitlines()), 1, error)
        self.assertIn(said, error)
        self.assertFalse(os.path.exists(output), output)

    def test_every_written_format_reads_back(self):
        expected = [tuple(255 - c for c in p) for p in picture()]
        for extension, exact, magic in (("png", True, b"\x89PNG"), ("jpg", False, b"\xFF\xD8\xFF"),
                                        ("bmp", True, b"BM"), ("tif", True, b"II*\0"), ("webp", False, b"RIFF")):
            with self.subTest(extension=extension):
                out, back = self.path("out." + extension), self.path("back-%s.png" % extension)
                self.ok("apply", "invert", self.source, out)
                self.assertEqual(open(out, "rb").read()[:len(magic)], magic)
                self.ok("apply", "brightness", "--amount", "0", out, back)
                _, _, got, alpha = read_png(back)
                self.assertIsNone(alpha)
                if exact:
                    self.assertEqual(got, expected)
                else:
                    error = sum(abs(a - b) for p, q in zip(got, expected) for a, b in zip(p, q)) / (3 * len(got))
                    self.assertLess(error, 12, extension)

    def test_a_jpeg_of_many_staging_buffers_holds_all_its_data(self):
        # Grey noise at quality 98 compresses to several times the encoder's 64 KiB
        # staging buffer; the file must end in its end-of-picture marker and
        # read back close to what was written.
        width, height, seed = 400, 300, 12345
        pixels = []
        for _ in range(width * height):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            grey = (seed >> 16) & 255  # grey: no colour for the chroma subsampling to spread
            pixels.append((grey, grey, grey))
        noise, out, back = self.path("noise.png"), self.path("noise.jpg"), self.path("noise-back.png")
        with open(noise, "wb") as f:
            f.write(png(width, height, pixels))
        self.ok("apply", "brightness", "--amount", "0", "--quality", "98", noise, out)
        with open(out, "rb") as f:
            data = f.read()
        self.assertGreater(len(data), 2 * 65536)
        self.assertEqual(data[-2:], b"\xFF\xD9")
        self.ok("apply", "brightness", "--amount", "0", out, back)
        _, _, got, _ = read_png(back)
        error = sum(abs(a - b) for p, q in zip(got, pixels) for a, b in zip(p, q)) / (3 * len(got))
        self.assertLess(error, 16)

    def test_quality_and_format(self):
        small, large = self.path("q10.jpg"), self.path("q95.jpg")
        self.ok("apply", "invert", "--quality", "10", self.source, small)
        self.ok("apply", "invert", "--quality", "95", self.source, large)
        self.assertLess(os.path.getsize(small), os.path.getsize(large))
        # Standard output is PNG unless --format says otherwise; --format beats the extension.
        self.assertEqual(self.ok("apply", "invert", self.source, "-").stdout[:4], b"\x89PNG")
        self.assertEqual(self.ok("apply", "invert", "--format", "jpeg", self.source, "-").stdout[:3], b"\xFF\xD8\xFF")
        named = self.path("named.png")
        self.ok("apply", "invert", "--format", "bmp", self.source, named)
        with open(named, "rb") as f:
            self.assertEqual(f.read()[:2], b"BM")
        for args, said in ((["--quality", "0"], "--quality 0"), (["--quality", "101"], "--quality 101"),
                           (["--format", "xcf"], "--format xcf")):
            with self.subTest(args=args):
                self.fails(["apply", "invert", *args, self.source, self.path("q.jpg")], said, self.path("q.jpg"))

    def test_an_extension_it_cannot_write_is_refused_before_any_work(self):
        # The input is missing: the extension is refused first.
        self.fails(["apply", "invert", self.path("missing.png"), self.path("out.xcf")], ".xcf is not a format",
                   self.path("out.xcf"))

    def test_gif_input_and_its_transparency(self):
        palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (200, 200, 200)]
        indices = [(x + y) % 5 for y in range(H) for x in range(W)]
        for interlaced in (False, True):
            with self.subTest(interlaced=interlaced):
                name = self.path("in-%d.gif" % interlaced)
                with open(name, "wb") as f:
                    f.write(gif(W, H, palette, indices, transparent=4, interlaced=interlaced))
                out = self.path("gif-%d.png" % interlaced)
                self.ok("apply", "brightness", "--amount", "0", name, out)
                _, _, got, alpha = read_png(out)
                self.assertEqual(alpha, [0 if i == 4 else 255 for i in indices])
                self.assertEqual([p for p, i in zip(got, indices) if i != 4], [palette[i] for i in indices if i != 4])

    def test_png_of_every_layout_it_reads(self):
        # Rows under each of the five filters, the data split over several
        # IDAT chunks, RGB and RGBA, a transparent colour, a grey palette
        # file and a damaged checksum: the plain files take the quick path,
        # the others libpng's, and all read the same pixels.
        pixels = [((x * 11 + y * 3) % 256, (x * y) % 256, (255 - x * 7) % 256) for y in range(H) for x in range(W)]
        alpha = [(x * 5 + y * 9) % 256 for y in range(H) for x in range(W)]

        def filtered(channels, kinds, pixels=pixels, w=W, h=H):
            previous, out = bytes(w * channels), b""
            for y in range(h):
                raw = b"".join(bytes(pixels[y * w + x]) + (bytes([alpha[y * w + x]]) if channels == 4 else b"")
                               for x in range(w))
                kind = kinds[y % len(kinds)]
                line = bytearray()
                for i in range(len(raw)):
                    a = raw[i - channels] if i >= channels else 0
                    b, c = previous[i], previous[i - channels] if i >= channels else 0
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    paeth = a if pa <= pb and pa <= pc else b if pb <= pc else c
                    line.append((raw[i] - (0, a, b, (a + b) // 2, paeth)[kind]) & 255)
                out += bytes([kind]) + bytes(line)
                previous = raw
            return zlib.compress(out)

        def file(colour, data, extra=b"", split=1, depth=8, w=W, h=H):
            size = -(-len(data) // split)
            idats = b"".join(chunk(b"IDAT", data[i:i + size]) for i in range(0, len(data), size))
            return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)) +
                    extra + chunk(b"tEXt", b"Comment\0made here") + idats + chunk(b"IEND", b""))

        rgb = filtered(3, [0, 1, 2, 3, 4])
        cases = {
            "RGB, every filter": (file(2, rgb), pixels, None),
            "RGB in five IDAT chunks": (file(2, rgb, split=5), pixels, None),
            "RGBA, Paeth and Sub": (file(6, filtered(4, [4, 1])), pixels, alpha),
            "RGB with a transparent colour": (file(2, rgb, extra=chunk(b"tRNS", bytes(pixels[0][i // 2] if i % 2 else 0
                                                                                   for i in range(6)))),
                                              pixels, [0 if p == pixels[0] else 255 for p in pixels]),
        }
        # Paeth rows over values 0 to 3, where up and corner often tie while
        # they differ (left 3, up 0, corner 2): the tie goes to up.
        few = random.Random(5)
        ties = [tuple(few.randrange(4) for _ in range(3)) for _ in range(W * H)]
        cases["RGB, Paeth rows with ties"] = (file(2, filtered(3, [4], ties)), ties, None)
        # RGB rows are spread out inside the picture's own memory: one pixel
        # wide they fill it exactly, one row wide they sit at its very end.
        for w, h in ((1, 9), (7, 1), (2, 5)):
            small = [((x * 40 + y * 3) % 256, (x + y * 50) % 256, (200 - x * y) % 256) for y in range(h) for x in range(w)]
            cases["RGB, %d x %d" % (w, h)] = (file(2, filtered(3, [4, 2, 1, 3, 0], small, w, h), w=w, h=h), small, None)
        for name, (data, want, want_alpha) in cases.items():
            with self.subTest(layout=name):
                path, out = self.path("layout.png"), self.path("layout-out.png")
                with open(path, "wb") as f:
                    f.write(data)
                self.ok("apply", "brightness", "--amount", "0", path, out)
                _, _, got, got_alpha = read_png(out)
                self.assertEqual(got, want)
                self.assertEqual(got_alpha, want_alpha)
        # A damaged chunk is refused with libpng's word for it.
        damaged = bytearray(file(2, rgb))
        damaged[-30] ^= 0xFF
        with open(self.path("damaged.png"), "wb") as f:
            f.write(damaged)
        self.fails(["apply", "invert", self.path("damaged.png"), self.path("never.png")], "damaged.png:",
                   self.path("never.png"))

    def test_bmp_of_every_layout_it_reads(self):
        colours = [(10, 20, 30), (200, 100, 50), (0, 255, 0), (255, 255, 255)]
        indices = [(x * 3 + y) % 4 for y in range(H) for x in range(W)]
        expected = [colours[i] for i in indices]

        def rows_of(pack):
            return [pack(y) for y in range(H)]

        cases = {
            "8-bit palette": bmp(W, H, 8, rows_of(lambda y: bytes(indices[y * W:(y + 1) * W])), palette=colours),
            "4-bit palette, top-down": bmp(W, H, 4, rows_of(lambda y: bytes(
                (indices[y * W + x] << 4) | (indices[y * W + x + 1] if x + 1 < W else 0) for x in range(0, W, 2))),
                palette=colours, top_down=True),
            "24-bit": bmp(W, H, 24, rows_of(lambda y: b"".join(bytes((b, g, r)) for r, g, b in expected[y * W:(y + 1) * W]))),
            "32-bit bit fields": bmp(W, H, 32, rows_of(lambda y: b"".join(
                struct.pack("<I", r << 24 | g << 16 | b << 8) for r, g, b in expected[y * W:(y + 1) * W])),
                masks=[0xFF000000, 0x00FF0000, 0x0000FF00]),
        }
        # 16 bits without bit fields are 5-5-5, the top bit unused; each
        # field's 0..31 is brought to 0..255.
        fives = [((x * 5) % 32, (y * 3 + x) % 32, (x * y) % 32) for y in range(H) for x in range(W)]
        sixteen = bmp(W, H, 16, rows_of(lambda y: b"".join(
            struct.pack("<H", 0x8000 | r << 10 | g << 5 | b) for r, g, b in fives[y * W:(y + 1) * W])))
        cases = {name: (data, expected) for name, data in cases.items()}
        cases["16-bit 5-5-5"] = (sixteen, [tuple(v * 255 // 31 for v in p) for p in fives])
        for name, (data, wanted) in cases.items():
            with self.subTest(layout=name):
                path = self.path("in.bmp")
                with open(path, "wb") as f:
                    f.write(data)
                out = self.path("bmp.png")
                self.ok("apply", "brightness", "--amount", "0", path, out)
                self.assertEqual(read_png(out)[2], wanted)

    def test_a_colour_profile_goes_into_every_format_that_carries_one(self):
        # A profile (its header as the ICC's, then a body long enough that
        # JPEG splits it over two APP2 segments) from a PNG into each format,
        # and from each back out: the same bytes; BMP says it has no room.
        body = bytes((i * 7 + i // 256) % 256 for i in range(70000))
        size = 132 + len(body)
        profile = (struct.pack(">I", size) + b"ko  " + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ " + b"\0" * 12 +
                   b"acsp" + b"\0" * 24 + struct.pack(">I", 0) + struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D) +
                   b"\0" * 48 + struct.pack(">I", 0) + body)
        self.assertEqual(len(profile), size)
        with open(self.source, "rb") as f:
            data = f.read()
        at = data.index(b"IDAT") - 4
        profiled = self.path("profiled.png")
        with open(profiled, "wb") as f:
            f.write(data[:at] + chunk(b"iCCP", b"test\0\0" + zlib.compress(profile)) + data[at:])

        def carried(path):
            with open(path, "rb") as f:
                data = f.read()
            if data.startswith(b"\x89PNG"):
                at = data.find(b"iCCP")
                if at < 0:
                    return None
                length = struct.unpack(">I", data[at - 4:at])[0]
                chunk_data = data[at + 4:at + 4 + length]
                return zlib.decompress(chunk_data[chunk_data.index(b"\0") + 2:])
            if data.startswith(b"\xff\xd8"):
                parts, at = [], 2
                while data[at] == 0xFF and data[at + 1] != 0xDA:
                    length = struct.unpack(">H", data[at + 2:at + 4])[0]
                    if data[at + 1] == 0xE2 and data[at + 4:at + 16] == b"ICC_PROFILE\0":
                        parts.append((data[at + 16], data[at + 18:at + 2 + length]))
                    at += 2 + length
                return b"".join(part for _, part in sorted(parts)) or None
            if data.startswith(b"RIFF"):
                at = 12
                while at + 8 <= len(data):
                    kind, length = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
                    if kind == b"ICCP":
                        return data[at + 8:at + 8 + length]
                    at += 8 + length + (length & 1)
                return None
            first = struct.unpack("<I", data[4:8])[0]
            for i in range(struct.unpack("<H", data[first:first + 2])[0]):
                tag, _, count, offset = struct.unpack("<HHII", data[first + 2 + 12 * i:first + 14 + 12 * i])
                if tag == 34675:
                    return data[offset:offset + count]
            return None
        for extension in ("png", "jpg", "tif", "webp"):
            with self.subTest(into=extension):
                out = self.path("kept." + extension)
                ran = self.ok("apply", "invert", profiled, out)
                self.assertEqual(ran.stderr, b"")
                self.assertEqual(carried(out), profile)
                back = self.path("back-from-%s.png" % extension)
                self.ok("apply", "rotate", "--angle", "90", out, back)
                self.assertEqual(carried(back), profile)
        ran = self.ok("apply", "invert", profiled, self.path("flat.bmp"))
        self.assertIn("the picture's colour profile is not written into BMP", ran.stderr.decode())
        # A picture without one is written without one.
        self.ok("apply", "invert", self.source, self.path("plain.png"))
        self.assertIsNone(carried(self.path("plain.png")))

    def test_exif_xmp_and_iptc_are_kept_and_made_true(self):
        # A JPEG as a camera writes it: EXIF with orientation 6, the pixel
        # sizes and a thumbnail's IFD; XMP; a Photoshop block with IPTC.
        def exif(orientation, width, height):
            ifd0 = 8
            exif_ifd = ifd0 + 2 + 12 * 2 + 4
            ifd1 = exif_ifd + 2 + 12 * 2 + 4
            out = b"II*\0" + struct.pack("<I", ifd0)
            out += struct.pack("<H", 2) + struct.pack("<HHIHH", 274, 3, 1, orientation, 0) + \
                struct.pack("<HHII", 0x8769, 4, 1, exif_ifd) + struct.pack("<I", ifd1)
            out += struct.pack("<H", 2) + struct.pack("<HHII", 0xA002, 4, 1, width) + \
                struct.pack("<HHII", 0xA003, 4, 1, height) + struct.pack("<I", 0)
            out += struct.pack("<H", 1) + struct.pack("<HHII", 0x0201, 4, 1, 0) + struct.pack("<I", 0)
            return out

        def fields(block):
            ifd0 = struct.unpack("<I", block[4:8])[0]
            entries = {struct.unpack("<H", block[ifd0 + 2 + 12 * i:ifd0 + 4 + 12 * i])[0]:
                       block[ifd0 + 2 + 12 * i:ifd0 + 14 + 12 * i] for i in range(struct.unpack("<H", block[ifd0:ifd0 + 2])[0])}
            orientation = struct.unpack("<H", entries[274][8:10])[0]
            sub = struct.unpack("<I", entries[0x8769][8:12])[0]
            sizes = [struct.unpack("<I", block[sub + 2 + 12 * i + 8:sub + 2 + 12 * i + 12])[0] for i in range(2)]
            following = struct.unpack("<I", block[ifd0 + 2 + 12 * len(entries):ifd0 + 6 + 12 * len(entries)])[0]
            return orientation, tuple(sizes), following

        def markers(data):
            found, at = {}, 2
            while data[at] == 0xFF and data[at + 1] != 0xDA:
                length = struct.unpack(">H", data[at + 2:at + 4])[0]
                found.setdefault(data[at + 1], []).append(data[at + 4:at + 2 + length])
                at += 2 + length
            return found
        xmp = b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF/></x:xmpmeta>'
        iptc = b"8BIM\x04\x04\0\0\0\0\0\x07\x1c\x02\x05\0\x02Hi\0"
        jpeg = self.path("camera.jpg")
        self.ok("apply", "invert", self.source, jpeg)
        with open(jpeg, "rb") as f:
            plain = f.read()

        def segment(marker, body):
            return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
        with open(jpeg, "wb") as f:
            f.write(plain[:2] + segment(0xE1, b"Exif\0\0" + exif(6, W, H)) +
                    segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + xmp) + segment(0xED, b"Photoshop 3.0\0" + iptc) +
                    plain[2:])
        out = self.path("edited.jpg")
        ran = self.ok("apply", "brightness", "--amount", "5", jpeg, out)
        self.assertEqual(ran.stderr, b"")
        with open(out, "rb") as f:
            kept = markers(f.read())
        exif_out = [m[6:] for m in kept[0xE1] if m.startswith(b"Exif\0\0")][0]
        # Turned upright (W x H stored, H x W shown): orientation 1, the new size, no thumbnail.
        self.assertEqual(fields(exif_out), (1, (H, W), 0))
        self.assertIn(b"http://ns.adobe.com/xap/1.0/\0" + xmp, kept[0xE1])
        self.assertEqual(kept[0xED], [b"Photoshop 3.0\0" + iptc])
        # As stored, the tag as it was.
        self.ok("apply", "brightness", "--amount", "5", "--no-auto-orient", jpeg, out)
        with open(out, "rb") as f:
            exif_out = [m[6:] for m in markers(f.read())[0xE1] if m.startswith(b"Exif\0\0")][0]
        self.assertEqual(fields(exif_out), (6, (W, H), 0))
        # Into PNG: eXIf and XMP's iTXt; IPTC has no place there, and that is said.
        png_out = self.path("edited.png")
        ran = self.ok("apply", "brightness", "--amount", "5", jpeg, png_out)
        self.assertEqual(ran.stderr.decode().splitlines(), ["ko: PNG is written without the picture's IPTC (Photoshop)"])
        with open(png_out, "rb") as f:
            data = f.read()
        at = data.index(b"eXIf")
        self.assertEqual(fields(data[at + 4:at + 4 + struct.unpack(">I", data[at - 4:at])[0]]), (1, (H, W), 0))
        self.assertIn(b"XML:com.adobe.xmp\0\0\0\0\0" + xmp, data)
        # And from the PNG back into a JPEG and a WebP: still there.
        for extension in ("jpg", "webp"):
            again = self.path("again." + extension)
            self.ok("apply", "invert", png_out, again)
            with open(again, "rb") as f:
                self.assertIn(xmp, f.read(), extension)
        # Into TIFF: XMP and the Photoshop block in their tags, and from the
        # TIFF back into a JPEG; its EXIF, a directory of its own, is said.
        ran = self.ok("apply", "brightness", "--amount", "5", jpeg, self.path("edited.tif"))
        self.assertEqual(ran.stderr.decode().splitlines(), ["ko: TIFF is written without the picture's EXIF"])
        ran = self.ok("apply", "invert", self.path("edited.tif"), self.path("from-tiff.jpg"))
        self.assertEqual(ran.stderr, b"")
        with open(self.path("from-tiff.jpg"), "rb") as f:
            kept = markers(f.read())
        self.assertIn(b"http://ns.adobe.com/xap/1.0/\0" + xmp, kept[0xE1])
        self.assertEqual(kept[0xED], [b"Photoshop 3.0\0" + iptc])
        # --strip: none of them.
        self.ok("apply", "brightness", "--amount", "5", "--strip", jpeg, out)
        with open(out, "rb") as f:
            stripped = markers(f.read())
        self.assertNotIn(0xED, stripped)
        self.assertFalse(any(m.startswith((b"Exif", b"http://ns.adobe.com")) for m in stripped.get(0xE1, [])))

    def test_frames_and_pages_past_the_first_are_said(self):
        # Three frames of a GIF, two pages of a TIFF: into a format of one
        # picture the first is written, and that is said; into TIFF all of
        # them; a TIFF whose page chain loops is one page.
        one = gif(W, H, [(1, 2, 3), (200, 100, 50)], [(x + y) % 2 for y in range(H) for x in range(W)])
        image = one[one.index(b"\x2c", 13 + 768):-1]  # the image block, up to the trailer
        with open(self.path("three.gif"), "wb") as f:
            f.write(one[:-1] + image + image + b"\x3b")
        tiff = self.path("one.tif")
        self.ok("apply", "invert", self.source, tiff)
        with open(tiff, "rb") as f:
            data = bytearray(f.read())
        first = struct.unpack("<I", data[4:8])[0]
        count = struct.unpack("<H", data[first:first + 2])[0]
        link = first + 2 + 12 * count
        copy = bytes(data[first:link]) + struct.pack("<I", 0)
        second = len(data) + len(data) % 2
        two = bytes(data[:link]) + struct.pack("<I", second) + bytes(data[link + 4:]) + b"\0" * (len(data) % 2) + copy
        looped = bytes(data[:link]) + struct.pack("<I", first) + bytes(data[link + 4:])
        for name, content in (("two.tif", two), ("looped.tif", looped)):
            with open(self.path(name), "wb") as f:
                f.write(content)
        for name, frames in (("three.gif", 3), ("two.tif", 2), ("looped.tif", 1)):
            ran = self.ok("apply", "invert", self.path(name), self.path("first.png"))
            said = ran.stderr.decode()
            if frames > 1:
                self.assertIn("holds %d frames or pages: PNG holds one, the first is written" % frames, said)
            else:
                self.assertEqual(said, "")
            self.assertEqual(read_png(self.path("first.png"))[:2], (W, H))
            ran = self.ok("apply", "invert", self.path(name), self.path("all.tif"))
            self.assertEqual(ran.stderr.decode(), "")
            for page in range(1, frames + 1):
                self.ok("apply", "invert", "--frame", str(page), self.path("all.tif"), self.path("page.png"))
                self.assertEqual(read_png(self.path("page.png"))[:2], (W, H))
            ran = run("apply", "invert", "--frame", str(frames + 1), self.path("all.tif"), self.path("page.png"))
            self.assertIn("there is no page %d" % (frames + 1), ran.stderr.decode())

    def test_to_srgb_turns_the_pixels_through_their_profile(self):
        # sRGB's colorants with a straight response: mid grey 128 is sRGB's 188.
        profile = png_files.linear_profile()
        grey = png(W, H, [(128, 128, 128)] * (W * H))
        at = grey.index(b"IDAT") - 4
        source = self.path("linear.png")
        with open(source, "wb") as f:
            f.write(grey[:at] + chunk(b"iCCP", b"linear\0\0" + zlib.compress(profile)) + grey[at:])
        out = self.path("srgb.png")
        self.ok("apply", "brightness", "--amount", "0", "--to-srgb", source, out)
        for pixel in read_png(out)[2]:
            self.assertLessEqual(max(abs(c - 188) for c in pixel), 2, pixel)
        with open(out, "rb") as f:
            written = f.read()
        self.assertIn(b"iCCP", written)
        self.assertNotIn(zlib.compress(profile), written)
        # Without it: the pixels as they were, the profile carried.
        self.ok("apply", "brightness", "--amount", "0", source, out)
        self.assertEqual(set(read_png(out)[2]), {(128, 128, 128)})
        # A profile Little CMS cannot read: said, dropped, the pixels as they were.
        with open(source, "wb") as f:
            f.write(grey[:at] + chunk(b"iCCP", b"junk\0\0" + zlib.compress(b"\1" * 300)) + grey[at:])
        ran = self.ok("apply", "brightness", "--amount", "0", "--to-srgb", source, out)
        self.assertIn("its colour profile cannot be read: dropped", ran.stderr.decode())
        self.assertEqual(set(read_png(out)[2]), {(128, 128, 128)})

    def test_sixteen_bits_a_channel_are_cut_to_eight_and_said_once(self):
        # Samples v * 257, whose 8 bits are v whichever way they are cut.
        colours = picture()
        rows = b"".join(b"\0" + b"".join(struct.pack(">HHH", *(v * 257 for v in colours[y * W + x])) for x in range(W))
                        for y in range(H))
        deep_png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 16, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
        data = b"".join(struct.pack("<HHH", *(v * 257 for v in colours[i])) for i in range(W * H))
        entries = [(256, 4, 1, W), (257, 4, 1, H), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2), (273, 4, 1, 0),
                   (277, 3, 1, 3), (278, 4, 1, H), (279, 4, 1, len(data)), (284, 3, 1, 1)]
        bits_at = 8 + 2 + 12 * len(entries) + 4
        data_at = bits_at + 6
        deep_tiff = b"II*\0" + struct.pack("<IH", 8, len(entries))
        for tag, kind, count, value in entries:
            value = {258: bits_at, 273: data_at}.get(tag, value)
            deep_tiff += struct.pack("<HHI", tag, kind, count) + (
                struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value))
        deep_tiff += struct.pack("<I", 0) + struct.pack("<HHH", 16, 16, 16) + data
        inputs = []
        for name, content in (("deep.png", deep_png), ("deeper.tif", deep_tiff)):
            inputs.append(self.path(name))
            with open(inputs[-1], "wb") as f:
                f.write(content)
        ran = self.ok("apply", "brightness", "--amount", "0", *inputs, "--format", "png", "--out-dir", self.path("cut"))
        self.assertEqual(ran.stderr.decode().splitlines(),
                         ["ko: 16 bits a channel are cut to 8: the effects work on 8", "ko: 2 pictures written"])
        for name in ("deep.png", "deeper.tif"):
            self.assertEqual(read_png(self.path(os.path.join("cut", name.split(".")[0] + ".png")))[2], colours, name)
        # Eight bits: nothing said.
        self.assertEqual(self.ok("apply", "brightness", "--amount", "0", self.source, self.path("plain.png")).stderr, b"")

    def test_every_orientation_is_shown_upright(self):
        # A picture of 4 x 2 blocks, each its own colour, recorded with each
        # EXIF orientation in each format that carries one: it comes out as
        # viewers show it, blocks and sides where the orientation puts them.
        colours = [(250, 20, 20), (20, 250, 20), (20, 20, 250), (250, 250, 20),
                   (20, 250, 250), (250, 20, 250), (128, 128, 128), (250, 250, 250)]
        grid = [[colours[r * 4 + c] for c in range(4)] for r in range(2)]
        block = 16

        def mirrored(g):
            return [row[::-1] for row in g]

        def clockwise(g, turns):
            for _ in range(turns):
                g = [list(row) for row in zip(*g[::-1])]
            return g
        # EXIF's own words for each: mirror first, then turn clockwise.
        shown = {1: grid, 2: mirrored(grid), 3: clockwise(grid, 2), 4: mirrored(clockwise(grid, 2)),
                 5: clockwise(mirrored(grid), 3), 6: clockwise(grid, 1), 7: clockwise(mirrored(grid), 1),
                 8: clockwise(grid, 3)}
        pixels = [grid[y // block][x // block] for y in range(2 * block) for x in range(4 * block)]
        source = self.path("blocks.png")
        with open(source, "wb") as f:
            f.write(png(4 * block, 2 * block, pixels))

        def exif(orientation, big_endian=False):
            order = ">" if big_endian else "<"
            return ((b"MM\0*" if big_endian else b"II*\0") + struct.pack(order + "I", 8) + struct.pack(order + "H", 1) +
                    struct.pack(order + "HHIH", 274, 3, 1, orientation) + b"\0\0" + struct.pack(order + "I", 0))
        made = {}
        for extension, options in (("jpg", ["--quality", "100"]), ("tif", []), ("webp", ["--quality", "100"])):
            out = self.path("blocks." + extension)
            self.ok("apply", "brightness", "--amount", "0", *options, source, out)
            made[extension] = open(out, "rb").read()
        png_data = open(source, "rb").read()

        def recorded(kind, orientation):
            if kind == "png":
                at = png_data.index(b"IDAT") - 4
                return png_data[:at] + chunk(b"eXIf", exif(orientation)) + png_data[at:]
            if kind == "jpg":
                body = b"Exif\0\0" + exif(orientation, big_endian=True)
                return made["jpg"][:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + made["jpg"][2:]
            if kind == "tif":
                entry = struct.pack("<HHIH", 274, 3, 1, 1)
                self.assertIn(entry, made["tif"])
                return made["tif"].replace(entry, struct.pack("<HHIH", 274, 3, 1, orientation), 1)
            image = made["webp"][12:]
            body = exif(orientation)
            vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x08, 0, 0, 0]) + struct.pack("<I", 4 * block - 1)[:3] + \
                struct.pack("<I", 2 * block - 1)[:3]
            rest = vp8x + image + b"EXIF" + struct.pack("<I", len(body)) + body
            return b"RIFF" + struct.pack("<I", 4 + len(rest)) + b"WEBP" + rest

        for kind in ("png", "jpg", "tif", "webp"):
            for orientation in range(1, 9):
                with self.subTest(kind=kind, orientation=orientation):
                    path, out = self.path("turned." + kind), self.path("turned.png")
                    with open(path, "wb") as f:
                        f.write(recorded(kind, orientation))
                    ran = self.ok("apply", "brightness", "--amount", "0", path, out)
                    self.assertEqual(ran.stderr, b"")
                    width, height, got, _ = read_png(out)
                    want = shown[orientation]
                    self.assertEqual((width, height), (len(want[0]) * block, len(want) * block))
                    for r, row in enumerate(want):
                        for c, colour in enumerate(row):
                            centre = got[(r * block + block // 2) * width + c * block + block // 2]
                            self.assertLessEqual(max(abs(a - b) for a, b in zip(centre, colour)), 6, (r, c))
        # As stored when asked, and when the tag names no orientation (said, not failed).
        with open(self.path("six.png"), "wb") as f:
            f.write(recorded("png", 6))
        self.ok("apply", "brightness", "--amount", "0", "--no-auto-orient", self.path("six.png"), self.path("kept.png"))
        self.assertEqual(read_png(self.path("kept.png"))[2], pixels)
        with open(self.path("nine.png"), "wb") as f:
            f.write(recorded("png", 9))
        ran = self.ok("apply", "brightness", "--amount", "0", self.path("nine.png"), self.path("nine-out.png"))
        self.assertIn("the orientation tag holds 9, which names none: taken as stored", ran.stderr.decode())
        self.assertEqual(read_png(self.path("nine-out.png"))[2], pixels)

    def test_transparency_kept_or_laid_over_the_background(self):
        alpha = [(x * 9 + y * 5) % 256 for y in range(H) for x in range(W)]
        source = self.path("alpha.png")
        with open(source, "wb") as f:
            f.write(png(W, H, picture(), alpha))
        # An effect that leaves pixels where they are keeps alpha position for position.
        for extension in ("png", "tif", "webp"):
            with self.subTest(kept=extension):
                out, back = self.path("kept." + extension), self.path("kept-%s.png" % extension)
                ran = self.ok("apply", "invert", source, out)
                self.assertEqual(ran.stderr, b"")
                self.ok("apply", "brightness", "--amount", "0", out, back)
                got = read_png(back)[3]
                if extension == "webp":
                    self.assertLess(max(abs(a - b) for a, b in zip(got, alpha)), 12)
                else:
                    self.assertEqual(got, alpha)
                if extension == "tif":
                    # libtiff hands colours multiplied by alpha: they come back straight.
                    inverted = [tuple(255 - c for c in p) for p in picture()]
                    colours = read_png(back)[2]
                    for i in range(W * H):
                        if alpha[i] >= 64:
                            self.assertLessEqual(max(abs(a - b) for a, b in zip(colours[i], inverted[i])), 2, i)
        # Which effects move pixels, and so cannot keep the transparency where
        # it was: those lay it over the background first and say so; every
        # other keeps it position for position.
        moving = {"transparentblt", "semitransparentblt", "alphablend", "rotate", "render", "zoom", "bitblt",
                  "stretchblt", "scroll", "screenshot"}
        listed = [line.split()[0] for line in run("list").stdout.decode().splitlines() if not line.startswith(" ")]
        self.assertTrue(moving < set(listed), listed)
        for name in listed:
            with self.subTest(effect=name):
                out = self.path("each-%s.png" % name)
                ran = self.ok("apply", name, source, out)
                if name in moving:
                    self.assertIn("%s moves pixels" % name, ran.stderr.decode())
                    self.assertIsNone(read_png(out)[3])
                else:
                    self.assertEqual(ran.stderr, b"")
                    self.assertEqual(read_png(out)[3], alpha)
        # A turning effect lays it over the background first and says so once.
        turned = self.path("turned.png")
        ran = self.ok("apply", "rotate", "--angle", "30", "--background", "#FF0000", source, turned)
        self.assertEqual(len(ran.stderr.decode().strip().splitlines()), 1, ran.stderr)
        self.assertIn("laid over #FF0000", ran.stderr.decode())
        self.assertIsNone(read_png(turned)[3])
        # A format without transparency lays it over the background too: the
        # fully transparent pixel takes the background exactly.
        flat = self.path("flat.bmp")
        ran = self.ok("apply", "invert", "--background", "0,0,255", source, flat)
        self.assertIn("BMP holds no transparency", ran.stderr.decode())
        back = self.path("flat.png")
        self.ok("apply", "brightness", "--amount", "0", flat, back)
        self.assertEqual(read_png(back)[2][0], (0, 0, 255))  # alpha 0 at the first pixel
        self.fails(["apply", "invert", "--background", "chartreuse-ish", source, self.path("x.png")],
                   "--background", self.path("x.png"))

    def test_hostile_files_of_every_format(self):
        good = {}
        for extension in ("png", "jpg", "bmp", "tif", "webp"):
            out = self.path("good." + extension)
            self.ok("apply", "invert", self.source, out)
            good[extension] = open(out, "rb").read()
        good["gif"] = gif(W, H, [(1, 2, 3), (4, 5, 6)], [0] * (W * H))
        cases = []
        for extension, data in good.items():
            cases.append(("truncated " + extension, data[:len(data) // 2]))
            cases.append(("magic only " + extension, data[:4]))
        huge = 100000
        cases += [
            ("PNG of %d x %d" % (huge, huge), b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(
                ">IIBBBBB", huge, huge, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b"")),
            ("BMP of %d x %d" % (huge, huge), good["bmp"][:18] + struct.pack("<ii", huge, huge) + good["bmp"][26:]),
            ("GIF screen of 65535 x 65535", good["gif"][:6] + struct.pack("<HH", 65535, 65535) + good["gif"][10:]),
            ("JPEG of 65000 x 65000", good["jpg"].replace(struct.pack(">HH", H, W), struct.pack(">HH", 65000, 65000), 1)),
            ("TIFF of %d x %d" % (huge, huge), good["tif"].replace(
                struct.pack("<HHII", 256, 3, 1, W) + struct.pack("<HHII", 257, 3, 1, H),
                struct.pack("<HHII", 256, 4, 1, huge) + struct.pack("<HHII", 257, 4, 1, huge), 1)),
            ("text", b"this is no picture at all"),
            ("empty", b""),
        ]
        self.assertNotIn(good["tif"], [data for _, data in cases])
        cases += self.damaged_jpegs() + [("one giant tile in a small TIFF", giant_tile_tiff())]
        for name, data in cases:
            with self.subTest(case=name):
                path = self.path("hostile.bin")
                with open(path, "wb") as f:
                    f.write(data)
                out = self.path("hostile-out.png")
                ran = run("apply", "invert", path, out)
                error = ran.stderr.decode()
                self.assertEqual(ran.returncode, 1, (name, error))
                self.assertEqual(len(error.strip().splitlines()), 1, error)
                self.assertIn(path, error)
                self.assertFalse(os.path.exists(out))
                if name.startswith(("PNG of", "BMP of", "GIF screen", "JPEG of", "TIFF of")):
                    self.assertIn("too large", error)
                if name.startswith("damaged"):
                    self.assertIn("a damaged JPEG: Corrupt JPEG data", error)
                if name.startswith("one giant tile"):
                    self.assertIn("a tile of 50331648 bytes in a 64 x 48 picture", error)
                if "scans" in name:
                    self.assertIn("more than 500 scans", error)

    def damaged_jpegs(self):
        """What libjpeg decodes with only a warning, filling the rest in grey,
        and a progressive file that repeats one scan past the limit; the same
        files whole, and with fewer repeats, decode."""
        noise = random.Random(3)
        width, height = 320, 240
        pixels = [((x * 3 + y) % 256, (x * y) % 256, (noise.randrange(64) + y) % 256)
                  for y in range(height) for x in range(width)]
        source, baseline, progressive = self.path("photo.png"), self.path("base.jpg"), self.path("prog.jpg")
        with open(source, "wb") as f:
            f.write(png(width, height, pixels))
        self.ok("apply", "invert", source, baseline)
        script = self.path("scans.txt")
        with open(script, "w") as f:
            f.write("0,1,2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n")
        subprocess.run(["jpegtran", "-scans", script, "-outfile", progressive, baseline], check=True)
        base, prog = open(baseline, "rb").read(), open(progressive, "rb").read()
        last_scan, end = prog.rindex(b"\xff\xda"), prog.rindex(b"\xff\xd9")

        def repeated(times):
            return prog[:end] + prog[last_scan:end] * times + b"\xff\xd9"
        whole = read_png(self.ok_to_png(baseline))
        for name, data in (("progressive", prog), ("400 repeated scans", repeated(400))):
            with self.subTest(decodes=name):
                with open(self.path("fine.jpg"), "wb") as f:
                    f.write(data)
                self.assertEqual(read_png(self.ok_to_png(self.path("fine.jpg"))), whole)
        middle = base.index(b"\xff\xda") + (len(base) - base.index(b"\xff\xda")) // 2
        return [
            ("damaged: baseline cut short, its end marker after", base[:len(base) * 6 // 10] + b"\xff\xd9"),
            ("damaged: progressive cut short, its end marker after", prog[:len(prog) * 6 // 10] + b"\xff\xd9"),
            ("damaged: 8192 x 8192 claimed over 320 x 240",
             base.replace(struct.pack(">HH", height, width), struct.pack(">HH", 8192, 8192), 1)),
            ("damaged: 64 bytes overwritten",
             base[:middle] + bytes(noise.randrange(256) for _ in range(64)) + base[middle + 64:]),
            ("600 repeated scans", repeated(600)),
        ]

    def ok_to_png(self, path):
        out = path + ".png"
        self.ok("apply", "brightness", "--amount", "0", path, out)
        return out


def giant_tile_tiff():
    """A 64 x 48 RGB TIFF whose one deflate tile is 4096 x 4096 (48 MiB
    decoded), in a file long enough for libtiff's own ratio check."""
    tile = zlib.compressobj()
    data = b"".join(tile.compress(b"\0" * (1 << 20)) for _ in range(48)) + tile.flush()
    entries = [(256, 4, 1, 64), (257, 4, 1, 48), (258, 3, 3, 0), (259, 3, 1, 8), (262, 3, 1, 2),
               (277, 3, 1, 3), (284, 3, 1, 1), (322, 4, 1, 4096), (323, 4, 1, 4096), (324, 4, 1, 0),
               (325, 4, 1, len(data))]
    ifd_size = 2 + 12 * len(entries) + 4
    bits_at = 8 + ifd_size
    data_at = bits_at + 6
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        value = {258: bits_at, 324: data_at}.get(tag, value)
        packed = struct.pack("<HI", value, 0)[:4] if kind == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    return out + struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + data


if __name__ == "__main__":
    KO = sys.argv.pop(1)
    unittest.main()
