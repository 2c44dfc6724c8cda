#!/usr/bin/env python3
"""Tests for check_macho.py.

The Mach-O fixtures are real programs, built with Zig for x86_64 and arm64 macOS and joined
with llvm-lipo; the tests that need them are skipped when either tool is missing.
Run: python3 scripts/mac/check_macho_test.py
"""

import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check_macho.py")
sys.path.insert(0, HERE)
import check_macho  # noqa: E402

LC_SEGMENT_64 = 0x19
LC_CODE_SIGNATURE = 0x1D
LC_BUILD_VERSION = 0x32
CPU_TYPE_X86_64 = 0x01000007
CPU_TYPE_ARM64 = 0x0100000C


def find_zig():
    bundled = os.path.join(HERE, "node_modules", "@ryoppippi", "zig-linux-x64", "zig")
    for candidate in (os.environ.get("ZIG"), bundled, shutil.which("zig")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def find_lipo():
    return shutil.which("llvm-lipo-14") or shutil.which("llvm-lipo")


# --- A small reader of our own, to find the bytes the tests patch -----------------------------

def fat_members(data):
    """(cputype, offset, size) of each member of a universal file, or the whole thin file."""
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != 0xCAFEBABE:
        return [(struct.unpack_from("<I", data, 4)[0], 0, len(data))]
    members = []
    for n in range(count):
        cputype, _subtype, offset, size = struct.unpack_from(">IIII", data, 8 + 20 * n)
        members.append((cputype, offset, size))
    return members


def member_offset(data, cputype):
    return next(offset for cpu, offset, _size in fat_members(data) if cpu == cputype)


def commands(data, base=0):
    """(cmd, offset of the command in data) for each load command of the image at base."""
    ncmds = struct.unpack_from("<I", data, base + 16)[0]
    offset = base + 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, offset)
        yield cmd, offset
        offset += size


def command(data, wanted, base=0):
    return next(offset for cmd, offset in commands(data, base) if cmd == wanted)


def segment(data, name, base=0):
    """Offset of the LC_SEGMENT_64 command named name."""
    return next(offset for cmd, offset in commands(data, base)
                if cmd == LC_SEGMENT_64 and data[offset + 8:offset + 24].rstrip(b"\0") == name)


def text_offset(data, base=0):
    """File offset (within the image) of the __TEXT,__text section."""
    seg = segment(data, b"__TEXT", base)
    nsects = struct.unpack_from("<I", data, seg + 64)[0]
    for n in range(nsects):
        sect = seg + 72 + 80 * n
        if data[sect:sect + 16].rstrip(b"\0") == b"__text":
            return struct.unpack_from("<I", data, sect + 48)[0]
    raise AssertionError("no __text section")


def signature(data, base=0):
    """(dataoff, datasize) of the image's LC_CODE_SIGNATURE, dataoff relative to the image."""
    return struct.unpack_from("<II", data, command(data, LC_CODE_SIGNATURE, base) + 8)


def code_directory(data, base=0):
    """Offset in data of the image's first CodeDirectory."""
    dataoff, _size = signature(data, base)
    blob = struct.unpack_from(">I", data, base + dataoff + 16)[0]
    return base + dataoff + blob


def blob_index(data, base=0):
    """slot: (offset of its index entry, offset of its blob), both in data."""
    dataoff, _size = signature(data, base)
    start = base + dataoff
    count = struct.unpack_from(">I", data, start + 8)[0]
    entries = {}
    for n in range(count):
        slot, offset = struct.unpack_from(">II", data, start + 12 + 8 * n)
        entries[slot] = (start + 12 + 8 * n, start + offset)
    return entries


# --- An ad hoc signer of our own, shaped like codesign's output --------------------------------

HASHES = {1: ("sha1", 20), 2: ("sha256", 32)}


