#!/usr/bin/env python3
"""Runs two programs and fails unless they print the same lines.

    compare_outputs.py [--min-lines N] [--skip PREFIX]... -- LEFT COMMAND... -- RIGHT COMMAND...

Used to prove that two builds of the library compute the same pixels and
values. Lines starting with a skipped prefix are left out on both sides
(work the two platforms are allowed to do differently). Prints each
differing line, up to twenty, with both sides.
"""
import subprocess
import sys


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          text=True, timeout=900)
    if done.returncode != 0:
        sys.exit(f"FAULT: {' '.join(command)} exited with {done.returncode}\n{done.stderr[-2000:]}")
    return [line.rstrip("\r") for line in done.stdout.splitlines()]


def main(argv):
    min_lines = 1
    skipped = []
    while argv[:1] in (["--min-lines"], ["--skip"]):
        if argv[0] == "--min-lines":
            min_lines = int(argv[1])
        else:
            skipped.append(argv[1])
        argv = argv[2:]
    if argv[:1] != ["--"] or argv[1:].count("--") != 1:
        sys.exit(__doc__)
    split = argv.index("--", 1)
    left_command, right_command = argv[1:split], argv[split + 1:]
    def kept(lines):
        return [line for line in lines if not any(line.startswith(prefix) for prefix in skipped)]

    left, right = kept(run(left_command)), kept(run(right_command))
    if len(left) < min_lines:
        sys.exit(f"FAULT: {left_command[-1]} printed {len(left)} lines, expected at least {min_lines}")
    differences = [(i, a, b) for i, (a, b) in enumerate(zip(left, right)) if a != b]
    for i, a, b in differences[:20]:
        print(f"line {i + 1}:\n  {a}\n  {b}")
    if len(left) != len(right):
        print(f"FAULT: {len(left)} lines against {len(right)}")
    if differences or len(left) != len(right):
        sys.exit(f"FAULT: {len(differences)} of {len(left)} lines differ")
    print(f"{len(left)} lines agree")


if __name__ == "__main__":
    main(sys.argv[1:])
