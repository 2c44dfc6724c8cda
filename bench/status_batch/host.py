#!/usr/bin/python3
"""A native-messaging host in Python with the standard library's json: the kind of helper
other downloaders ship. It answers "statusBatch" exactly as tavolin-host does, reading the same
job files, and gives every other action the unknown-action reply (the benchmark asks nothing
else). Field decoding follows tavolin-host's rules: exact member names first, then ASCII case
folding (plus KELVIN SIGN and LONG S); null leaves a field as it is; a value of the wrong kind
fails; invalid UTF-8 and unpaired surrogates become U+FFFD. So does the judgement of a "running"
job: alive, without a look at its lock, within 2 s of its status file's last write; past that,
alive while its lock is held; with the lock free, not; without a lock file, until the status
file is 600 s old.

Usage: HOME=... host.py <extension origin>   (one frame on stdin, one frame on stdout)
"""

import codecs
import fcntl
import json
import os
import re
import struct
import sys
import time

ALLOWED_ORIGINS = (
    "chrome-extension://dphkijnmjmgpoicdaaehpioldgnhgemb/",
    "chrome-extension://edjooojimjgmcaaakkiicpolilhhojke/",
    "chrome-extension://eidhgmjlfoomfllplabeegcpgiecogml/",
)
MAX_FRAME = 1048576
MAX_IDS = 250
VERSION = "2.0.1"
WORKER_SILENCE_NS = 600 * 10**9  # a "running" job without a lock file
START_GRACE_NS = 2 * 10**9  # any "running" job, its lock not looked at
UNKNOWN_ACTION = "未知操作。"
NOT_FOUND = "Download task was not found."
WORKER_GONE = "The download worker stopped responding."

JOB_ID = re.compile(r"[0-9a-f]{32}")
SURROGATE = re.compile("[\ud800-\udfff]")
FOLD = str.maketrans({**{chr(c): chr(c + 32) for c in range(65, 91)}, "\u212a": "k", "\u017f": "s"})
ESCAPES = str.maketrans({"<": "\\u003c", ">": "\\u003e", "&": "\\u0026",
                         "\u2028": "\\u2028", "\u2029": "\\u2029"})
encode_basestring = json.encoder.encode_basestring  # the C version when available


class Failure(Exception):
    pass


class Obj(list):
    """A JSON object as its members in order (duplicates kept)."""


def _refuse_constant(name):
    raise Failure("json: invalid value " + name)


def _lenient_utf8(error):
    # One U+FFFD per undecodable byte.
    return "\ufffd" * (error.end - error.start), error.end


codecs.register_error("tavolin-replace", _lenient_utf8)


def parse(data):
    try:
        return json.loads(data.decode("utf-8", "tavolin-replace"), object_pairs_hook=Obj,
                          parse_constant=_refuse_constant)
    except (ValueError, RecursionError) as e:
        raise Failure(str(e)) from None


# ------------------------------------------------------------------------------------------
# Field decoding. A kind is one of the functions below; a record type lists its fields with
# their kinds and defaults.

class Record:
    def __init__(self, fields):
        self.fields = fields  # name -> (kind, default)
        self.folded = {name.lower(): name for name in fields}
        self.defaults = {name: default for name, (kind, default) in fields.items()}


def text(value, old):
    if value is None:
        return old
    if type(value) is not str:
        raise Failure("not a string")
    return SURROGATE.sub("\ufffd", value) if SURROGATE.search(value) else value


def flag(value, old):
    if value is None:
        return old
    if type(value) is not bool:
        raise Failure("not a bool")
    return value


def int64(value, old):
    if value is None:
        return old
    if type(value) is not int or not -(2**63) <= value < 2**63:
        raise Failure("not an int64")
    return value


def float64(value, old):
    if value is None:
        return old
    if type(value) not in (int, float):
        raise Failure("not a number")
    try:
        value = float(value)
    except OverflowError:
        raise Failure("number out of range") from None
    if value != value or value in (float("inf"), float("-inf")):
        raise Failure("number out of range")
    return value


def texts(value, old):
    if value is None:
        return None
    if type(value) is not list:
        raise Failure("not a list")
    return [text(item, "") for item in value]


def records(fields):
    def kind(value, old):
        if value is None:
            return None
        if type(value) is not list:
            raise Failure("not a list")
        return [record(item, fields) for item in value]
    return kind


def record(value, kind):
    out = dict(kind.defaults)
    if value is None:
        return out
    if not isinstance(value, Obj):
        raise Failure("not an object")
    fields = kind.fields
    for member, item in value:
        # An exact name wins over a folded one.
        name = member if member in fields else kind.folded.get(member.translate(FOLD))
        if name is not None:
            out[name] = fields[name][0](item, out[name])
    return out


COOKIE = Record({"Domain": (text, ""), "Path": (text, ""), "Name": (text, ""), "Value": (text, ""),
          "HostOnly": (flag, False), "Secure": (flag, False), "ExpirationDate": (float64, 0.0)})
MESSAGE = Record({"Action": (text, ""), "ID": (text, ""), "IDs": (texts, None), "Directory": (text, ""),
           "AuthorFolder": (texts, None), "AuthorID": (text, ""), "URL": (text, ""),
           "Referer": (text, ""), "Kind": (text, ""), "Title": (text, ""),
           "VideoID": (text, ""), "UserAgent": (text, ""),
           "EdgeSiteCookies": (records(COOKIE), None), "Source": (text, ""),
           "Folder": (text, ""), "Filename": (text, ""), "TotalBytes": (int64, 0)})
STATUS = Record({"state": (text, ""), "message": (text, ""), "files": (texts, None),
          "filesExist": (flag, False), "totalBytes": (int64, 0), "downloadedBytes": (int64, 0),
          "progress": (float64, 0.0), "canCancel": (flag, False), "cancelling": (flag, False)})


