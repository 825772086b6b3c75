"""Local HTTP server of the HTTP client tests.

Endpoints (GET, and HEAD where it makes sense):
  /data?size=N&seed=S   deterministic bytes; honours Range (206, 416) unless
                        &norange; &nolength omits Content-Length and closes the
                        connection after the body; &cut=K1,K2 closes the
                        connection when the body reaches one of those offsets;
                        &delay=ms waits before answering; &drip=ms pauses
                        between 64 KiB pieces; ETag "S-N" unless &noetag,
                        Last-Modified with &lastmod; an If-Range that names
                        neither makes the answer the whole file
  /hash?size=N&seed=S   SHA-256 (hex) of the same bytes
  /chain/N?code=C&to=T  N redirects with status C, then one to T
  /loop                 redirects to itself
  /noloc                302 without Location
  /status/C             answers C with body "status C"
  /headers              the request's headers as JSON
  /form (POST)          parses a multipart/form-data body; JSON
                        {"fields": [[name, hex(value)], ...]}, 400 when malformed
  /slow?delay=ms        answers "slow" after a pause
  /gzip                 gzip-encoded text when the client accepts it
  /log                  JSON list of the requests so far (&clear empties it)
  /tlsport              port of the https twin (with --tls; self-signed certificate)
"""
import gzip
import hashlib
import http.server
import json
import os
import random
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

PERIOD = 65521  # prime, so that an offset error shows in the bytes
PIECE = 1 << 20
_patterns = {}
_log = []
_lock = threading.Lock()
_tls_port = 0


def pattern(seed):
    with _lock:
        big = _patterns.get(seed)
        if big is None:
            block = random.Random(seed).randbytes(PERIOD)
            big = block * (PIECE // PERIOD + 2)
            _patterns[seed] = big
        return big


def data_slices(seed, start, end):
    big = memoryview(pattern(seed))
    pos = start
    while pos < end:
        n = min(PIECE, end - pos)
        off = pos % PERIOD
        yield big[off:off + n]
        pos += n


GZIP_TEXT = b"hello gzip world\n" * 200
LAST_MODIFIED = "Wed, 21 Oct 2015 07:28:00 GMT"


class Handler(testserver.Handler):
    def record(self, method):
        with _lock:
            _log.append({
                "method": method,
                "path": self.path,
                "range": self.headers.get("Range", ""),
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "port": self.client_address[1],
            })

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_GET(self):
        if self.handle_shutdown():
            return
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def dispatch(self, method):
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        path = url.path
        if path != "/log":
            self.record(method)
        try:
            if path == "/data":
                self.data(q)
            elif path == "/hash":
                h = hashlib.sha256()
                for piece in data_slices(q.get("seed", "s"), 0, int(q.get("size", "1000"))):
                    h.update(piece)
                self.reply(200, h.hexdigest().encode())
            elif path.startswith("/chain/"):
                n = int(path[len("/chain/"):])
                code = int(q.get("code", "302"))
                if n > 0:
                    target = "/chain/%d?%s" % (n - 1, url.query)
                    if q.get("abs"):
                        target = "http://127.0.0.1:%d%s" % (self.server.server_address[1], target)
                else:
                    target = q.get("to", "/data")
                self.reply(code, b"", headers=[("Location", target)])
            elif path == "/loop":
                self.reply(302, b"", headers=[("Location", "/loop")])
            elif path == "/noloc":
                self.reply(302, b"")
            elif path.startswith("/status/"):
                code = int(path[len("/status/"):])
                self.reply(code, b"status %d" % code)
            elif path == "/headers":
                self.reply(200, json.dumps({k.lower(): v for k, v in self.headers.items()}).encode(),
                           "application/json")
            elif path == "/form":
                self.form()
            elif path == "/slow":
                time.sleep(int(q.get("delay", "1000")) / 1000.0)
                self.reply(200, b"slow")
            elif path == "/gzip":
                if "gzip" in self.headers.get("Accept-Encoding", ""):
                    self.reply(200, gzip.compress(GZIP_TEXT), headers=[("Content-Encoding", "gzip")])
                else:
                    self.reply(200, GZIP_TEXT)
            elif path == "/log":
                with _lock:
                    body = json.dumps(_log).encode()
                    if "clear" in q:
                        _log.clear()
                self.reply(200, body, "application/json")
            elif path == "/tlsport":
                self.reply(200, str(_tls_port).encode())
            else:
                self.reply(404, b"not found")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def data(self, q):
        size = int(q.get("size", "1000"))
        seed = q.get("seed", "s")
        cuts = [int(c) for c in q.get("cut", "").split(",") if c]
        if q.get("delay"):
            time.sleep(int(q["delay"]) / 1000.0)
        drip = int(q.get("drip", "0")) / 1000.0
        start, end, status = 0, size, 200
        etag = None if "noetag" in q else '"%s-%d"' % (seed, size)
        lastmod = LAST_MODIFIED if "lastmod" in q else None
        rng = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if rng and if_range is not None and if_range not in (etag, lastmod):
            rng = None  # another version of the file: the whole of it
        if rng and "norange" not in q:
            m = re.match(r"bytes=(\d+)-(\d*)$", rng)
            if m:
                s = int(m.group(1))
                if s >= size:
                    self.reply(416, b"", headers=[("Content-Range", "bytes */%d" % size)])
                    return
                start, end, status = s, (min(int(m.group(2)) + 1, size) if m.group(2) else size), 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size))
        if "nolength" in q:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(end - start))
        if "norange" not in q:
            self.send_header("Accept-Ranges", "bytes")
        if etag:
            self.send_header("ETag", etag)
        if lastmod:
            self.send_header("Last-Modified", lastmod)
        self.end_headers()
        if self.command == "HEAD":
            return
        cut = next((c for c in cuts if start < c < end), None)
        stop = cut if cut is not None else end
        piece = 65536 if drip else PIECE
        pos = start
        big = memoryview(pattern(seed))
        while pos < stop:
            n = min(piece, stop - pos)
            off = pos % PERIOD
            self.wfile.write(big[off:off + n])
            pos += n
            if drip:
                self.wfile.flush()
                time.sleep(drip)
        self.wfile.flush()
        if cut is not None:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def form(self):
        ctype = self.headers.get("Content-Type", "")
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        m = re.match(r"multipart/form-data; boundary=(\S+)$", ctype)
        if not m:
            self.reply(400, b"not multipart")
            return
        delim = b"--" + m.group(1).encode()
        chunks = body.split(delim)
        if len(chunks) < 2 or chunks[0] != b"" or chunks[-1] != b"--\r\n":
            self.reply(400, b"bad framing")
            return
        fields = []
        for chunk in chunks[1:-1]:
            if not chunk.startswith(b"\r\n") or not chunk.endswith(b"\r\n"):
                self.reply(400, b"bad part")
                return
            head, sep, value = chunk[2:-2].partition(b"\r\n\r\n")
            nm = re.match(rb'Content-Disposition: form-data; name="([^"]*)"$', head)
            if not sep or not nm:
                self.reply(400, b"bad part header")
                return
            fields.append([nm.group(1).decode("utf-8"), value.hex()])
        self.reply(200, json.dumps({"fields": fields}).encode(), "application/json")


def start_tls_twin():
    global _tls_port
    _tls_port = testserver.start_tls_twin(Handler)


if __name__ == "__main__":
    if "--tls" in sys.argv:
        start_tls_twin()
    testserver.serve(Handler, extra_args=[("--tls", {"action": "store_true"})])