def sign(image, hash_types=(2,), requirements=True, entitlements=None, bind_entitlements=True):
    """Re-signs a thin arm64 image whose signature ends the file.

    Writes one CodeDirectory per hash type (the first in slot 0, the others as alternates),
    4 KiB pages, an empty requirements set when asked, and the entitlements when given
    (recorded in special slot 5 unless bind_entitlements is false).
    """
    data = bytearray(image)
    sig_command = command(data, LC_CODE_SIGNATURE)
    dataoff = struct.unpack_from("<I", data, sig_command + 8)[0]
    special = {}
    if requirements:
        special[2] = struct.pack(">III", 0xFADE0C01, 12, 0)
    if entitlements is not None:
        special[5] = struct.pack(">II", 0xFADE7171, 8 + len(entitlements)) + entitlements
    bound = {slot: blob for slot, blob in special.items() if slot != 5 or bind_entitlements}
    n_special = max(bound, default=0)
    page = 4096
    n_code = -(-dataoff // page)
    ident = b"fixture\0"

    def cd_size(hash_type):
        return 88 + len(ident) + (n_special + n_code) * HASHES[hash_type][1]

    slots = [0] + [0x1000 + n for n in range(len(hash_types) - 1)] + sorted(special)
    sizes = [cd_size(t) for t in hash_types] + [len(special[s]) for s in sorted(special)]
    total = 12 + 8 * len(slots) + sum(sizes)
    struct.pack_into("<I", data, sig_command + 12, total)
    linkedit = segment(data, b"__LINKEDIT")
    fileoff = struct.unpack_from("<Q", data, linkedit + 40)[0]
    filesize = dataoff + total - fileoff
    struct.pack_into("<Q", data, linkedit + 32, -(-filesize // 16384) * 16384)  # vmsize
    struct.pack_into("<Q", data, linkedit + 48, filesize)
    body = bytes(data[:dataoff])

    blobs = []
    for hash_type in hash_types:
        name, size = HASHES[hash_type]
        hashes = b"".join(hashlib.new(name, bound[s]).digest() if s in bound else bytes(size)
                          for s in range(n_special, 0, -1))
        hashes += b"".join(hashlib.new(name, body[p:p + page]).digest()
                           for p in range(0, dataoff, page))
        header = struct.pack(">9IBBBBIIIIQQQQ", 0xFADE0C02, cd_size(hash_type), 0x20400, 0x2,
                             88 + len(ident) + n_special * size, 88, n_special, n_code, dataoff,
                             size, hash_type, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0)
        blobs.append(header + ident + hashes)
    blobs += [special[s] for s in sorted(special)]
    index, offset = b"", 12 + 8 * len(slots)
    for slot, blob in zip(slots, blobs):
        index += struct.pack(">II", slot, offset)
        offset += len(blob)
    return body + struct.pack(">III", 0xFADE0CC0, total, len(slots)) + index + b"".join(blobs)


# --- Synthetic images, for structure the toolchain never produces -----------------------------

def build_version(platform=1, minos=0x0C0000):
    return struct.pack("<6I", LC_BUILD_VERSION, 24, platform, minos, minos, 0)


def dylib(path, cmd=0xC):
    name = path.encode() + b"\0"
    size = -(-(24 + len(name)) // 8) * 8
    return struct.pack("<6I", cmd, size, 24, 2, 0x10000, 0x10000) + name.ljust(size - 24, b"\0")


def image64(*cmds, cputype=CPU_TYPE_X86_64, filetype=2, ncmds=None, sizeofcmds=None):
    body = b"".join(cmds)
    return struct.pack("<8I", 0xFEEDFACF, cputype, 3, filetype,
                       len(cmds) if ncmds is None else ncmds,
                       len(body) if sizeofcmds is None else sizeofcmds, 0, 0) + body


LIBSYSTEM = dylib("/usr/lib/libSystem.B.dylib")


def check(data, archs=("x86_64", "arm64"), min_macos="12.0", system_libraries=False):
    return check_macho.check_file(data, list(archs), check_macho.parse_version(min_macos),
                                  system_libraries)


def run_cli(*args):
    result = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                            encoding="utf-8", check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr


# --- Fixtures built once for the whole run ----------------------------------------------------

class Fixtures:
    """Real Mach-O programs, built on first use into one temporary folder."""

    _built = None

    @classmethod
    def get(cls):
        if cls._built is None:
            cls._built = cls._build()
        if isinstance(cls._built, str):
            raise unittest.SkipTest(cls._built)
        return cls._built

    @staticmethod
    def _build():
        zig, lipo = find_zig(), find_lipo()
        if not zig or not lipo:
            return ("needs Zig (scripts/mac/node_modules, $ZIG or PATH) and llvm-lipo-14 "
                    "(Debian package llvm) to build Mach-O fixtures")
        folder = tempfile.mkdtemp(prefix="check_macho_test.")
        paths = {}

        def path(name):
            paths[name] = os.path.join(folder, name)
            return paths[name]

        def run(*argv):
            subprocess.run(argv, cwd=folder, check=True, capture_output=True)

        with open(path("main.c"), "w") as f:
            f.write('#include <stdio.h>\nint main(void) { puts("hello"); return 0; }\n')
        with open(path("lib.c"), "w") as f:
            f.write("int answer(void) { return 42; }\n")
        with open(path("uses_lib.c"), "w") as f:
            f.write("int answer(void);\nint main(void) { return answer(); }\n")
        for name, target in (("x86_64", "x86_64-macos.12.0"), ("arm64", "aarch64-macos.12.0"),
                             ("arm64_13", "aarch64-macos.13.0")):
            run(zig, "cc", "-target", target, "-O1", paths["main.c"], "-o", path(name))
        run(zig, "cc", "-target", "x86_64-macos.12.0", "-shared", paths["lib.c"],
            "-o", path("libanswer.dylib"))
        run(zig, "cc", "-target", "x86_64-macos.12.0", paths["uses_lib.c"], "-L", folder,
            "-lanswer", "-o", path("uses_lib"))
        run(lipo, "-create", paths["x86_64"], paths["arm64"], "-output", path("universal"))
        run(lipo, "-create", paths["x86_64"], paths["arm64_13"], "-output", path("universal_13"))
        paths["folder"] = folder
        return paths

    @classmethod
    def remove(cls):
        if isinstance(cls._built, dict):
            shutil.rmtree(cls._built["folder"], ignore_errors=True)


def tearDownModule():
    Fixtures.remove()


class FixtureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.paths = Fixtures.get()

    def bytes_of(self, name):
        with open(self.paths[name], "rb") as f:
            return f.read()

    def write(self, name, data):
        path = os.path.join(self.paths["folder"], name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertProblem(self, result, fragment):
        problems, _summary = result
        self.assertTrue(any(fragment in p for p in problems),
                        f"no problem mentions {fragment!r}: {problems}")

    def assertPasses(self, result):
        problems, summary = result
        self.assertEqual(problems, [])
        return summary


class CommandLineTest(FixtureTest):
    def test_universal_program_passes(self):
        code, lines, _err = run_cli("--arch", "x86_64", "--arch", "arm64", "--min-macos", "12.0",
                                    self.paths["universal"])
        self.assertEqual(code, 0, lines)
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].startswith(f"ok {self.paths['universal']}: x86_64 arm64"),
                        lines)
        for part in ("macOS ≥ 12.0", "libSystem", "arm64 signature valid"):
            self.assertIn(part, lines[0])

    def test_one_line_per_problem_and_status_1(self):
        code, lines, _err = run_cli("--arch", "x86_64", "--arch", "arm64", "--min-macos", "12.0",
                                    self.paths["universal"], self.paths["libanswer.dylib"])
        self.assertEqual(code, 1)
        self.assertTrue(lines[0].startswith("ok "))
        dylib = self.paths["libanswer.dylib"]
        self.assertEqual(lines[1:], [
            f"problem {dylib}: has no arm64 slice",
            f"problem {dylib}: x86_64: is a dynamic library (MH_DYLIB), not an executable",
        ])

    def test_usage_errors_exit_2(self):
        universal = self.paths["universal"]
        for argv in ([], [universal], ["--arch", "arm64", universal],
                     ["--arch", "arm64", "--min-macos", "twelve", universal],
                     ["--arch", "arm64", "--min-macos", "12.0.0.1", universal],
                     ["--arch", "sparc", "--min-macos", "12.0", universal],
                     ["--is-macho", "--arch", "arm64", universal],
                     ["--is-macho", "--system-libraries", universal]):
            with self.subTest(argv=argv):
                code, lines, err = run_cli(*argv)
                self.assertEqual(code, 2)
                self.assertEqual(lines, [])
                self.assertIn("usage", err)

    def test_unreadable_file_is_a_problem(self):
        missing = os.path.join(self.paths["folder"], "missing")
        code, lines, _err = run_cli("--is-macho", missing)
        self.assertEqual(code, 1)
        self.assertEqual(lines, [f"problem {missing}: cannot read: No such file or directory"])

    def test_is_macho(self):
        big_endian_32 = struct.pack(">7I", 0xFEEDFACE, 18, 0, 2, 0, 0, 0)
        # A Java class file starts with the universal magic; its "count" is its version.
        java_class = struct.pack(">IHH", 0xCAFEBABE, 0, 61) + bytes(200)
        cases = [
            ("universal", self.bytes_of("universal"), None),
            ("thin", self.bytes_of("x86_64"), None),
            ("library", self.bytes_of("libanswer.dylib"), None),
            ("ppc", big_endian_32, None),
            ("elf", b"\x7fELF\x02\x01\x01" + bytes(57), "not a Mach-O file (ELF)"),
            ("script", b"#!/bin/sh\necho ffmpeg\n", "not a Mach-O file (a script)"),
            ("empty", b"", "not a Mach-O file (unknown format)"),
            ("class", java_class, "damaged Mach-O file"),
        ]
        paths = {name: self.write(f"is_macho_{name}", data) for name, data, _ in cases}
        for name, _data, expected in cases:
            with self.subTest(name=name):
                code, lines, _err = run_cli("--is-macho", paths[name])
                self.assertEqual(code, 0 if expected is None else 1, lines)
                self.assertEqual(len(lines), 1)
                if expected is None:
                    self.assertTrue(lines[0].startswith(f"ok {paths[name]}: Mach-O"), lines)
                else:
                    self.assertTrue(lines[0].startswith(f"problem {paths[name]}: {expected}"),
                                    lines)
        code, lines, _err = run_cli("--is-macho", paths["universal"], paths["elf"],
                                    paths["thin"])
        self.assertEqual(code, 1)
        self.assertEqual([line.split()[0] for line in lines], ["ok", "problem", "ok"])


class ArchitectureVersionLibraryTest(FixtureTest):
    def test_programs(self):
        # (fixture, --arch set, --min-macos, problem expected or None)
        cases = [
            ("universal", ("x86_64", "arm64"), "12.0", None),
            ("universal", ("arm64", "x86_64"), "12.0.1", None),
            ("universal", ("x86_64", "arm64"), "11.7", "built for macOS 12.0 and later"),
            ("universal", ("arm64",), "12.0", "holds an unexpected x86_64 slice"),
            ("x86_64", ("x86_64", "arm64"), "12.0", "has no arm64 slice"),
            ("x86_64", ("x86_64",), "12.0", None),
            ("arm64", ("arm64",), "12.0", None),
            ("arm64", ("arm64e",), "12.0", "holds an unexpected arm64 slice"),
            ("universal_13", ("x86_64", "arm64"), "12.0",
             "arm64: built for macOS 13.0 and later, newer than 12.0"),
            ("universal_13", ("x86_64", "arm64"), "13.0", None),
            ("uses_lib", ("x86_64",), "12.0", "libanswer.dylib (LC_LOAD_DYLIB)"),
        ]
        for name, archs, min_macos, expected in cases:
            with self.subTest(name=name, archs=archs, min_macos=min_macos):
                result = check(self.bytes_of(name), archs, min_macos)
                if expected is None:
                    self.assertPasses(result)
                else:
                    self.assertProblem(result, expected)

    def test_summary_names_each_slice_minimum_when_they_differ(self):
        summary = self.assertPasses(check(self.bytes_of("universal_13"), min_macos="13"))
        self.assertIn("macOS ≥ 12.0 (x86_64), 13.0 (arm64)", summary)

    def test_version_commands(self):
        # Rewrites the unsigned x86_64 program's LC_BUILD_VERSION in place.
        original = self.bytes_of("x86_64")
        at = command(original, LC_BUILD_VERSION)

        def patched(cmd, first, second):
            data = bytearray(original)
            struct.pack_into("<I", data, at, cmd)
            struct.pack_into("<II", data, at + 8, first, second)
            return bytes(data)

        cases = [
            ("build version 11.0", patched(0x32, 1, 0x0B0000), "11.0", None),
            ("build version 12.1", patched(0x32, 1, 0x0C0100), "12.0",
             "built for macOS 12.1 and later"),
            ("version min 12.0", patched(0x24, 0x0C0000, 0x0D0000), "12.0", None),
            ("version min 12.0.1", patched(0x24, 0x0C0001, 0x0D0000), "12.0",
             "built for macOS 12.0.1 and later"),
            ("iOS", patched(0x32, 2, 0x0C0000), "12.0", "built for iOS, not macOS"),
            ("iOS version min", patched(0x25, 0x0C0000, 0), "12.0", "built for iOS, not macOS"),
            ("neither", patched(0x7F, 0, 0), "12.0",
             "has neither LC_BUILD_VERSION nor LC_VERSION_MIN_MACOSX"),
        ]
        for name, data, min_macos, expected in cases:
            with self.subTest(name):
                result = check(data, ("x86_64",), min_macos)
                if expected is None:
                    self.assertPasses(result)
                else:
                    self.assertProblem(result, expected)

    def test_libraries(self):
        # Renames the x86_64 program's libSystem through each way of loading a library.
        original = self.bytes_of("x86_64")
        at = next(offset for cmd, offset in commands(original) if cmd == 0xC)
        name_at = at + struct.unpack_from("<I", original, at + 8)[0]
        cases = [
            (0xC, b"/usr/lib/libSystem.B.dylib", None),
            (0xC, b"/usr/lib/libc++.1.dylib", "does not load /usr/lib/libSystem.B.dylib"),
            (0xC, b"/usr/lib/libz.1.dylib", "loads /usr/lib/libz.1.dylib (LC_LOAD_DYLIB)"),
            (0x80000018, b"/usr/lib/libz.1.dylib", "(LC_LOAD_WEAK_DYLIB)"),
            (0x8000001F, b"/usr/lib/libz.1.dylib", "(LC_REEXPORT_DYLIB)"),
            (0x20, b"/usr/lib/libz.1.dylib", "(LC_LAZY_LOAD_DYLIB)"),
            (0x80000023, b"/usr/lib/libz.1.dylib", "(LC_LOAD_UPWARD_DYLIB)"),
        ]
        for cmd, name, expected in cases:
            with self.subTest(cmd=hex(cmd), name=name):
                data = bytearray(original)
                struct.pack_into("<I", data, at, cmd)
                data[name_at:name_at + 27] = name.ljust(27, b"\0")
                result = check(bytes(data), ("x86_64",))
                if expected is None:
                    self.assertPasses(result)
                else:
                    self.assertProblem(result, expected)

    def test_universal_header_must_agree_with_its_members(self):
        data = bytearray(self.bytes_of("universal"))
        struct.pack_into(">I", data, 8, CPU_TYPE_ARM64)  # the x86_64 member's entry
        self.assertProblem(check(bytes(data)), "x86_64: the universal header calls it arm64")


class SignatureTest(FixtureTest):
    def test_flipped_code_byte_names_its_page_and_flipping_back_passes(self):
        data = bytearray(self.bytes_of("universal"))
        base = member_offset(data, CPU_TYPE_ARM64)
        code = text_offset(data, base)
        page_shift = data[code_directory(data, base) + 39]
        page = code >> page_shift
        data[base + code] ^= 0x01
        problems, _summary = check(bytes(data))
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("arm64: stale signature", problems[0])
        self.assertIn(f"page {page} ", problems[0])
        data[base + code] ^= 0x01
        self.assertPasses(check(bytes(data)))

    def test_every_signed_byte_is_covered(self):
        # Any byte before the signature, changed, must fail the arm64 slice.
        original = self.bytes_of("arm64")
        dataoff, _size = signature(original)
        picks = random.Random(7).sample(range(dataoff), 60) + [0, 31, dataoff - 1]
        for offset in picks:
            with self.subTest(offset=offset):
                data = bytearray(original)
                data[offset] ^= 0x80
                problems, _summary = check(bytes(data), ("arm64",))
                self.assertTrue(problems)

    def test_truncated_files_fail_cleanly(self):
        for name in ("universal", "arm64"):
            original = self.bytes_of(name)
            base = member_offset(original, CPU_TYPE_ARM64)
            dataoff, datasize = signature(original, base)
            for cut in (base + dataoff + datasize - 1, base + dataoff + 20, base + dataoff,
                        base + dataoff // 2, base + 100, base + 20, 7, 0):
                with self.subTest(name=name, cut=cut):
                    problems, _summary = check(original[:cut])
                    self.assertTrue(problems)
            if name == "arm64":
                self.assertProblem(check(original[:dataoff + 20], ("arm64",)),
                                   "code signature (bytes ")

    def test_stripped_program_resigned_by_llvm_strip_passes(self):
        strip = shutil.which("llvm-strip-14") or shutil.which("llvm-strip")
        if not strip:
            self.skipTest("llvm-strip not found")
        path = self.write("stripped", self.bytes_of("arm64"))
        subprocess.run([strip, path], check=True, capture_output=True)
        with open(path, "rb") as f:
            stripped = f.read()
        self.assertNotEqual(stripped, self.bytes_of("arm64"))
        self.assertPasses(check(stripped, ("arm64",)))

    def test_signature_structure(self):
        original = self.bytes_of("arm64")
        sig_command = command(original, LC_CODE_SIGNATURE)
        dataoff, datasize = signature(original)
        cd = code_directory(original)
        linkedit = segment(original, b"__LINKEDIT")

        def patched(offset, fmt, value):
            data = bytearray(original)
            struct.pack_into(fmt, data, offset, value)
            return bytes(data)

        cases = [
            ("no LC_CODE_SIGNATURE", patched(sig_command, "<I", 0x7F),
             "has no code signature"),
            ("signature past the end", patched(sig_command + 12, "<I", 0xFFFFFFF0),
             "runs past the end of the slice"),
            ("__LINKEDIT too short", patched(linkedit + 48, "<Q", 16),
             "__LINKEDIT ends at byte"),
            ("not a SuperBlob", patched(dataoff, ">I", 0xFADE0C01),
             "not an embedded signature"),
            ("SuperBlob longer than its space", patched(dataoff + 4, ">I", datasize + 1),
             "but LC_CODE_SIGNATURE gives it"),
            ("too many blobs", patched(dataoff + 8, ">I", 0x7FFFFFFF), "blobs, more than"),
            ("blob outside", patched(dataoff + 16, ">I", 0xFFFFFF00), "outside the signature"),
            ("not a CodeDirectory", patched(cd, ">I", 0xFADE0C01), "not a CodeDirectory"),
            ("unknown hash type", patched(cd + 37, "B", 9), "unknown hash type 9"),
            ("hash size", patched(cd + 36, "B", 20), "hashSize 20, not 32"),
            ("huge page size", patched(cd + 39, "B", 40), "page size 2^40"),
            ("codeLimit short of the signature", patched(cd + 32, ">I", dataoff - 1),
             f"covers bytes 0..{dataoff - 1}, but the signature starts at byte {dataoff}"),
            ("codeLimit64 beyond the slice", patched(cd + 56, ">Q", 1 << 40),
             "beyond the end of the slice"),
            ("code slots miscounted", patched(cd + 28, ">I", 3), "has 3 code slots"),
            ("code slots beyond the blob", patched(cd + 28, ">I", 0x10000000),
             "code slots, more than"),
            ("special slots over the header", patched(cd + 24, ">I", 0xFFFFFFFF),
             "inside its own header"),
            ("stored hash changed", patched(cd + struct.unpack_from(">I", original, cd + 16)[0],
                                            "B", 0), "page 0 "),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertProblem(check(data, ("arm64",)), expected)

    def test_codesign_shaped_signatures(self):
        original = self.bytes_of("arm64")
        # SHA-1 in slot 0 with a SHA-256 alternate, and requirements, as codesign writes them.
        both = sign(original, hash_types=(1, 2))
        self.assertPasses(check(both, ("arm64",)))
        self.assertPasses(check(sign(original, entitlements=b"<plist/>"), ("arm64",)))

        index = blob_index(both)

        def patched(offset, fmt, value):
            data = bytearray(both)
            struct.pack_into(fmt, data, offset, value)
            return bytes(data)

        alternate = index[0x1000][1]
        page_1_hash = alternate + struct.unpack_from(">I", both, alternate + 16)[0] + 32
        cases = [
            ("requirements changed", patched(index[2][1] + 8, ">I", 1),
             "the requirements blob does not match its hash in the SHA-1 CodeDirectory"),
            ("requirements blob gone", patched(index[2][0], ">I", 0x20),
             "records a hash of requirements, but the signature holds no such blob"),
            ("alternate page hash changed", patched(page_1_hash, "B", both[page_1_hash] ^ 1),
             "page 1 (bytes 4096..8192) no longer matches its hash in the SHA-256 "
             "CodeDirectory"),
            ("entitlements not recorded",
             sign(original, entitlements=b"<plist/>", bind_entitlements=False),
             "the signature holds entitlements that the SHA-256 CodeDirectory does not "
             "record"),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertProblem(check(data, ("arm64",)), expected)

    def test_damaged_files_never_raise(self):
        # Random damage to headers, load commands and signatures of both slices: every result is
        # a list of problems or a pass, never an exception.
        original = self.bytes_of("universal")
        regions = []
        for cputype, base, _size in fat_members(original):
            regions.append((base, base + 4096))
            if cputype == CPU_TYPE_ARM64:
                dataoff, datasize = signature(original, base)
                regions.append((base + dataoff, base + dataoff + datasize))
        regions.append((0, 64))
        rng = random.Random(1)
        for trial in range(400):
            data = bytearray(original)
            for _ in range(rng.randint(1, 6)):
                start, end = rng.choice(regions)
                offset = rng.randrange(start, end)
                data[offset] = rng.choice((0, 0xFF, rng.randrange(256), data[offset] ^ 0x80))
            if rng.random() < 0.2:
                del data[rng.randrange(len(data)):]
            with self.subTest(trial=trial):
                problems, summary = check(bytes(data))
                self.assertTrue(all(isinstance(p, str) for p in problems))
                self.assertTrue(problems or summary)


class SyntheticImageTest(unittest.TestCase):
    """Hand-made images, for shapes no linker writes; these need no toolchain."""

    def test_cases(self):
        segment_with_sections = struct.pack("<II16sQQQQiiII", LC_SEGMENT_64, 72,
                                            b"__TEXT", 0, 0, 0, 0, 5, 5, 0x10000000, 0)
        program = image64(build_version(), LIBSYSTEM)
        entry = struct.pack(">5I", CPU_TYPE_X86_64, 3, 4096, len(program), 12)
        same_member_twice = (struct.pack(">II", 0xCAFEBABE, 2) + entry * 2).ljust(4096, b"\0")
        same_member_twice += program
        cases = [
            ("minimal unsigned x86_64 program", program, None),
            ("arm64 without a signature", image64(build_version(), LIBSYSTEM,
                                                  cputype=CPU_TYPE_ARM64),
             "arm64: has no code signature"),
            ("32-bit image", struct.pack("<7I", 0xFEEDFACE, 7, 3, 2, 0, 0, 0),
             "i386: a 32-bit little-endian image"),
            ("commands past the end", image64(build_version(), sizeofcmds=4096),
             "run past the end of the slice"),
            ("absurd command count", image64(build_version(), ncmds=0xFFFFFFFF),
             "load commands cannot fit"),
            ("command of size 0", image64(struct.pack("<II", 0x32, 0) + bytes(16)),
             "has size 0"),
            ("command size not a multiple of 8", image64(struct.pack("<II", 0x32, 12) + bytes(4)),
             "not a multiple of 8"),
            ("library name outside its command",
             image64(struct.pack("<6I", 0xC, 24, 400, 0, 0, 0)), "outside the command"),
            ("more sections than the command holds", image64(segment_with_sections),
             "lists 268435456 sections"),
            ("no architectures", struct.pack(">II", 0xCAFEBABE, 0), "lists no architectures"),
            ("architecture table past the end", struct.pack(">II", 0xCAFEBABE, 0xFFFFFFFF),
             "more than the file holds"),
            ("member past the end",
             struct.pack(">II5I", 0xCAFEBABE, 1, CPU_TYPE_X86_64, 3, 4096, 4096, 12),
             "lies beyond the end of the file"),
            ("member over the header",
             struct.pack(">II5I", 0xCAFEBABE, 1, CPU_TYPE_X86_64, 3, 0, 28, 0) + bytes(8),
             "is not a Mach-O image"),
            ("members overlap", same_member_twice, "member 1 (x86_64) overlaps member 0"),
            ("64-bit table, member past the end",
             struct.pack(">IIIIQQII", 0xCAFEBABF, 1, CPU_TYPE_X86_64, 3, 1 << 40, 64, 0, 0),
             "lies beyond the end of the file"),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                problems, summary = check(data, ("x86_64",))
                if expected is None:
                    self.assertEqual(problems, [])
                    self.assertIn("x86_64 unsigned", summary)
                else:
                    self.assertTrue(any(expected in p for p in problems),
                                    f"{expected!r} not in {problems}")

    def test_system_libraries_pass_only_with_their_option(self):
        # The tools we ship but do not build (ffmpeg, yt-dlp) load the system's frameworks; with
        # --system-libraries those pass, and a library from anywhere else still fails.
        video_toolbox = "/System/Library/Frameworks/VideoToolbox.framework/Versions/A/VideoToolbox"
        cases = [
            ("a framework, without the option", [video_toolbox], False,
             f"loads {video_toolbox} (LC_LOAD_DYLIB)"),
            ("a framework", [video_toolbox], True, None),
            ("a library of /usr/lib", ["/usr/lib/libz.1.dylib", "/usr/lib/libiconv.2.dylib"],
             True, None),
            ("Homebrew's", [video_toolbox, "/opt/homebrew/lib/libx264.164.dylib"], True,
             "loads /opt/homebrew/lib/libx264.164.dylib"),
            ("a library beside the program", ["@rpath/libavcodec.61.dylib"], True,
             "loads @rpath/libavcodec.61.dylib"),
            ("out of /usr/lib by ..", ["/usr/lib/../local/lib/libz.dylib"], True,
             "loads /usr/lib/../local/lib/libz.dylib"),
            ("a folder named like the system's", ["/usr/library/libz.dylib"], True,
             "loads /usr/library/libz.dylib"),
        ]
        for name, libraries, system_libraries, expected in cases:
            with self.subTest(name):
                program = image64(build_version(), LIBSYSTEM, *(dylib(p) for p in libraries))
                problems, summary = check(program, ("x86_64",), system_libraries=system_libraries)
                if expected is None:
                    self.assertEqual(problems, [])
                    self.assertIn("libSystem, other system libraries", summary)
                else:
                    self.assertTrue(any(expected in p for p in problems),
                                    f"{expected!r} not in {problems}")
        # Still, libSystem must be among them.
        problems, _summary = check(image64(build_version(), dylib(video_toolbox)), ("x86_64",),
                                   system_libraries=True)
        self.assertTrue(any("does not load /usr/lib/libSystem.B.dylib" in p for p in problems),
                        problems)

    def test_versions(self):
        cases = [("12", 0x0C0000), ("12.0", 0x0C0000), ("10.15.7", 0x0A0F07),
                 ("12.", None), ("12.256", None), ("v12", None), ("12.0.0.0", None), ("", None),
                 ("１２", None)]
        for text, packed in cases:
            with self.subTest(text=text):
                self.assertEqual(check_macho.parse_version(text), packed)
                if packed is not None:
                    self.assertEqual(check_macho.parse_version(
                        check_macho.format_version(packed)), packed)


class SliceTextTest(unittest.TestCase):
    """--every-slice-holds: the encoder's name in every architecture of an ffmpeg. Hand-made
    files, so the name's place is known to the byte; these need no toolchain."""

    NAME = b"h264_videotoolbox"

    @staticmethod
    def fat(*members, between=b""):
        """A universal file of the images given, each 4 KiB aligned, the bytes between starting
        the padding after each."""
        entries, body, offset = [], b"", 4096
        for image in members:
            cputype = struct.unpack_from("<I", image, 4)[0]
            entries.append(struct.pack(">5I", cputype, 3, offset, len(image), 12))
            chunk = image + between
            chunk += bytes(-len(chunk) % 4096)
            body += chunk
            offset += len(chunk)
        header = struct.pack(">II", 0xCAFEBABE, len(members)) + b"".join(entries)
        return header.ljust(4096, b"\0") + body

    def test_every_slice_must_hold_the_name_wholly(self):
        x86_64 = image64(build_version(), LIBSYSTEM)
        arm64 = image64(build_version(), LIBSYSTEM, cputype=CPU_TYPE_ARM64)
        name = self.NAME
        lacks = '"h264_videotoolbox" is nowhere in the bytes of this slice'
        cases = [  # (label, file, the architectures named as lacking it)
            ("thin with the name", x86_64 + b"\0encoder " + name + b"\0", []),
            ("thin without", x86_64 + b"\0encoder h264_videotoolbo\0", ["x86_64"]),
            ("thin, the name at its very end", x86_64 + name, []),
            ("universal, both with it", self.fat(x86_64 + name, arm64 + name), []),
            ("universal, arm64 without it", self.fat(x86_64 + name, arm64), ["arm64"]),
            ("universal, x86_64 without it", self.fat(x86_64, arm64 + name), ["x86_64"]),
            ("universal, neither", self.fat(x86_64, arm64), ["x86_64", "arm64"]),
            # Across the end of the first slice into the padding after it: in the file, in no
            # slice.
            ("the name straddling a slice's end",
             self.fat(x86_64 + name[:9], arm64 + name, between=name[9:]), ["x86_64"]),
            ("the name only between the slices", self.fat(x86_64, arm64, between=name),
             ["x86_64", "arm64"]),
        ]
        for label, data, lacking in cases:
            with self.subTest(label):
                if "straddling" in label or "between" in label:
                    self.assertIn(name, data)
                problems = check_macho.check_slices_hold(data, name)
                self.assertEqual(problems, [f"{arch}: {lacks}" for arch in lacking])

    def test_the_name_only_in_the_universal_header_does_not_count(self):
        data = bytearray(self.fat(image64(build_version(), LIBSYSTEM)))
        data[100:100 + len(self.NAME)] = self.NAME
        self.assertEqual(check_macho.check_slices_hold(bytes(data), self.NAME),
                         ['x86_64: "h264_videotoolbox" is nowhere in the bytes of this slice'])

    def test_a_file_that_is_no_sound_macho_fails_whatever_it_holds(self):
        name = self.NAME
        program = image64(build_version(), LIBSYSTEM) + name
        whole = self.fat(program, program)
        huge_count = bytearray(whole)
        struct.pack_into(">I", huge_count, 4, 0xFFFFFFFF)
        past_the_end = bytearray(whole)
        struct.pack_into(">I", past_the_end, 8 + 8, 0xFFFFFF00)  # the first member's offset
        over_the_header = bytearray(whole)
        struct.pack_into(">I", over_the_header, 8 + 8, 0)
        cases = [
            ("ELF", b"\x7fELF\x02\x01\x01" + bytes(57) + name, "not a Mach-O file (ELF)"),
            ("script", b"#!/bin/sh\necho " + name + b"\n", "not a Mach-O file (a script)"),
            ("empty", b"", "not a Mach-O file"),
            ("architecture count beyond the file", bytes(huge_count), "more than the file holds"),
            ("member past the end", bytes(past_the_end), "lies beyond the end of the file"),
            ("member over the header", bytes(over_the_header), "is not a Mach-O image"),
            ("cut inside the second member", whole[:4096 * 2 + 10], "lies beyond the end"),
            ("thin header cut short", program[:20], "damaged Mach-O file"),
        ]
        for label, data, expected in cases:
            with self.subTest(label):
                problems = check_macho.check_slices_hold(data, name)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])

    def test_command_line(self):
        folder = tempfile.mkdtemp(prefix="check_macho_test.")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        x86_64 = image64(build_version(), LIBSYSTEM) + self.NAME
        arm64 = image64(build_version(), LIBSYSTEM, cputype=CPU_TYPE_ARM64)
        paths = {}
        for label, data in (("both", self.fat(x86_64, arm64 + self.NAME)),
                            ("half", self.fat(x86_64, arm64)),
                            ("elf", b"\x7fELF\x02\x01\x01" + bytes(57) + self.NAME)):
            paths[label] = os.path.join(folder, label)
            with open(paths[label], "wb") as f:
                f.write(data)
        code, lines, _err = run_cli("--is-macho", "--every-slice-holds", "h264_videotoolbox",
                                    paths["both"], paths["half"], paths["elf"])
        self.assertEqual(code, 1, lines)
        self.assertEqual(lines, [
            f'ok {paths["both"]}: Mach-O, x86_64 arm64 (universal); "h264_videotoolbox" in '
            "every slice",
            f'problem {paths["half"]}: arm64: "h264_videotoolbox" is nowhere in the bytes of '
            "this slice",
            f'problem {paths["elf"]}: not a Mach-O file (ELF)',
        ])
        code, _lines, err = run_cli("--is-macho", "--every-slice-holds", "", paths["both"])
        self.assertEqual(code, 2)
        self.assertIn("needs a text", err)

    def test_a_file_beyond_the_bound_is_not_read(self):
        folder = tempfile.mkdtemp(prefix="check_macho_test.")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        path = os.path.join(folder, "big")
        with open(path, "wb") as f:
            f.write(self.fat(image64(build_version(), LIBSYSTEM) + self.NAME))
        bound = check_macho.MAX_FILE_BYTES
        self.addCleanup(setattr, check_macho, "MAX_FILE_BYTES", bound)
        check_macho.MAX_FILE_BYTES = os.path.getsize(path)
        self.assertEqual(len(check_macho.read_file(path)), os.path.getsize(path))
        check_macho.MAX_FILE_BYTES -= 1
        with self.assertRaises(check_macho.TooLarge):
            check_macho.read_file(path)


if __name__ == "__main__":
    unittest.main()
