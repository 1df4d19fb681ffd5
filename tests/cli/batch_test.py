#!/usr/bin/env python3
"""The ko tool over many pictures: `apply EFFECT IN... --out-dir DIR -j N`.
Each output under its input's name with the extension --format's or the
input's, the same pixels as one call per picture with any number of workers,
a failing file reported in one line while the others are done, every
refusal made before any work, a progress line only on a terminal, a note
said once per run, and an interrupted run leaving no half-written file.

    batch_test.py KO_BINARY
"""
import os
import pty
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import formats_test  # noqa: E402
from formats_test import png, read_png  # noqa: E402

KO = None
W, H = 29, 17


def run(*args, cwd=None):
    return subprocess.run([KO, *args], capture_output=True, timeout=300, cwd=cwd)


def gradient(seed, alpha=False):
    pixels = [((x * 9 + seed) % 256, (y * 13 + seed * 3) % 256, (x * y + seed) % 256) for y in range(H) for x in range(W)]
    return png(W, H, pixels, [(x * 17 + y) % 256 for y in range(H) for x in range(W)] if alpha else None)


class Batch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.inputs = []
        for i, name in enumerate(("one.png", "two.png", "three.png")):
            self.inputs.append(self.write(name, gradient(i * 40)))

    def tearDown(self):
        self.dir.cleanup()

    def path(self, *names):
        return os.path.join(self.dir.name, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def single(self, effect, source, *options):
        out = self.path("single-" + os.path.basename(source))
        result = run("apply", effect, *options, source, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        return read_png(out)

    def test_outputs_match_one_call_per_picture_for_any_number_of_workers(self):
        for jobs in ("1", "2", "7"):
            folder = self.path("out-" + jobs, "nested")
            result = run("apply", "emboss", "--depth", "3", *self.inputs, "--out-dir", folder, "-j", jobs)
            self.assertEqual(result.returncode, 0, result.stderr)
            # Not a terminal: no progress, only the summary.
            self.assertEqual(result.stderr, b"ko: 3 pictures written\n")
            self.assertEqual(sorted(os.listdir(folder)), ["one.png", "three.png", "two.png"])
            for source in self.inputs:
                self.assertEqual(read_png(os.path.join(folder, os.path.basename(source))),
                                 self.single("emboss", source, "--depth", "3"), (jobs, source))

    def test_extensions_come_from_the_input_or_from_format(self):
        jpeg = self.path("photo.jpg")
        self.assertEqual(run("apply", "invert", self.inputs[0], jpeg).returncode, 0)
        bare = self.write("bare", gradient(7))
        result = run("apply", "invert", jpeg, self.inputs[1], bare, "--out-dir", self.path("kept"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.path("kept"))), ["bare.png", "photo.jpg", "two.png"])
        with open(self.path("kept", "photo.jpg"), "rb") as f:
            self.assertEqual(f.read(3), b"\xff\xd8\xff")
        result = run("apply", "invert", jpeg, self.inputs[1], "--format", "bmp", "--out-dir", self.path("bmp"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.path("bmp"))), ["photo.bmp", "two.bmp"])

    def test_a_failing_file_is_one_line_and_the_others_are_done(self):
        broken = self.write("broken.png", gradient(1)[:70])
        missing = self.path("missing.png")
        folder = self.path("out")
        result = run("apply", "invert", self.inputs[0], broken, missing, self.inputs[2], "--out-dir", folder, "-j", "2")
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertEqual(lines[-1], "ko: 2 pictures written, 2 failed")
        self.assertTrue(any(broken in line and "ends too early" in line for line in lines), lines)
        self.assertTrue(any(missing in line and "cannot open" in line for line in lines), lines)
        self.assertEqual(sorted(os.listdir(folder)), ["one.png", "three.png"])

    def test_refusals_come_before_any_work(self):
        drawing = self.write("drawing.xcf", b"gimp xcf")
        a_file = self.write("a-file", b"x")
        twin = self.write("one.jpg", b"")
        cases = [
            ([*self.inputs, drawing], "does not write .xcf pictures (give --format)"),
            ([self.inputs[0], twin, "--format", "png"], "would both be written to"),
            ([self.inputs[0], "-"], "standard input has no name"),
            ([*self.inputs, "-j", "0"], "-j 0: give 1 to 1024 workers"),
            ([*self.inputs, "-j", "many"], "-j many: give 1 to 1024 workers"),
            ([*self.inputs, "--format", "xcf"], "--format xcf"),
            ([*self.inputs, "--quality", "0"], "--quality 0"),
            ([*self.inputs, "--background", "nocolour"], "is not a colour"),
            ([], "give the pictures to write into"),
        ]
        for extra, message in cases:
            result = run("apply", "invert", *extra, "--out-dir", self.path("never"))
            self.assertEqual(result.returncode, 1, extra)
            error = result.stderr.decode()
            self.assertEqual(error.count("\n"), 1, error)
            self.assertIn(message, error)
            self.assertFalse(os.path.exists(self.path("never")), extra)
        result = run("apply", "invert", *self.inputs, "--out-dir", os.path.join(a_file, "sub"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot make the folder", result.stderr.decode())
        # For one picture -j is the cores its PNG is compressed on.
        result = run("apply", "invert", "-j", "0", self.inputs[0], self.path("x.png"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("-j 0: give 1 to 1024 workers", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("x.png")))

    @unittest.skipIf(os.environ.get("KO_INSTRUMENTED"), "a sanitizer's allocator decides the page faults")
    def test_a_workers_buffers_serve_picture_after_picture(self):
        # Pictures of many bands, JPEG and PNG; a worker's buffers and the
        # DIB sections of the exports are used again, so 12 pictures cost
        # about the page faults of 3, not four times as many.
        width, height = 1920, 1080
        rows = bytearray()
        for y in range(height):
            rows += b"\0" + bytes(((x * 7 + y * 3) * (x % 5 + 1)) % 256 for x in range(width * 3))
        source = self.write("big.png", b"\x89PNG\r\n\x1a\n" +
                            formats_test.chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                            formats_test.chunk(b"IDAT", zlib.compress(bytes(rows), 1)) +
                            formats_test.chunk(b"IEND", b""))
        photo = self.path("big.jpg")
        self.assertEqual(run("apply", "bitblt", "--rop", "SRCCOPY", source, photo).returncode, 0)
        big = self.path("big-inputs")
        os.makedirs(big)
        for i in range(12):
            os.link(source if i % 2 else photo, os.path.join(big, "p%02d%s" % (i, ".png" if i % 2 else ".jpg")))
        names = sorted(os.path.join(big, n) for n in os.listdir(big))

        def faults(count):
            import resource
            before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt
            result = run("apply", "emboss", *names[:count], "--out-dir", self.path("big-out"), "-j", "1")
            self.assertEqual(result.returncode, 0, result.stderr)
            return resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt - before

        few, many = faults(3), faults(12)
        picture_pages = width * height * 4 // 4096
        self.assertLess(many - few, 9 * picture_pages // 8, (few, many, picture_pages))

    def test_a_batch_never_replaces_its_own_inputs(self):
        # However the folder is named, and whatever name the input's file has
        # there: refused before any work, every input as it was.
        originals = {path: open(path, "rb").read() for path in self.inputs}
        same = self.path("same")
        os.mkdir(same)
        photo = self.write(os.path.join("same", "photo.png"), gradient(9))
        originals[photo] = open(photo, "rb").read()
        # photo.png's output name in "linked" is a hard link to it, in
        # "pointing" a symbolic link to it.
        os.mkdir(self.path("linked"))
        os.link(photo, self.path("linked", "photo.png"))
        os.mkdir(self.path("pointing"))
        os.symlink(photo, self.path("pointing", "photo.png"))
        bmp = self.path("photo.bmp")
        self.assertEqual(run("apply", "invert", photo, bmp).returncode, 0)
        cases = [
            ([*self.inputs], ".", "one.png would be replaced by its own result"),
            ([*self.inputs], os.path.join(self.dir.name, "same", "..", "."), "would be replaced by its own result"),
            ([photo], os.path.join(same, "."), "would be replaced by its own result"),
            ([photo], self.path("linked"), "would be replaced by its own result"),
            ([photo], self.path("pointing"), "would be replaced by its own result"),
            ([bmp, photo, "--format", "png"], same, "the input %s would be replaced by the result of %s" % (photo, bmp)),
        ]
        for inputs, folder, message in cases:
            result = run("apply", "invert", *inputs, "--out-dir", folder, cwd=self.dir.name)
            self.assertEqual(result.returncode, 1, (inputs, folder))
            error = result.stderr.decode()
            self.assertEqual(error.count("\n"), 1, error)
            self.assertIn(message, error)
            self.assertIn("give another --out-dir", error)
            for path, data in originals.items():
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data, (inputs, folder, path))
        # One input into one output named as the same file stays allowed: it
        # is explicit, and the new picture replaces the old once complete.
        result = run("apply", "invert", photo, photo)
        self.assertEqual(result.returncode, 0, result.stderr)
        before = read_png(self.path("linked", "photo.png"))[2]
        self.assertEqual(read_png(photo)[2], [tuple(255 - c for c in p) for p in before])

    def test_names_that_are_not_plain_files(self):
        # A FIFO neither waited on as an input nor written as an output; a
        # device never read until memory runs out.
        fifo = self.path("waiting.png")
        os.mkfifo(fifo)
        # Longer than any picture within the pixel limit needs (a sparse
        # file: no disk is used): refused before it is read.
        huge = self.path("huge.png")
        with open(huge, "wb") as f:
            f.truncate(3 << 30)
        folder = self.path("out")
        result = run("apply", "invert", self.inputs[0], fifo, "/dev/zero", huge, "--out-dir", folder)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines.pop(), "ko: 1 picture written, 3 failed")
        self.assertCountEqual([line.split(": ", 1)[1].split(" (")[0] for line in lines],
                              ["cannot open %s: not a regular file" % fifo, "cannot open /dev/zero: not a regular file",
                               "%s: the file is longer than any picture the tool reads" % huge])
        self.assertEqual(os.listdir(folder), ["one.png"])
        os.mkfifo(self.path("out", "two.png"))
        result = run("apply", "invert", *self.inputs, "--out-dir", folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("two.png: it is not a regular file", result.stderr.decode())
        self.assertEqual(sorted(os.listdir(folder)), ["one.png", "two.png"])

    def test_a_folder_split_across_runs_and_resumed(self):
        # Names from a list (lines, or NULs from standard input), its parts
        # made by GNU parallel's runs, a rerun that keeps what is done: the
        # same files as one run over the whole list.
        names = [self.write("pic%02d.png" % i, gradient(i * 11)) for i in range(10)]
        listing = self.write("list.txt", ("\n".join(names) + "\n").encode())
        whole = self.path("whole")
        self.assertEqual(run("apply", "emboss", "--files-from", listing, "--out-dir", whole).returncode, 0)
        split = self.path("split")
        ran = subprocess.run(["parallel", "--will-cite", "-j", "3", KO, "apply", "emboss", "--files-from", listing,
                              "--shard", "{}/3", "--out-dir", split, ":::", "1", "2", "3"], capture_output=True,
                             timeout=300)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        # Each part said what it wrote: 3, 3 and 4 of the 10.
        written = sorted(int(line.split()[1]) for line in ran.stderr.decode().splitlines() if "written" in line)
        self.assertEqual(written, [3, 3, 4], ran.stderr)
        self.assertEqual(sorted(os.listdir(split)), sorted(os.listdir(whole)))
        for name in os.listdir(whole):
            self.assertEqual(read_png(os.path.join(split, name)), read_png(os.path.join(whole, name)), name)
        # Interrupted after the first of two parts: the rerun makes the rest.
        resumed = self.path("resumed")
        self.assertEqual(run("apply", "emboss", "--files-from", listing, "--shard", "1/2", "--out-dir", resumed).returncode, 0)
        made = {name: os.stat(os.path.join(resumed, name)).st_mtime_ns for name in os.listdir(resumed)}
        rerun = run("apply", "emboss", "--files-from", listing, "--skip-existing", "--out-dir", resumed)
        self.assertEqual(rerun.returncode, 0, rerun.stderr)
        self.assertEqual(rerun.stderr.decode().splitlines(), ["ko: 5 pictures written, 5 kept (newer than their inputs)"])
        for name, stamp in made.items():
            self.assertEqual(os.stat(os.path.join(resumed, name)).st_mtime_ns, stamp, name)
        self.assertEqual(sorted(os.listdir(resumed)), sorted(os.listdir(whole)))
        # An input changed since its output was made is made again.
        os.utime(names[0], ns=(made["pic00.png"] + 10**9, made["pic00.png"] + 10**9))
        again = run("apply", "emboss", "--files-from", listing, "--skip-existing", "--out-dir", resumed)
        self.assertEqual(again.stderr.decode().splitlines(), ["ko: 1 picture written, 9 kept (newer than their inputs)"])
        # NUL-separated names from standard input, as find -print0 gives them.
        nul = subprocess.run([KO, "apply", "emboss", "--files-from", "-", "-0", "--out-dir", self.path("nul")],
                             input=b"\0".join(n.encode() for n in names[:4]) + b"\0", capture_output=True, timeout=120)
        self.assertEqual(nul.returncode, 0, nul.stderr)
        self.assertEqual(sorted(os.listdir(self.path("nul"))), ["pic%02d.png" % i for i in range(4)])
        for args, said in ((["--files-from", listing, "--shard", "0/3"], "--shard 0/3: give K/N"),
                           (["--files-from", listing, "--shard", "4/3"], "--shard 4/3: give K/N"),
                           (["--files-from", listing, "--shard", "2"], "--shard 2: give K/N"),
                           (["--files-from", self.path("no-list")], "cannot be read"),
                           ([names[0], "-0"], "-0: the names of --files-from")):
            refused = run("apply", "emboss", *args, "--out-dir", self.path("never"))
            self.assertEqual(refused.returncode, 1, args)
            self.assertIn(said, refused.stderr.decode())
            self.assertFalse(os.path.exists(self.path("never")))

    def test_a_note_is_said_once_per_run(self):
        clear = [self.write("clear%d.png" % i, gradient(i, alpha=True)) for i in range(4)]
        result = run("apply", "rotate", "--angle", "30", *clear, "--out-dir", self.path("turned"), "-j", "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["ko: the transparency is laid over #FFFFFF first: rotate moves pixels", "ko: 4 pictures written"])
        result = run("apply", "invert", *clear, "--format", "jpeg", "--out-dir", self.path("flat"), "-j", "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["ko: JPEG holds no transparency: laid over #FFFFFF", "ko: 4 pictures written"])

    def test_progress_on_a_terminal(self):
        leader, follower = pty.openpty()
        broken = self.write("broken.png", b"\x89PNG broken")
        process = subprocess.Popen([KO, "apply", "invert", broken, *self.inputs, "--out-dir", self.path("shown"), "-j",
                                    "1"], stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        seen = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        process.wait(timeout=60)
        os.close(leader)
        self.assertEqual(process.returncode, 1, seen)
        text = seen.decode()
        self.assertIn("0 of 4 pictures", text)
        for done in range(1, 5):
            self.assertIn("%d of 4 pictures (1 failed)" % done, text)
        self.assertTrue(text.rstrip().endswith("ko: 3 pictures written, 1 failed"), text)
        self.assertIn("left", text)
        self.assertTrue(text.endswith("\n"), text)

    def test_an_interrupted_run_leaves_no_half_written_file(self):
        # Big enough that a worker is caught mid-picture.
        row = b"\0" + bytes(v for x in range(1600) for v in (x % 256, x // 7 % 256, 0))
        big = (b"\x89PNG\r\n\x1a\n" + formats_test.chunk(b"IHDR", struct.pack(">IIBBBBB", 1600, 1200, 8, 2, 0, 0, 0)) +
               formats_test.chunk(b"IDAT", zlib.compress(row * 1200)) + formats_test.chunk(b"IEND", b""))
        sources = [self.write("big%02d.png" % i, big) for i in range(40)]
        folder = self.path("interrupted")
        for sig in (signal.SIGINT, signal.SIGTERM):
            process = subprocess.Popen([KO, "apply", "blur", *sources, "--out-dir", folder, "-j", "2"],
                                       stderr=subprocess.PIPE)
            deadline = time.time() + 60
            while time.time() < deadline and not (os.path.isdir(folder) and os.listdir(folder)):
                time.sleep(0.01)
            time.sleep(0.05)
            process.send_signal(sig)
            process.communicate(timeout=60)
            self.assertEqual(process.returncode, -sig)
            names = os.listdir(folder)
            self.assertLess(len(names), len(sources), "the run ended before it was interrupted")
            for name in names:
                self.assertTrue(name.endswith(".png") and ".part" not in name, names)
                self.assertEqual(read_png(os.path.join(folder, name))[:2], (1600, 1200))
            for name in names:
                os.remove(os.path.join(folder, name))


if __name__ == "__main__":
    KO = os.path.abspath(sys.argv.pop(1))
    formats_test.KO = KO
    unittest.main()