# ------------------------------------------------------------------------------------------
# Writing, the way tavolin-host writes.

def string(value):
    return encode_basestring(value).translate(ESCAPES)


def number(value):
    """Shortest round-trip digits; plain notation from 1e-6 up to 1e21, else d.ddde±x."""
    if value == 0:
        return "-0" if str(value).startswith("-") else "0"
    sign = "-" if value < 0 else ""
    mantissa, _, exp = repr(abs(value)).partition("e")
    whole, _, fraction = mantissa.partition(".")
    raw = whole + fraction
    significant = raw.lstrip("0")
    # The first significant digit stands for 10**exponent.
    exponent = len(whole) + int(exp or 0) - (len(raw) - len(significant)) - 1
    digits = significant.rstrip("0")
    if abs(value) < 1e-6 or abs(value) >= 1e21:
        body = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return sign + body + "e" + ("-" if exponent < 0 else "+") + str(abs(exponent))
    if exponent >= len(digits) - 1:
        return sign + digits + "0" * (exponent - len(digits) + 1)
    if exponent >= 0:
        return sign + digits[:exponent + 1] + "." + digits[exponent + 1:]
    return sign + "0." + "0" * (-exponent - 1) + digits


def status_json(s):
    out = ['{"state":', string(s["state"])]
    if s["message"]:
        out += [',"message":', string(s["message"])]
    if s["files"]:
        out += [',"files":[', ",".join(string(f) for f in s["files"]), "]"]
    out.append(',"filesExist":true' if s["filesExist"] else ',"filesExist":false')
    if s["totalBytes"]:
        out += [',"totalBytes":', str(s["totalBytes"])]
    if s["downloadedBytes"]:
        out += [',"downloadedBytes":', str(s["downloadedBytes"])]
    if s["progress"]:
        out += [',"progress":', number(s["progress"])]
    if s["canCancel"]:
        out.append(',"canCancel":true')
    if s["cancelling"]:
        out.append(',"cancelling":true')
    out.append("}")
    return "".join(out)


def object_json(members):
    return "{" + ",".join(string(k) + ":" + v for k, v in sorted(members.items())) + "}"


# ------------------------------------------------------------------------------------------
# Job files.

def error_status(message):
    s = record(None, STATUS)
    s["state"], s["message"] = "error", message
    return s


def lock_state(path):
    """"held", "free", "missing" or "unknown": the lock of a job, tried without creating the
    file or waiting."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        return "missing"
    except OSError:
        return "unknown"
    try:
        if (os.fstat(fd).st_mode & 0o170000) != 0o100000:
            return "unknown"
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return "free"  # let go when fd closes
    except BlockingIOError:
        return "held"
    except OSError:
        return "unknown"
    finally:
        os.close(fd)


def worker_alive(lock_path, written_ns):
    age = time.time_ns() - written_ns
    if age <= START_GRACE_NS:
        return True  # a live worker rewrites its status twice a second: no look at the lock
    lock = lock_state(lock_path)
    if lock == "held":
        return True
    return lock != "free" and age <= WORKER_SILENCE_NS


def read_status(app, job_id):
    base = os.path.join(app, job_id)
    try:
        with open(base + ".status", "rb") as f:
            data, info = f.read(), os.fstat(f.fileno())
        s = record(parse(data), STATUS)
    except (OSError, Failure):
        return error_status(NOT_FOUND)

    if s["state"] == "done" and s["files"]:
        try:
            st = os.stat(s["files"][0].split("\0", 1)[0])
            s["filesExist"] = (st.st_mode & 0o170000) == 0o100000 and st.st_size > 0
        except (OSError, ValueError):
            s["filesExist"] = False

    if s["state"] == "running":
        if not worker_alive(base + ".lock", info.st_mtime_ns):
            return error_status(WORKER_GONE)
        try:
            os.stat(base + ".cancel")
            marker = True
        except OSError:
            marker = False
        s["cancelling"], s["canCancel"] = marker, not marker
    # The destination file is not read: no reply carries it.
    return s


def status_batch(app, request):
    ids = request["IDs"]
    count = len(ids) if ids is not None else 0
    if count > MAX_IDS:
        return {"error": string("Too many download IDs.")}
    statuses = {}
    for job_id in ids or ():
        if JOB_ID.fullmatch(job_id) and job_id not in statuses:
            statuses[job_id] = status_json(read_status(app, job_id))
    reply = {"statuses": object_json(statuses)}
    for name in ("telegramSave", "telegramBotSave", "telegramStableFolder", "telegramDirectSave"):
        reply[name] = "true"
    if count == 0:
        reply["version"] = string(VERSION)
    return reply


def main():
    home = os.environ.get("HOME", "")
    if not home or len(sys.argv) < 2 or sys.argv[1] not in ALLOWED_ORIGINS:
        return 1
    app = os.path.join(home, "Library", "Application Support", "TavolinVideoDownloader")

    stdin = sys.stdin.buffer
    header = stdin.read(4)
    if len(header) != 4:
        return 1
    (length,) = struct.unpack("=I", header)
    if length < 2 or length > MAX_FRAME:
        return 1
    body = stdin.read(length)
    if len(body) != length:
        return 1
    try:
        request = record(parse(body), MESSAGE)
    except Failure:
        return 1

    if request["Action"] == "statusBatch":
        reply = status_batch(app, request)
    else:
        reply = {"error": string(UNKNOWN_ACTION)}
    out = object_json(reply).encode("utf-8")
    if len(out) > MAX_FRAME:
        return 1
    sys.stdout.buffer.write(struct.pack("=I", len(out)) + out)
    sys.stdout.buffer.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
