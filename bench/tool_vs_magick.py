#!/usr/bin/env python3
"""The ko tool end to end against ImageMagick's convert on one thread, in
one run: the same 4000 x 3000 picture in PNG and in JPEG, each row best of 3
with the two tools taking turns; ko's reading, effect and writing times
apart (--timings); both output sizes; the peak memory of an 8000 x 6000
blur; and a batch of 64 pictures of 1920 x 1080 at -j 1 against -j N.

    tool_vs_magick.py KO_BINARY [WORK_FOLDER [BARE_BATCH_BINARY]]

The batch is also read against its bare pass (ko_bare_batch: libjpeg-turbo
alone reading, decoding, encoding and writing the same files with as many
threads), whose speed-up is what this machine's shared memory gives N
threads; and against the ceiling of whole files, 64 / ceil(64 / N).

The picture is made by ImageMagick (a plasma fractal, softened, with a
photograph's grain), as no photograph ships with the machine."""
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROWS = [
    ("copy", ["bitblt", "--rop", "SRCCOPY"], []),
    ("invert", ["invert"], ["-negate"]),
    ("blur", ["blur"], ["-blur", "0x1"]),
    ("emboss", ["emboss", "--depth", "1"], ["-emboss", "1"]),
    ("rotate 30", ["rotate", "--angle", "30"], ["-rotate", "30"]),
    ("saturation", ["saturation", "--saturation", "64"], ["-modulate", "100,25"]),
]
MAGICK = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")


def timed(command, env=None):
    start = time.perf_counter()
    ran = subprocess.run(command, capture_output=True, env=env)
    took = time.perf_counter() - start
    if ran.returncode:
        raise SystemExit("failed: %s\n%s" % (" ".join(command), ran.stderr.decode()))
    return took, ran.stderr.decode()


def peak_kib(command, env=None):
    """The largest resident size of the command, in KiB."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run(command, check=True, capture_output=True, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return max(after, before)  # ru_maxrss of children is the largest so far


def make_picture(path, width, height, seed):
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-seed", str(seed), "plasma:fractal",
                    "-blur", "0x1.5", "-attenuate", "0.3", "+noise", "Gaussian", "-depth", "8", "-quality", "90",
                    path], check=True, env=MAGICK)


def main():
    ko = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="ko-vs-magick-")
    os.makedirs(work, exist_ok=True)
    version = subprocess.run(["convert", "-version"], capture_output=True, text=True).stdout.split("\n")[0]
    print("ko %s against %s, MAGICK_THREAD_LIMIT=1" % (
        subprocess.run([ko, "--version"], capture_output=True, text=True).stdout.split()[-1], version))
    png = os.path.join(work, "photo.png")
    if not os.path.exists(png):
        make_picture(png, 4000, 3000, 7)
    jpg = os.path.join(work, "photo.jpg")
    if not os.path.exists(jpg):
        subprocess.run(["convert", png, "-quality", "90", jpg], check=True, env=MAGICK)
    worst = 0.0
    for kind, source in (("PNG", png), ("JPEG", jpg)):
        extension = os.path.splitext(source)[1]
        print("\n%s in and out, 4000 x 3000, best of 3 (s)" % kind)
        print("%-11s %7s %7s %6s   %-28s %9s %9s %6s %6s" % ("", "ko", "convert", "ratio", "ko: read / effect / write",
                                                              "ko bytes", "IM bytes", "size", "same"))
        for name, effect, magick in ROWS:
            ours, theirs, split = [], [], None
            out_ko, out_im = os.path.join(work, "ko" + extension), os.path.join(work, "im" + extension)
            for _ in range(3):
                took, said = timed([ko, "apply", *effect, "--timings", source, out_ko])
                if not ours or took < min(ours):
                    found = re.search(r"read ([\d.]+) s, \w+ ([\d.]+) s, write ([\d.]+) s", said)
                    streamed = re.search(r"written in bands ([\d.]+) s", said)
                    split = ("%.3f / %.3f / %.3f" % tuple(float(x) for x in found.groups()) if found
                             else "in bands %.3f" % float(streamed.group(1)))
                ours.append(took)
                theirs.append(timed(["convert", source, *magick, out_im], env=MAGICK)[0])
            ratio = min(ours) / min(theirs)
            size = os.path.getsize(out_ko) / os.path.getsize(out_im)
            # The two effects differ (a 3 x 3 blur against a Gaussian, say), so
            # the encoders are also compared on the same pixels: ImageMagick's
            # result written again by ko.
            same_ko = os.path.join(work, "same" + extension)
            timed([ko, "apply", "bitblt", "--rop", "SRCCOPY", out_im, same_ko])
            same = os.path.getsize(same_ko) / os.path.getsize(out_im)
            worst = max(worst, ratio)
            print("%-11s %7.3f %7.3f %6.2f   %-28s %9d %9d %6.2f %6.2f" % (
                name, min(ours), min(theirs), ratio, split, os.path.getsize(out_ko), os.path.getsize(out_im), size,
                same))
    print("\nworst ratio to convert: %.2f (the mark: 0.50); size: ko's file over ImageMagick's, and \"same\":"
          " ImageMagick's pixels written by ko (the mark: 1.15)" % worst)

    big = os.path.join(work, "big.png")
    if not os.path.exists(big):
        subprocess.run(["convert", png, "-resize", "8000x6000!", big], check=True, env=MAGICK)
    kib = peak_kib([ko, "apply", "blur", big, os.path.join(work, "big-out.png")])
    one_copy = 8000 * 6000 * 4 / 1024
    print("\n8000 x 6000 blur, PNG: peak %.0f MB, %.1f copies of the picture's 4-byte pixels" % (
        kib / 1024, kib / one_copy))

    batch = os.path.join(work, "batch")
    if not os.path.isdir(batch):
        os.makedirs(batch)
        small = os.path.join(work, "hd.jpg")
        make_picture(small, 1920, 1080, 11)
        for i in range(64):
            shutil.copy(small, os.path.join(batch, "hd%02d.jpg" % i))
    inputs = sorted(os.path.join(batch, name) for name in os.listdir(batch))
    cores = os.cpu_count() or 1
    counts = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
    bare = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    bare_out = os.path.join(work, "bare-out")
    os.makedirs(bare_out, exist_ok=True)
    print("\n64 pictures of 1920 x 1080, JPEG, emboss, --out-dir (best of 3, s; every count once a round, ko and"
          " the bare pass taking turns, so that -j 1 and -j N meet the same state of the machine)")
    ours = {jobs: [] for jobs in counts}
    theirs = {jobs: [] for jobs in counts}
    for _ in range(3):
        for jobs in counts:
            ours[jobs].append(timed([ko, "apply", "emboss", *inputs, "--out-dir", os.path.join(work, "batch-out"),
                                     "-j", str(jobs)])[0])
            if bare:
                theirs[jobs].append(timed([bare, str(jobs), bare_out, *inputs])[0])
    single = min(ours[1])
    for jobs in counts:
        best = min(ours[jobs])
        speedup = single / best
        whole_files = len(inputs) / -(-len(inputs) // jobs) / jobs
        line = "  -j %-3d %7.3f   speed-up %5.2f  (%.2f of N; the mark: 0.80; whole files allow %.2f)" % (
            jobs, best, speedup, speedup / jobs, whole_files)
        if bare:
            bare_speedup = min(theirs[1]) / min(theirs[jobs])
            line += "   bare pass %.3f s, %.2f of N; ko over bare %.2f" % (min(theirs[jobs]), bare_speedup / jobs,
                                                                          speedup / bare_speedup)
        print(line)


if __name__ == "__main__":
    main()
