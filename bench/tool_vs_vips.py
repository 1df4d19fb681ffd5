#!/usr/bin/env python3
"""The ko tool end to end against libvips (`vips`, one thread), the fastest
tool a user would pick instead, in one run, on a 5640 x 3172 picture made
to look like a photograph:

1. each row in PNG, baseline JPEG (quality 92) and progressive JPEG
   (quality 100), ko and vips taking turns, best of 5, with the spread of
   the rounds' ratios; every output at quality 90; the progressive rows are
   also read against the bare libjpeg-turbo decode and encode of the file
   (ko_bare_batch);
2. the peak memory of an 8000 x 6000 picture through a streamed effect
   (invert, emboss) and one taken whole (blur), in PNG and JPEG, as copies
   of the picture's 4-byte pixels, beside vips's;
3. a batch's page faults per picture, at -j 1 and -j 4, for 16 and 64
   pictures: a worker's buffers kept warm make them grow with the workers,
   not the pictures;
4. the PNG written on 1, 2, 4 and 8 cores (-j N for one picture), its
   speed-up and size against one core; and end to end on 4 cores against
   vips on 4.

    tool_vs_vips.py KO_BINARY WORK_FOLDER BARE_BATCH_BINARY
"""
import os
import re
import resource
import statistics
import subprocess
import sys
import time

VIPS1 = dict(os.environ, VIPS_CONCURRENCY="1")
MATRICES = {
    "blur.mat": "3 3 9 0\n1 1 1\n1 1 1\n1 1 1\n",
    "emboss.mat": "3 3 1 128\n0 0 0\n0 1 0\n0 0 -1\n",
    "saturation.mat": "3 3\n0.5 0.25 0.25\n0.25 0.5 0.25\n0.25 0.25 0.5\n",
}


def rows(work):
    m = lambda name: os.path.join(work, name)
    return [
        ("copy", ["bitblt", "--rop", "SRCCOPY"], ["copy"], []),
        ("invert", ["invert"], ["invert"], []),
        ("blur 3 x 3", ["blur"], ["conv"], [m("blur.mat")]),
        ("emboss", ["emboss", "--depth", "1"], ["conv"], [m("emboss.mat")]),
        ("rotate 30", ["rotate", "--angle", "30"], ["rotate"], ["30"]),
        ("saturation", ["saturation", "--saturation", "64"], ["recomb"], [m("saturation.mat")]),
    ]


def timed(command, env=None):
    start = time.perf_counter()
    ran = subprocess.run(command, capture_output=True, env=env)
    took = time.perf_counter() - start
    if ran.returncode:
        raise SystemExit("failed: %s\n%s" % (" ".join(command), ran.stderr.decode()))
    return took


