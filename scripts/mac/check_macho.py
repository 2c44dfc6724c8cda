#!/usr/bin/env python3
"""Checks the Mach-O programs we ship for macOS, without running them.

    check_macho.py --arch x86_64 --arch arm64 --min-macos 12.0 FILE...
        Each FILE must be a 64-bit executable (universal or thin) holding exactly the given
        architectures, each slice built for macOS no newer than --min-macos, loading no library
        but libSystem and libc++, and every arm64 slice (and every other slice that carries one)
        must have a code signature whose page hashes match the file as it is now.

    check_macho.py --arch x86_64 --arch arm64 --min-macos 12.0 --system-libraries FILE...
        The same, but each FILE may load any library the system holds (under /usr/lib/ or
        /System/Library/, such as VideoToolbox): for the tools we ship but do not build (ffmpeg,
        ffprobe and yt-dlp), which must not load anything from elsewhere (Homebrew's, @rpath).

    check_macho.py --is-macho FILE...
        Each FILE must be a Mach-O file of any kind (universal or thin, 32- or 64-bit).

    check_macho.py --is-macho --every-slice-holds h264_videotoolbox FILE...
        With either of the above, each architecture's slice of each FILE (the whole file when it
        is thin) must also hold the given text's bytes, wholly within the slice: an ffmpeg must
        carry the name of the VideoToolbox encoder in every architecture it runs as.

Prints one line per file: `ok FILE: ...` or `problem FILE: ...` (one line per problem).
Exit status: 0 when every file passed, 1 when any did not, 2 for a usage error. A file larger
than 1 GiB, far beyond any program we ship, is a problem and is not read.

The signature check recomputes the hashes the CodeDirectories record (code pages and the
embedded requirements, entitlements and Info.plist); it does not verify a certificate chain.
Python 3.9 or later, standard library only.
"""

import argparse
import hashlib
import os
import struct
import sys

FAT_MAGIC = 0xCAFEBABE
FAT_MAGIC_64 = 0xCAFEBABF
MH_MAGIC_64 = 0xFEEDFACF

# The first four bytes of a thin Mach-O file, as they lie on disk.
THIN_MAGICS = {
    b"\xcf\xfa\xed\xfe": (64, "<"),
    b"\xce\xfa\xed\xfe": (32, "<"),
    b"\xfe\xed\xfa\xcf": (64, ">"),
    b"\xfe\xed\xfa\xce": (32, ">"),
}

CPU_ARCH_ABI64 = 0x01000000
CPU_TYPE_X86 = 7
CPU_TYPE_ARM = 12
CPU_TYPE_POWERPC = 18
CPU_TYPE_X86_64 = CPU_TYPE_X86 | CPU_ARCH_ABI64
CPU_TYPE_ARM64 = CPU_TYPE_ARM | CPU_ARCH_ABI64
CPU_TYPE_ARM64_32 = CPU_TYPE_ARM | 0x02000000
CPU_TYPE_POWERPC64 = CPU_TYPE_POWERPC | CPU_ARCH_ABI64
CPU_SUBTYPE_MASK = 0xFF000000

MH_FILETYPES = {
    1: "an object file (MH_OBJECT)",
    2: "an executable (MH_EXECUTE)",
    3: "a fixed VM library (MH_FVMLIB)",
    4: "a core file (MH_CORE)",
    5: "a preloaded executable (MH_PRELOAD)",
    6: "a dynamic library (MH_DYLIB)",
    7: "the dynamic linker (MH_DYLINKER)",
    8: "a bundle (MH_BUNDLE)",
    9: "a dynamic library stub (MH_DYLIB_STUB)",
    10: "a debug symbols file (MH_DSYM)",
    11: "a kext bundle (MH_KEXT_BUNDLE)",
    12: "a file set (MH_FILESET)",
}
MH_EXECUTE = 2

LC_REQ_DYLD = 0x80000000
LC_SEGMENT_64 = 0x19
LC_LOAD_DYLIB = 0xC
LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD
LC_REEXPORT_DYLIB = 0x1F | LC_REQ_DYLD
LC_LAZY_LOAD_DYLIB = 0x20
LC_LOAD_UPWARD_DYLIB = 0x23 | LC_REQ_DYLD
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32

