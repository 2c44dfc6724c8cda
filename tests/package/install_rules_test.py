#!/usr/bin/env python3
"""`cmake --install` lays out the package folder that the package target packs: the same files
under the same names, with the same bytes and modes.

    install_rules_test.py --cmake CMAKE --build BUILD --package FOLDER
"""

import argparse
import os
import stat
import subprocess
import sys
import tempfile


def tree(root):
    """Every entry below root by its relative path: (kind, mode, bytes or None)."""
    entries = {}
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, root)
            if stat.S_ISDIR(info.st_mode):
                entries[relative] = ("folder", None, None)
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    entries[relative] = ("file", stat.S_IMODE(info.st_mode), f.read())
            else:
                entries[relative] = ("other", stat.S_IMODE(info.st_mode), None)
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--build", required=True)
    parser.add_argument("--package", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "tavolin Video Downloader")
        run = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print("cmake --install failed:\n" + run.stdout + run.stderr)
            return 1
        installed, packed = tree(prefix), tree(args.package)

    problems = []
    for name in sorted(set(installed) | set(packed)):
        if name not in installed:
            problems.append(f"{name}: in the package, not installed")
        elif name not in packed:
            problems.append(f"{name}: installed, not in the package")
        else:
            kind, mode, data = installed[name]
            p_kind, p_mode, p_data = packed[name]
            if kind != p_kind:
                problems.append(f"{name}: installed as {kind}, packed as {p_kind}")
            elif kind == "file" and mode != p_mode:
                problems.append(f"{name}: installed with mode {mode:o}, packed with {p_mode:o}")
            elif data != p_data:
                problems.append(f"{name}: the installed bytes differ from the packed ones")
    for problem in problems:
        print(problem)
    print(f"{len(packed)} packed entries, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
