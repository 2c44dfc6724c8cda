#!/usr/bin/python3
"""A file server on 127.0.0.1 for the end-to-end tests, standard library only.

    loopback_server.py DIR [--rate BYTES_PER_SECOND]

Serves the files of DIR (GET and HEAD, Content-Length, Content-Type from the name), each
connection on a thread of its own, optionally sending bodies no faster than the rate given.
Below the path /nolength/ the same files are sent without a length: the body ends when the
connection closes, as servers that stream a file send it. Below /cut/ every answer names the
whole length but the connection is cut halfway through the body, whatever range was asked for. Binds a free port and prints
"PORT <n>" on standard output once it listens.
"""
import argparse
import mimetypes
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

mimetypes.add_type("video/mp4", ".mp4")
mimetypes.add_type("video/webm", ".webm")
mimetypes.add_type("application/vnd.apple.mpegurl", ".m3u8")
mimetypes.add_type("application/dash+xml", ".mpd")

NO_LENGTH = "nolength/"
CUT = "cut/"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send_file(self, with_body):
        name = self.path.split("?", 1)[0].lstrip("/")
        no_length = name.startswith(NO_LENGTH)
        if no_length:
            name = name[len(NO_LENGTH):]
        cut = name.startswith(CUT)
        if cut:
            name = name[len(CUT):]
        full = os.path.realpath(os.path.join(self.server.root, name))
        if not full.startswith(self.server.root + os.sep) or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(full, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", mimetypes.guess_type(full)[0] or "application/octet-stream")
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not with_body:
            return
        if cut:
            self.close_connection = True
            body = body[:len(body) // 2]
        rate = self.server.rate
        slice_size = max(1, rate // 20) if rate else len(body) or 1
        try:
            for start in range(0, len(body), slice_size):
                self.wfile.write(body[start:start + slice_size])
                self.wfile.flush()
                if rate:
                    time.sleep(slice_size / rate)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client went away, as yt-dlp does after looking at the headers

    def do_GET(self):
        self.send_file(True)

    def do_HEAD(self):
        self.send_file(False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--rate", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = os.path.realpath(args.dir)
    server.rate = args.rate
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
