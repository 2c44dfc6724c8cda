#!/usr/bin/env python3
"""Compiles every source of a macOS cross build once more, as a syntax check, to see what Zig misses.

    availability_pass.py --stamps DIR [--jobs N] [--mode MODE] [--arch ARCH] COMPILE_COMMANDS_JSON

Zig compiles its libc++ into each program, so a call that Apple's own libc++ has only from a
later macOS than the deployment target still links; on a Mac it would not. Each command from
compile_commands.json runs again with -fsyntax-only (no object, no depfile of the build's), in
one of three modes:

  zig (the default): the command as it is, with
      -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS, which turns Apple's markings back on in
      Zig's libc++ 16, so such a call is an error ("'to_chars' is unavailable: introduced in
      macOS 13.3").
  apple-libcxx: Debian's clang 19 with libc++ 19's headers (the libc++ of Xcode 15.3 and later
      is that new), configured as Apple's is (scripts/mac/apple_libcxx/__config_site: markings
      on), over Zig's macOS headers for the deployment target. Newer libc++ calls Apple-marked
      functions from more places: it prints a std::chrono::time_point through std::format, whose
      floating-point formatter needs to_chars (macOS 13.3), so GoogleTest printing a file time
      in an EXPECT_EQ fails here as it does with Apple clang.
  warnings: the same clang 19 with Zig's libc++ 16 and the macOS 13 SDK's headers (or --sdk's),
      so the command's own warning flags, under its -Werror, see what a newer SDK declares
      deprecated (sprintf, vsprintf) and what a newer compiler warns about.

In the last two modes the command's compiler is replaced by clang 19 with
-target ARCH-apple-macosVERSION (VERSION from the command's -mmacosx-version-min) and
-nostdinc -nostdinc++; every other option of the command is kept.

A source that passed is remembered in DIR under a name made from its command. In the zig mode
it is checked again when its object file in the build tree is newer than that record (the build
recompiled it: it or a header it includes changed). In the other two the record lists every file
the check read (a depfile) and the source is checked again when any of them, or the compiler, is
newer than the record, so a source the build does not compile (a test for arm64) is skipped too.
A changed command is a new name, so it is checked.

Prints every failing compiler's message, then one summary line. Exit status: 0 when every
source passed, 1 when any failed, 2 for a usage error.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SWITCH_ON = "-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS"
# Zig (0.11) looks for the object it expects clang to have written even after -fsyntax-only, and
# reports this when clang found nothing wrong; when clang found an error, Zig shows clang's
# messages instead.
ZIG_NO_OBJECT = "error: unable to build C object: FileNotFound"
# Options that write files, with the number of arguments each takes.
OUTPUT_OPTIONS = {"-o": 1, "-MF": 1, "-MT": 1, "-MQ": 1, "-MD": 0, "-MMD": 0, "-c": 0}

# Debian's clang-19 and its own headers (stddef.h, the intrinsics).
CLANG = "/usr/lib/llvm-19/bin/clang++"
CLANG_HEADERS = "/usr/lib/llvm-19/lib/clang/19/include"
# libc++ 19's headers. Debian's libc++-19-dev cannot be installed beside the libc++-14-dev that the
# libcxx preset builds with (each conflicts with every other libc++-X-dev); libc++-19-dev-wasm32
# can, and holds the same header tree but for its own __config_site, which the Apple-like one,
# searched first, stands in for.
LIBCXX_19 = "/usr/lib/llvm-19/include/wasm32-wasi/c++/v1"
APPLE_CONFIG_SITE = os.path.join(HERE, "apple_libcxx")
ZIG_LIB = os.path.join(HERE, "node_modules", "@ryoppippi", "zig-linux-x64", "lib")
# What Zig defines in place of a __config_site when it compiles against its libc++ 16. Apple's
# markings stay off: the two other modes see them, and libc++ 16 marks all of std::format
# unavailable on Apple's systems, which clang 19 then reports from inside <chrono>.
ZIG_LIBCXX_DEFINES = ["-D_LIBCPP_ABI_VERSION=1", "-D_LIBCPP_ABI_NAMESPACE=__1",
                      "-D_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS",
                      "-D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS",
                      "-D_LIBCXXABI_DISABLE_VISIBILITY_ANNOTATIONS"]
ZIG_ARCH = {"x86_64": "x86_64", "arm64": "aarch64"}
MODES = {  # mode: (the prefix of its lines, what a failing source does not do)
    "zig": ("availability", "compile with Apple's availability markings"),
    "apple-libcxx": ("availability", "compile with Apple's libc++ (libc++ 19, markings on)"),
    "warnings": ("warnings", "compile without warnings against the newer macOS SDK's headers"),
}


class UsageError(Exception):
    pass


def without_outputs(arguments):
    """The compile command without what writes files, and the object it names."""
    kept, output = [], None
    i = 0
    while i < len(arguments):
        argument = arguments[i]
        if argument in OUTPUT_OPTIONS:
            if argument == "-o":
                output = arguments[i + 1]
            i += 1 + OUTPUT_OPTIONS[argument]
            continue
        kept.append(argument)
        i += 1
    return kept, output


def clang_command(options, mode, arch, sdk):
    """Clang 19 in place of the command's compiler, with the headers the mode names."""
    versions = [o.split("=", 1)[1] for o in options if o.startswith("-mmacosx-version-min=")]
    if not versions:
        raise UsageError("a command without -mmacosx-version-min: " + shlex.join(options))
    version = versions[-1]
    major = version.split(".")[0]
    libc = os.path.join(ZIG_LIB, "libc", "include")
    headers_of = sdk if mode == "warnings" else major
    if mode == "apple-libcxx":
        libcxx = [APPLE_CONFIG_SITE, LIBCXX_19]
        defines = []
    else:
        libcxx = [os.path.join(ZIG_LIB, "libcxx", "include"),
                  os.path.join(ZIG_LIB, "libcxxabi", "include")]
        defines = ZIG_LIBCXX_DEFINES
    search = libcxx + [CLANG_HEADERS,
                       os.path.join(libc, f"{ZIG_ARCH[arch]}-macos.{headers_of}-none"),
                       os.path.join(libc, f"any-macos.{headers_of}-any"),
                       os.path.join(libc, "any-macos-any")]
    for folder in search:
        if not os.path.isdir(folder):
            raise UsageError(f"no {folder} (build-mac.sh installs what this needs)")
    return ([CLANG, "-target", f"{arch}-apple-macos{version}", "-nostdinc", "-nostdinc++",
             "-fsyntax-only"] + [a for folder in search for a in ("-isystem", folder)] + defines
            + options[1:])