DYLIB_COMMANDS = {
    LC_LOAD_DYLIB: "LC_LOAD_DYLIB",
    LC_LOAD_WEAK_DYLIB: "LC_LOAD_WEAK_DYLIB",
    LC_REEXPORT_DYLIB: "LC_REEXPORT_DYLIB",
    LC_LAZY_LOAD_DYLIB: "LC_LAZY_LOAD_DYLIB",
    LC_LOAD_UPWARD_DYLIB: "LC_LOAD_UPWARD_DYLIB",
}
# The version-minimum commands of the other Apple systems.
OTHER_VERSION_MIN = {
    0x25: "iOS",
    0x2F: "tvOS",
    0x30: "watchOS",
}
PLATFORMS = {
    1: "macOS", 2: "iOS", 3: "tvOS", 4: "watchOS", 5: "bridgeOS", 6: "Mac Catalyst",
    7: "iOS simulator", 8: "tvOS simulator", 9: "watchOS simulator", 10: "DriverKit",
    11: "visionOS", 12: "visionOS simulator",
}
PLATFORM_MACOS = 1

ALLOWED_LIBRARIES = {
    "/usr/lib/libSystem.B.dylib": "libSystem",
    "/usr/lib/libc++.1.dylib": "libc++",
}
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
# Where the system's own libraries and frameworks are, for --system-libraries.
SYSTEM_LIBRARY_FOLDERS = ("/usr/lib/", "/System/Library/")

CSMAGIC_REQUIREMENTS = 0xFADE0C01
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSSLOT_CODEDIRECTORY = 0
CSSLOT_INFOSLOT = 1
CSSLOT_REQUIREMENTS = 2
CSSLOT_ENTITLEMENTS = 5
CSSLOT_DER_ENTITLEMENTS = 7
CSSLOT_ALTERNATE_CODEDIRECTORIES = 0x1000
CSSLOT_ALTERNATE_CODEDIRECTORY_MAX = 5
CSSLOT_SIGNATURESLOT = 0x10000
CS_ADHOC = 0x2
CS_LINKER_SIGNED = 0x20000
CS_SUPPORTSCODELIMIT64 = 0x20300

# Special slots whose contents are embedded in the signature itself, by slot number.
EMBEDDED_SPECIAL_SLOTS = {
    CSSLOT_REQUIREMENTS: "requirements",
    CSSLOT_ENTITLEMENTS: "entitlements",
    CSSLOT_DER_ENTITLEMENTS: "DER entitlements",
}

# hashType: (name, hashlib constructor name, hashSize)
HASH_TYPES = {
    1: ("SHA-1", "sha1", 20),
    2: ("SHA-256", "sha256", 32),
    3: ("SHA-256 truncated", "sha256", 20),
    4: ("SHA-384", "sha384", 48),
}

CODE_DIRECTORY_FIXED = 44  # through spare2; every CodeDirectory version has these
CODE_DIRECTORY_WITH_LIMIT64 = 64  # through codeLimit64
MAX_PAGE_SHIFT = 31
MAX_FAT_ALIGN = 31
MAX_FILE_BYTES = 1 << 30


class Malformed(Exception):
    """The file's structure does not hold together; the message says where."""


class TooLarge(Exception):
    """The file is larger than MAX_FILE_BYTES."""


def read(fmt, buf, offset, what):
    """Unpacks fmt at offset, or raises Malformed naming `what` if it does not fit in buf."""
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(buf):
        raise Malformed(f"{what} (bytes {offset}..{offset + size}) lies beyond the end "
                        f"({len(buf)} bytes)")
    return struct.unpack_from(fmt, buf, offset)


def c_string(buf, start, end):
    """The NUL-terminated text in buf[start:end] (the whole range if it has no NUL)."""
    raw = bytes(buf[start:end])
    nul = raw.find(b"\0")
    return (raw if nul < 0 else raw[:nul]).decode("utf-8", "backslashreplace")


