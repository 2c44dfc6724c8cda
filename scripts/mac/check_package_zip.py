#!/usr/bin/env python3
"""Checks a packed Mac package ZIP against the files it was packed from.

    check_package_zip.py ZIP NAME=SOURCE...

NAME is a file's path inside the package folder (tavolin-host, tools/amd64/ffmpeg, ...) and
SOURCE the file it must be byte for byte. The ZIP must hold exactly these files and the folders
leading to them, all under one top folder "tavolin Video Downloader/", each entry with Unix mode
0755 (files and folders alike), and nothing else.

Prints `ok ZIP: ...` or one `problem ZIP: ...` line per problem. Exit status: 0 passed, 1 not.
"""

import stat
import sys
import zipfile

TOP = "tavolin Video Downloader"


def main():
    if len(sys.argv) < 3 or any("=" not in pair for pair in sys.argv[2:]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    zip_path = sys.argv[1]
    expected_files = {}
    for pair in sys.argv[2:]:
        name, source = pair.split("=", 1)
        expected_files[f"{TOP}/{name}"] = source
    expected_folders = {f"{TOP}/"}
    for name in expected_files:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            expected_folders.add("/".join(parts[:i]) + "/")

    problems = []
    with zipfile.ZipFile(zip_path) as archive:
        entries = archive.infolist()
        names = [info.filename for info in entries]
        if len(names) != len(set(names)):
            problems.append("an entry appears more than once")
        for name in sorted(set(names) - set(expected_files) - expected_folders):
            problems.append(f"unexpected entry {name!r}")
        for name in sorted((set(expected_files) | expected_folders) - set(names)):
            problems.append(f"missing entry {name!r}")
        for info in entries:
            mode = info.external_attr >> 16
            if info.create_system != 3:
                problems.append(f"{info.filename!r} carries no Unix mode")
                continue
            kind = stat.S_IFDIR if info.filename.endswith("/") else stat.S_IFREG
            if stat.S_IFMT(mode) != kind or stat.S_IMODE(mode) != 0o755:
                problems.append(f"{info.filename!r} has mode {mode:o}, not {kind | 0o755:o}")
            source = expected_files.get(info.filename)
            if source is not None:
                with open(source, "rb") as f:
                    if archive.read(info) != f.read():
                        problems.append(f"{info.filename!r} differs from {source}")

    for problem in problems:
        print(f"problem {zip_path}: {problem}")
    if problems:
        return 1
    print(f"ok {zip_path}: {len(expected_files)} files, as packed from their sources, mode 0755")
    return 0


if __name__ == "__main__":
    sys.exit(main())