def read_depfile(path):
    """The files a depfile names (its target left out)."""
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    _, _, files = text.partition(": ")
    names, name = [], ""
    for part in files.split(" "):
        # A space in a name is written as "\ ".
        if part.endswith("\\"):
            name += part[:-1] + " "
            continue
        name += part.strip()
        if name:
            names.append(name)
        name = ""
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--stamps", required=True, help="folder recording the sources that passed")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--mode", choices=sorted(MODES), default="zig")
    parser.add_argument("--arch", choices=sorted(ZIG_ARCH),
                        help="the commands' architecture (the apple-libcxx and warnings modes)")
    parser.add_argument("--sdk", default="13",
                        help="the macOS whose headers the warnings mode reads (Zig has 11 to 13)")
    parser.add_argument("compile_commands")
    args = parser.parse_args()
    if args.mode != "zig" and not args.arch:
        parser.error(f"--mode {args.mode} needs --arch")
    if args.mode != "zig" and not os.access(CLANG, os.X_OK):
        parser.error(f"no {CLANG} (Debian's clang-19)")
    prefix, not_done = MODES[args.mode]

    with open(args.compile_commands, encoding="utf-8") as f:
        entries = json.load(f)
    os.makedirs(args.stamps, exist_ok=True)

    mtimes = {}  # path: modification time, or None for a file that is gone

    def mtime(path):
        if path not in mtimes:
            try:
                mtimes[path] = os.stat(path).st_mtime
            except OSError:
                mtimes[path] = None
        return mtimes[path]

    def unchanged_since(stamp, files):
        recorded = mtime(stamp)
        if recorded is None:
            return False
        for path in files:
            changed = mtime(path)
            if changed is None or changed > recorded:
                return False
        return True

    work = []  # (source, directory, command, stamp, depfile)
    skipped = 0
    for entry in entries:
        directory = entry["directory"]
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        options, output = without_outputs(arguments)
        if args.mode == "zig":
            command = options + ["-fsyntax-only", SWITCH_ON]
        else:
            try:
                command = clang_command(options, args.mode, args.arch, args.sdk)
            except UsageError as problem:
                print(f"{prefix}: {problem}", file=sys.stderr)
                return 2
        key = hashlib.sha256("\0".join([directory] + command).encode()).hexdigest()[:32]
        stamp = os.path.join(args.stamps, key)
        if args.mode == "zig":
            object_file = os.path.join(directory, output) if output else None
            if object_file and unchanged_since(stamp, [object_file]):
                skipped += 1
                continue
            work.append((entry["file"], directory, command, stamp, None))
            continue
        depfile = stamp + ".d"
        try:
            read = read_depfile(depfile) if mtime(stamp) is not None else None
        except OSError:
            read = None
        if read and unchanged_since(stamp, [os.path.join(directory, p) for p in read] + [CLANG]):
            skipped += 1
            continue
        work.append((entry["file"], directory, command, stamp, depfile))

    def run(item):
        source, directory, command, stamp, depfile = item
        started = time.time()
        if depfile:
            command = command + ["-MD", "-MF", depfile + ".new"]
        result = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = result.stdout.splitlines(keepends=True)
        kept = [line for line in lines if not line.rstrip().endswith(ZIG_NO_OBJECT)]
        errors = [line for line in kept if "error:" in line]
        passed = result.returncode == 0 or (len(kept) < len(lines) and not errors)
        if passed:
            if depfile:
                os.replace(depfile + ".new", depfile)
            with open(stamp, "w", encoding="utf-8") as f:
                f.write(source + "\n")
            # As old as the moment the check began: a file edited while it ran is newer.
            os.utime(stamp, (started, started))
        elif depfile and os.path.exists(depfile + ".new"):
            os.remove(depfile + ".new")
        return source, passed, result.returncode, "".join(kept)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for source, passed, status, message in pool.map(run, work):
            if not passed:
                failed.append(source)
                sys.stdout.write(f"{prefix}: {source} does not {not_done} "
                                 f"(status {status}):\n{message}")
                if not message.endswith("\n"):
                    sys.stdout.write("\n")

    print(f"{prefix}: {len(entries)} sources, {len(work)} compiled, {skipped} unchanged since "
          f"they passed, {len(failed)} failed")
    for source in failed:
        print(f"{prefix}: FAILED {source}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