def arch_name(cputype, cpusubtype):
    sub = cpusubtype & ~CPU_SUBTYPE_MASK
    if cputype == CPU_TYPE_X86_64:
        return "x86_64h" if sub == 8 else "x86_64"
    if cputype == CPU_TYPE_ARM64:
        return "arm64e" if sub == 2 else "arm64"
    names = {
        CPU_TYPE_X86: "i386",
        CPU_TYPE_ARM: "arm",
        CPU_TYPE_ARM64_32: "arm64_32",
        CPU_TYPE_POWERPC: "ppc",
        CPU_TYPE_POWERPC64: "ppc64",
    }
    if cputype in names:
        return names[cputype]
    return f"cputype 0x{cputype:x} subtype 0x{cpusubtype:x}"


KNOWN_ARCHS = ("x86_64", "x86_64h", "arm64", "arm64e", "i386", "arm", "arm64_32", "ppc", "ppc64")


def format_version(packed):
    """xxxx.yy.zz nibbles, as Mach-O stores versions, to "12.0" or "12.0.1"."""
    major, minor, patch = packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF
    return f"{major}.{minor}.{patch}" if patch else f"{major}.{minor}"


def parse_version(text):
    """ "12", "12.0" or "12.0.1" to the packed form; None if it is not a version."""
    parts = text.split(".")
    if not 1 <= len(parts) <= 3 or not all(p.isdigit() and p.isascii() for p in parts):
        return None
    numbers = [int(p) for p in parts] + [0] * (3 - len(parts))
    if numbers[0] > 0xFFFF or numbers[1] > 0xFF or numbers[2] > 0xFF:
        return None
    return (numbers[0] << 16) | (numbers[1] << 8) | numbers[2]


def describe_non_macho(data):
    if data[:4] == b"\x7fELF":
        return "ELF"
    if data[:2] == b"#!":
        return "a script"
    return "unknown format"


class Slice:
    """One architecture's Mach-O image: a view of the whole file or of one universal member."""

    def __init__(self, view, cputype=None, cpusubtype=None, offset=0):
        self.view = view
        self.offset = offset  # where the slice starts in the file
        self.bits, self.endian = THIN_MAGICS[bytes(view[:4])]
        self.cputype, self.cpusubtype = read(self.endian + "II", view, 4, "Mach-O header")
        self.fat_cputype = cputype
        self.fat_cpusubtype = cpusubtype
        self.name = arch_name(self.cputype, self.cpusubtype)


def split_slices(data):
    """The Mach-O images in data, one for a thin file, one per member for a universal file.

    Returns (universal, slices) or None when data does not start like a Mach-O file.
    Raises Malformed when it does but its universal header does not hold together.
    """
    view = memoryview(data)
    if bytes(view[:4]) in THIN_MAGICS:
        read("<7I", view, 0, "Mach-O header")
        return False, [Slice(view)]
    if len(data) < 8:
        return None
    magic, count = struct.unpack_from(">II", data, 0)
    if magic not in (FAT_MAGIC, FAT_MAGIC_64):
        return None
    entry_format = ">IIIII" if magic == FAT_MAGIC else ">IIQQII"
    entry_size = struct.calcsize(entry_format)
    if count == 0:
        raise Malformed("universal header lists no architectures")
    if 8 + count * entry_size > len(data):
        raise Malformed(f"universal header lists {count} architectures, more than the file holds")
    slices = []
    claimed = [(0, 8 + count * entry_size, "the universal header")]
    for index in range(count):
        cputype, cpusubtype, offset, size, align = struct.unpack_from(
            entry_format, data, 8 + index * entry_size)[:5]
        label = f"member {index} ({arch_name(cputype, cpusubtype)})"
        if offset + size > len(data):
            raise Malformed(f"{label} (bytes {offset}..{offset + size}) lies beyond the end "
                            f"of the file ({len(data)} bytes)")
        if align > MAX_FAT_ALIGN or offset % (1 << align):
            raise Malformed(f"{label} at offset {offset} is not aligned to 2^{align}")
        member = view[offset:offset + size]
        if bytes(member[:4]) not in THIN_MAGICS:
            raise Malformed(f"{label} at offset {offset} is not a Mach-O image")
        claimed.append((offset, offset + size, label))
        slices.append(Slice(member, cputype, cpusubtype, offset))
    claimed.sort()
    for (_start, end, first), (start, _end, second) in zip(claimed, claimed[1:]):
        if start < end:
            raise Malformed(f"{second} overlaps {first}")
    return True, slices