def usage_of(command, env=None):
    """Peak resident KiB and minor page faults of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    pid = os.fork()
    if pid == 0:
        with open(os.devnull, "wb") as null:
            os.dup2(null.fileno(), 1)
            os.dup2(null.fileno(), 2)
        os.execvpe(command[0], command, env or os.environ)
    _, status, usage = os.wait4(pid, 0)
    if status:
        raise SystemExit("failed: %s" % " ".join(command))
    return usage.ru_maxrss, usage.ru_minflt


def vips_out(path, extension):
    return path + ("[Q=90]" if extension == ".jpg" else "")


def main():
    ko, work, bare = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(work, exist_ok=True)
    for name, text in MATRICES.items():
        with open(os.path.join(work, name), "w") as file:
            file.write(text)
    version = subprocess.run(["vips", "--version"], capture_output=True, text=True).stdout.strip()
    print("ko against %s (VIPS_CONCURRENCY=1), ko with -j 1" % version)
    png = os.path.join(work, "photo.png")
    if not os.path.exists(png):
        subprocess.run(["convert", "-size", "5640x3172", "-seed", "7", "plasma:fractal", "-blur", "0x1.5",
                        "-attenuate", "0.3", "+noise", "Gaussian", "-depth", "8", png], check=True,
                       env=dict(os.environ, MAGICK_THREAD_LIMIT="1"))
    base, progressive = os.path.join(work, "base.jpg"), os.path.join(work, "progressive.jpg")
    if not os.path.exists(base):
        subprocess.run(["vips", "copy", png, base + "[Q=92]"], check=True)
        subprocess.run(["vips", "copy", png, progressive + "[Q=100,interlace]"], check=True)

    print("\n1. ko over vips, time; best of 5 (s), the rounds' ratios from lowest to highest")
    print("%-11s %-12s %7s %7s %6s  %-11s %s" % ("", "input", "ko", "vips", "ratio", "spread", "ko over bare"))
    for name, ours, theirs, extra in rows(work):
        for label, source in (("PNG", png), ("JPEG q92", base), ("progressive", progressive)):
            extension = os.path.splitext(source)[1]
            out_ko, out_vips = os.path.join(work, "ko" + extension), os.path.join(work, "vips" + extension)
            k, v, b = [], [], []
            for _ in range(5):
                k.append(timed([ko, "apply", *ours, "-j", "1", source, out_ko]))
                v.append(timed(["vips", *theirs, source, vips_out(out_vips, extension), *extra], env=VIPS1))
                if label == "progressive":
                    b.append(timed([bare, "1", os.path.join(work, "bare"), source]))
            ratios = sorted(a / c for a, c in zip(k, v))
            line = "%-11s %-12s %7.3f %7.3f %6.2f  %.2f-%.2f" % (name, label, min(k), min(v), min(k) / min(v),
                                                               ratios[0], ratios[-1])
            if b:
                line += "    %.2f (bare %.3f s)" % (min(k) / min(b), min(b))
            print(line, flush=True)

    print("\n2. peak memory, 8000 x 6000 (one copy of its 4-byte pixels: 183 MiB)")
    big_png, big_jpg = os.path.join(work, "big.png"), os.path.join(work, "big.jpg")
    if not os.path.exists(big_png):
        subprocess.run(["vips", "resize", png, big_png, "1.4185", "--vscale", "1.8916"], check=True)
        subprocess.run(["vips", "copy", big_png, big_jpg + "[Q=92]"], check=True)
    copy = 8000 * 6000 * 4 / 1024
    for name, ours, theirs, extra in [r for r in rows(work) if r[0] in ("invert", "emboss", "blur 3 x 3")]:
        for label, source in (("PNG", big_png), ("JPEG", big_jpg)):
            extension = os.path.splitext(source)[1]
            ko_kib, _ = usage_of([ko, "apply", *ours, "-j", "1", source, os.path.join(work, "big-ko" + extension)])
            vips_kib, _ = usage_of(["vips", *theirs, source, vips_out(os.path.join(work, "big-vips" + extension),
                                                                      extension), *extra], env=VIPS1)
            file_kib = os.path.getsize(source) / 1024
            print("  %-11s %-5s ko %5.0f MiB (%.2f copies; %.2f beside the file read whole)   vips %4.0f MiB (%.2f)"
                  % (name, label, ko_kib / 1024, ko_kib / copy, (ko_kib - file_kib) / copy, vips_kib / 1024,
                     vips_kib / copy))

    print("\n3. page faults per picture in a batch (1920 x 1080 JPEG, emboss)")
    batch = os.path.join(work, "batch")
    os.makedirs(batch, exist_ok=True)
    hd = os.path.join(batch, "hd00.jpg")
    if not os.path.exists(hd):
        subprocess.run(["vips", "resize", base, hd + "[Q=90]", "0.3404", "--vscale", "0.3405"], check=True)
        for i in range(1, 64):
            os.link(hd, os.path.join(batch, "hd%02d.jpg" % i))
    names = sorted(os.path.join(batch, n) for n in os.listdir(batch))
    for jobs in (1, 4):
        faults = {}
        for count in (16, 64):
            _, faults[count] = usage_of([ko, "apply", "emboss", *names[:count], "--out-dir",
                                         os.path.join(work, "batch-out"), "-j", str(jobs)])
        per = (faults[64] - faults[16]) / 48
        print("  -j %d: %d faults for 16 pictures, %d for 64: %.0f a picture more (a picture's pixels are %d pages)"
              % (jobs, faults[16], faults[64], per, 1920 * 1080 * 4 // 4096))

    print("\n4. one PNG written on N cores (from the JPEG read whole; the writing alone, as --timings gives it,"
          " best of 5)")
    cores = os.cpu_count() or 1
    single, single_size = None, None
    for jobs in [n for n in (1, 2, 4, 8) if n <= cores]:
        out = os.path.join(work, "cores%d.png" % jobs)
        best = 1e9
        for _ in range(5):
            said = subprocess.run([ko, "apply", "bitblt", "--rop", "SRCCOPY", "-j", str(jobs), "--frame", "1",
                                   "--timings", base, out], capture_output=True, text=True, check=True).stderr
            best = min(best, float(re.search(r"write ([\d.]+) s", said).group(1)))
        size = os.path.getsize(out)
        if single is None:
            single, single_size = best, size
        print("  -j %d  %.3f s  speed-up %.2f (%.2f of N; the mark 0.70)  size %.4f of one core's" % (
            jobs, best, single / best, single / best / jobs, size / single_size), flush=True)
    if cores >= 4:
        vips4 = dict(os.environ, VIPS_CONCURRENCY="4")
        k = min(timed([ko, "apply", "invert", "-j", "4", png, os.path.join(work, "ko4.png")]) for _ in range(5))
        v = min(timed(["vips", "invert", png, os.path.join(work, "vips4.png")], env=vips4) for _ in range(5))
        print("  invert PNG on 4 cores: ko %.3f s, vips %.3f s: %.2f (the mark 0.40)" % (k, v, k / v))


if __name__ == "__main__":
    main()