class LoadCommands:
    """What the checks need from one 64-bit slice's load commands."""

    def __init__(self, image):
        view = image.view
        e = image.endian
        (_magic, _cpu, _sub, self.filetype, ncmds, sizeofcmds, _flags,
         _reserved) = read(e + "8I", view, 0, "Mach-O header")
        header_size = 32
        if header_size + sizeofcmds > len(view):
            raise Malformed(f"load commands ({sizeofcmds} bytes) run past the end of the slice")
        if ncmds * 8 > sizeofcmds:
            raise Malformed(f"{ncmds} load commands cannot fit in {sizeofcmds} bytes")
        self.build_versions = []  # (platform, minos)
        self.macos_version_min = []  # minos
        self.other_platforms = []  # names of the non-macOS systems named by version-min commands
        self.dylibs = []  # (command name, path)
        self.signatures = []  # (dataoff, datasize)
        self.segments = {}  # name: (fileoff, filesize)
        self.sections = {}  # (segment, section): (offset, size)
        end = header_size + sizeofcmds
        offset = header_size
        for index in range(ncmds):
            cmd, cmdsize = read(e + "II", view, offset, f"load command {index}")
            if cmdsize < 8 or offset + cmdsize > end:
                raise Malformed(f"load command {index} (0x{cmd:x}) has size {cmdsize}, "
                                f"outside the {sizeofcmds} bytes of load commands")
            if cmdsize % 8:
                raise Malformed(f"load command {index} (0x{cmd:x}) has size {cmdsize}, "
                                "not a multiple of 8")
            body = view[offset:offset + cmdsize]
            self._take(cmd, body, e, index)
            offset += cmdsize

    def _take(self, cmd, body, e, index):
        what = f"load command {index}"
        if cmd == LC_BUILD_VERSION:
            _c, _s, platform, minos = read(e + "4I", body, 0, what)
            self.build_versions.append((platform, minos))
        elif cmd == LC_VERSION_MIN_MACOSX:
            self.macos_version_min.append(read(e + "3I", body, 0, what)[2])
        elif cmd in OTHER_VERSION_MIN:
            self.other_platforms.append(OTHER_VERSION_MIN[cmd])
        elif cmd in DYLIB_COMMANDS:
            name_offset = read(e + "3I", body, 0, what)[2]
            if not 24 <= name_offset < len(body):
                raise Malformed(f"{what} ({DYLIB_COMMANDS[cmd]}) names its library at offset "
                                f"{name_offset}, outside the command")
            self.dylibs.append((DYLIB_COMMANDS[cmd], c_string(body, name_offset, len(body))))
        elif cmd == LC_CODE_SIGNATURE:
            _c, _s, dataoff, datasize = read(e + "4I", body, 0, what)
            self.signatures.append((dataoff, datasize))
        elif cmd == LC_SEGMENT_64:
            fields = read(e + "II16sQQQQiiII", body, 0, what)
            segname = c_string(fields[2], 0, 16)
            fileoff, filesize, nsects = fields[5], fields[6], fields[9]
            self.segments.setdefault(segname, (fileoff, filesize))
            if 72 + nsects * 80 > len(body):
                raise Malformed(f"{what} (segment {segname}) lists {nsects} sections, "
                                "more than the command holds")
            for n in range(nsects):
                sect = read(e + "16s16sQQI", body, 72 + n * 80, what)
                key = (c_string(sect[1], 0, 16), c_string(sect[0], 0, 16))
                self.sections.setdefault(key, (sect[4], sect[3]))


def hash_name(hash_type):
    return HASH_TYPES[hash_type][0] if hash_type in HASH_TYPES else f"hash type {hash_type}"


def digest(hash_type, chunk):
    _name, algorithm, size = HASH_TYPES[hash_type]
    return hashlib.new(algorithm, chunk).digest()[:size]


def page_list(pages):
    shown = ", ".join(str(p) for p in pages[:5])
    return shown + (f" and {len(pages) - 5} more" if len(pages) > 5 else "")


def check_signature(image, commands):
    """Checks image's embedded signature against its bytes.

    Returns (problems, description); description says what kind of signature it is.
    """
    view = image.view
    dataoff, datasize = commands.signatures[0]
    sig_end = dataoff + datasize
    if sig_end > len(view):
        return [f"code signature (bytes {dataoff}..{sig_end}) runs past the end of the "
                f"slice ({len(view)} bytes)"], ""
    if datasize < 12:
        return [f"code signature at byte {dataoff} is only {datasize} bytes"], ""
    problems = []
    linkedit = commands.segments.get("__LINKEDIT")
    if linkedit is None:
        problems.append("no __LINKEDIT segment holds the code signature")
    elif linkedit[0] + linkedit[1] < sig_end:
        problems.append(f"__LINKEDIT ends at byte {linkedit[0] + linkedit[1]}, before the end "
                        f"of the code signature at byte {sig_end}")

    sig = view[dataoff:sig_end]
    magic, length, count = read(">III", sig, 0, "signature header")
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return problems + [f"code signature at byte {dataoff} has magic 0x{magic:08x}, not an "
                           "embedded signature (0xfade0cc0)"], ""
    if not 12 <= length <= datasize:
        return problems + [f"signature claims {length} bytes but LC_CODE_SIGNATURE gives it "
                           f"{datasize}"], ""
    sig = sig[:length]
    if 12 + count * 8 > length:
        return problems + [f"signature lists {count} blobs, more than its {length} bytes hold"], ""
    blobs = {}
    for index in range(count):
        slot, offset = read(">II", sig, 12 + index * 8, "signature index")
        if offset < 12 + count * 8 or offset + 8 > length:
            return problems + [f"signature blob for slot 0x{slot:x} at offset {offset} lies "
                               "outside the signature"], ""
        blob_magic, blob_length = read(">II", sig, offset, "signature blob")
        if blob_length < 8 or offset + blob_length > length:
            return problems + [f"signature blob for slot 0x{slot:x} ({blob_length} bytes at "
                               f"offset {offset}) runs past the end of the signature"], ""
        if slot in blobs:
            return problems + [f"signature holds two blobs for slot 0x{slot:x}"], ""
        blobs[slot] = (blob_magic, sig[offset:offset + blob_length])

    directory_slots = [CSSLOT_CODEDIRECTORY] + [
        CSSLOT_ALTERNATE_CODEDIRECTORIES + n for n in range(CSSLOT_ALTERNATE_CODEDIRECTORY_MAX)]
    directories = [(slot, blobs[slot]) for slot in directory_slots if slot in blobs]
    if CSSLOT_CODEDIRECTORY not in blobs:
        return problems + ["signature has no CodeDirectory in slot 0"], ""
    flags = 0
    for slot, (blob_magic, blob) in directories:
        if blob_magic != CSMAGIC_CODEDIRECTORY:
            problems.append(f"signature slot 0x{slot:x} holds magic 0x{blob_magic:08x}, "
                            "not a CodeDirectory")
            continue
        cd_problems, cd_flags = check_code_directory(view, dataoff, blob, blobs, commands)
        problems += cd_problems
        if slot == CSSLOT_CODEDIRECTORY:
            flags = cd_flags

    kinds = []
    if flags & CS_ADHOC:
        kinds.append("ad hoc")
    if flags & CS_LINKER_SIGNED:
        kinds.append("linker-signed")
    cms = blobs.get(CSSLOT_SIGNATURESLOT)
    if cms is not None and len(cms[1]) > 8:
        kinds.append("CMS signature present, not verified")
    return problems, f" ({', '.join(kinds)})" if kinds else ""


def check_code_directory(view, dataoff, cd, blobs, commands):
    """Checks one CodeDirectory blob against the slice. Returns (problems, flags)."""
    (_magic, _length, version, flags, hash_offset, ident_offset, n_special, n_code,
     code_limit, hash_size, hash_type, _platform, page_shift, _spare2) = read(
        ">9IBBBBI", cd, 0, "CodeDirectory header")
    label = f"{hash_name(hash_type)} CodeDirectory"
    if hash_type not in HASH_TYPES:
        return [f"CodeDirectory uses unknown hash type {hash_type}"], flags
    if hash_size != HASH_TYPES[hash_type][2]:
        return [f"{label} gives hashSize {hash_size}, not {HASH_TYPES[hash_type][2]}"], flags
    if version >= CS_SUPPORTSCODELIMIT64 and len(cd) >= CODE_DIRECTORY_WITH_LIMIT64:
        code_limit_64 = read(">Q", cd, 56, "CodeDirectory codeLimit64")[0]
        if code_limit_64:
            code_limit = code_limit_64
    if page_shift > MAX_PAGE_SHIFT:
        return [f"{label} gives page size 2^{page_shift}"], flags
    if hash_offset < CODE_DIRECTORY_FIXED + n_special * hash_size:
        return [f"{label} puts {n_special} special slots before offset {hash_offset}, "
                "inside its own header"], flags
    if hash_offset + n_code * hash_size > len(cd):
        return [f"{label} lists {n_code} code slots, more than its {len(cd)} bytes hold"], flags
    if ident_offset >= len(cd):
        return [f"{label} puts its identifier outside itself"], flags

    problems = []
    if code_limit != dataoff:
        problems.append(f"{label} covers bytes 0..{code_limit}, but the signature starts at "
                        f"byte {dataoff}")
    if code_limit > len(view):
        return problems + [f"{label} covers bytes 0..{code_limit}, beyond the end of the slice "
                           f"({len(view)} bytes)"], flags
    page_size = 1 << page_shift if page_shift else max(code_limit, 1)
    expected_slots = -(-code_limit // page_size)
    if n_code != expected_slots:
        return problems + [f"{label} has {n_code} code slots, but {code_limit} bytes in pages "
                           f"of {page_size} need {expected_slots}"], flags

    stale = []
    for page in range(n_code):
        start = page * page_size
        stored = bytes(cd[hash_offset + page * hash_size:hash_offset + (page + 1) * hash_size])
        if digest(hash_type, view[start:min(start + page_size, code_limit)]) != stored:
            stale.append(page)
    if stale:
        first = stale[0] * page_size
        where = f"bytes {first}..{min(first + page_size, code_limit)}"
        if len(stale) == 1:
            problems.append(f"stale signature: page {stale[0]} ({where}) no longer matches its "
                            f"hash in the {label}")
        else:
            problems.append(f"stale signature: pages {page_list(stale)} of {n_code} no longer "
                            f"match their hashes in the {label} (page {stale[0]} is {where})")

    def special_slot(number):
        if number > n_special:
            return None
        at = hash_offset - number * hash_size
        return bytes(cd[at:at + hash_size])

    for number, what in EMBEDDED_SPECIAL_SLOTS.items():
        stored = special_slot(number)
        blob = blobs.get(number)
        bound = stored is not None and any(stored)
        if blob is None:
            if bound:
                problems.append(f"{label} records a hash of {what}, but the signature holds "
                                "no such blob")
        elif not bound:
            problems.append(f"the signature holds {what} that the {label} does not record")
        elif digest(hash_type, blob[1]) != stored:
            problems.append(f"the {what} blob does not match its hash in the {label}")
    stored = special_slot(CSSLOT_INFOSLOT)
    plist = commands.sections.get(("__TEXT", "__info_plist"))
    if stored is not None and any(stored) and plist is not None:
        offset, size = plist
        if offset + size > len(view):
            problems.append("the embedded Info.plist lies beyond the end of the slice")
        elif digest(hash_type, view[offset:offset + size]) != stored:
            problems.append(f"the embedded Info.plist does not match its hash in the {label}")
    return problems, flags


def check_slice(image, min_version, system_libraries=False):
    """Checks one slice. Returns (problems, facts), facts a dict for the summary line."""
    if image.bits != 64 or image.endian != "<":
        return [f"a {image.bits}-bit {'big' if image.endian == '>' else 'little'}-endian "
                "image, not a 64-bit little-endian one"], {}
    problems = []
    if image.fat_cputype is not None and image.fat_cputype != image.cputype:
        problems.append(f"the universal header calls it "
                        f"{arch_name(image.fat_cputype, image.fat_cpusubtype)}")
    commands = LoadCommands(image)
    if commands.filetype != MH_EXECUTE:
        problems.append("is " + MH_FILETYPES.get(commands.filetype,
                                                  f"of file type {commands.filetype}")
                        + ", not an executable")

    facts = {}
    macos = [minos for platform, minos in commands.build_versions if platform == PLATFORM_MACOS]
    macos += commands.macos_version_min
    if macos:
        facts["minos"] = minos = max(macos)
        if minos > min_version:
            problems.append(f"built for macOS {format_version(minos)} and later, newer than "
                            f"{format_version(min_version)}")
    else:
        others = [PLATFORMS.get(p, f"platform {p}") for p, _m in commands.build_versions]
        others += commands.other_platforms
        if others:
            problems.append(f"built for {', '.join(others)}, not macOS")
        else:
            problems.append("has neither LC_BUILD_VERSION nor LC_VERSION_MIN_MACOSX")

    libraries = []
    for command, path in commands.dylibs:
        if path in ALLOWED_LIBRARIES:
            name = ALLOWED_LIBRARIES[path]
        elif system_libraries and path.startswith(SYSTEM_LIBRARY_FOLDERS) and ".." not in path:
            name = "other system libraries"
        else:
            problems.append(f"loads {path} ({command})")
            continue
        if name not in libraries:
            libraries.append(name)
    if LIBSYSTEM not in [path for _c, path in commands.dylibs]:
        problems.append(f"does not load {LIBSYSTEM}")
    facts["libraries"] = libraries

    if len(commands.signatures) > 1:
        problems.append(f"has {len(commands.signatures)} LC_CODE_SIGNATURE commands")
    elif not commands.signatures:
        if image.cputype == CPU_TYPE_ARM64:
            problems.append("has no code signature (LC_CODE_SIGNATURE); arm64 macOS runs "
                            "only signed code")
        facts["signature"] = "unsigned"
    else:
        sig_problems, kind = check_signature(image, commands)
        problems += sig_problems
        facts["signature"] = "signature valid" + kind
    return problems, facts


def slices_of(data):
    """Returns ((universal, slices), None), or (None, problem) for a file that is no Mach-O
    file or a damaged one."""
    try:
        split = split_slices(data)
    except Malformed as error:
        return None, f"damaged Mach-O file: {error}"
    if split is None:
        return None, f"not a Mach-O file ({describe_non_macho(data)})"
    return split, None


def check_file(data, archs, min_version, system_libraries=False):
    """Checks one shipped program's bytes. Returns (problems, summary)."""
    split, problem = slices_of(data)
    if problem:
        return [problem], ""
    universal, slices = split

    problems = []
    names = [image.name for image in slices]
    for name in sorted(set(names)):
        if names.count(name) > 1:
            problems.append(f"holds {names.count(name)} {name} slices")
    for name in names:
        if name not in archs:
            problems.append(f"holds an unexpected {name} slice")
    for name in archs:
        if name not in names:
            problems.append(f"has no {name} slice")

    all_facts = []
    for image in slices:
        try:
            slice_problems, facts = check_slice(image, min_version, system_libraries)
        except Malformed as error:
            slice_problems, facts = [f"damaged Mach-O image: {error}"], {}
        problems += [f"{image.name}: {p}" for p in slice_problems]
        all_facts.append((image.name, facts))
    if problems:
        return problems, ""

    minimums = {format_version(f["minos"]) for _n, f in all_facts}
    if len(minimums) == 1:
        minos_text = f"macOS ≥ {minimums.pop()}"
    else:
        minos_text = "macOS ≥ " + ", ".join(
            f"{format_version(f['minos'])} ({n})" for n, f in all_facts)
    libraries = []
    for _n, facts in all_facts:
        libraries += [lib for lib in facts["libraries"] if lib not in libraries]
    signatures = ", ".join(f"{n} {f['signature']}" for n, f in all_facts)
    kind = "universal" if universal else "thin"
    summary = (f"{' '.join(names)} ({kind}); {minos_text}; {', '.join(libraries)}; "
               f"{signatures}")
    return [], summary


def check_is_macho(data):
    """Checks that data is a Mach-O file of any kind. Returns (problems, summary)."""
    split, problem = slices_of(data)
    if problem:
        return [problem], ""
    universal, slices = split
    kind = "universal" if universal else "thin"
    return [], f"Mach-O, {' '.join(image.name for image in slices)} ({kind})"


def check_slices_hold(data, text):
    """Checks that every slice of data, a Mach-O file, holds the bytes text wholly within it:
    text lying across the end of a slice, or outside every slice (the universal header, the
    padding between slices), does not count. Returns the problems, one per slice without it."""
    split, problem = slices_of(data)
    if problem:
        return [problem]
    _universal, slices = split
    shown = text.decode("utf-8", "backslashreplace")
    # split_slices has checked that each slice lies within data; find is bounded by the slice.
    return [f'{image.name}: "{shown}" is nowhere in the bytes of this slice'
            for image in slices
            if data.find(text, image.offset, image.offset + len(image.view)) < 0]


def read_file(path):
    """The bytes of path; raises TooLarge beyond MAX_FILE_BYTES, reading no more than that."""
    with open(path, "rb") as f:
        data = f.read(MAX_FILE_BYTES + 1)
    if len(data) > MAX_FILE_BYTES:
        raise TooLarge(f"larger than {MAX_FILE_BYTES} bytes, beyond any program we ship")
    return data


def main(argv):
    parser = argparse.ArgumentParser(
        description="Check the Mach-O programs we ship for macOS.",
        epilog="Exit status: 0 all passed, 1 a problem, 2 usage error.")
    parser.add_argument("--is-macho", action="store_true",
                        help="only check that each FILE is a Mach-O file of any kind")
    parser.add_argument("--arch", action="append", choices=KNOWN_ARCHS,
                        help="an architecture every FILE must hold (repeat for each)")
    parser.add_argument("--min-macos", metavar="VERSION",
                        help="the oldest macOS each FILE must run on, e.g. 12.0")
    parser.add_argument("--system-libraries", action="store_true",
                        help="let each FILE load any library under /usr/lib/ or /System/Library/")
    parser.add_argument("--every-slice-holds", metavar="TEXT",
                        help="text that every architecture's slice of each FILE must hold")
    parser.add_argument("files", nargs="+", metavar="FILE")
    args = parser.parse_args(argv)

    if args.is_macho:
        if args.arch or args.min_macos or args.system_libraries:
            parser.error("--is-macho takes no --arch, --min-macos or --system-libraries")
    else:
        if not args.arch:
            parser.error("give the architectures with --arch (or use --is-macho)")
        if args.min_macos is None:
            parser.error("give --min-macos")
        min_version = parse_version(args.min_macos)
        if min_version is None:
            parser.error(f"--min-macos {args.min_macos!r} is not a version such as 12.0")
        archs = list(dict.fromkeys(args.arch))
    if args.every_slice_holds is not None and not args.every_slice_holds:
        parser.error("--every-slice-holds needs a text")

    failed = False
    for path in args.files:
        try:
            data = read_file(path)
        except OSError as error:
            print(f"problem {path}: cannot read: {error.strerror or error}")
            failed = True
            continue
        except TooLarge as error:
            print(f"problem {path}: {error}")
            failed = True
            continue
        try:
            if args.is_macho:
                problems, summary = check_is_macho(data)
            else:
                problems, summary = check_file(data, archs, min_version, args.system_libraries)
            if not problems and args.every_slice_holds:
                problems = check_slices_hold(data, os.fsencode(args.every_slice_holds))
                summary += f'; "{args.every_slice_holds}" in every slice'
        except Exception as error:  # a checker fault must fail the file, not pass it
            problems = [f"checker failed on this file: {type(error).__name__}: {error}"]
        for problem in problems:
            print(f"problem {path}: {problem}")
        if problems:
            failed = True
        else:
            print(f"ok {path}: {summary}")
    return 1 if failed else 0


if __name__ == "__main__":
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
    sys.exit(main(sys.argv[1:]))
