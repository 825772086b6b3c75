"""Base of the tests' local HTTP servers.

serve(handler_class) parses --port-file, listens on 127.0.0.1 on a free port,
writes the port (with a newline) once listening, answers GET /__shutdown by
stopping, and stops by itself after --lifetime seconds (default 300).

start_tls_twin(handler_class) serves the same handler over https with a
self-signed certificate (which the client must refuse) and returns its port.
"""
import argparse
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle(self):
        try:
            super().handle()
        except OSError:
            pass  # the client dropped a transfer it no longer wants

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body=b"", content_type=None, headers=()):
        """Answers with a whole body; HEAD gets the headers only."""
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_paced(self, body, seconds, content_type=None, pieces=20):
        """Answers 200 with the body in `pieces` parts spread over `seconds`,
        so the client's progress shows in steps."""
        if seconds <= 0 or self.command == "HEAD":
            self.reply(200, body, content_type)
            return
        self.send_response(200)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        step = max(1, len(body) // pieces)
        for start in range(0, len(body), step):
            self.wfile.write(body[start:start + step])
            self.wfile.flush()
            time.sleep(seconds / pieces)

    def send_slowly(self, total=50 * 1024 * 1024):
        """Answers 200 with `total` zero bytes, 4 KiB every 50 ms: a download
        that is still under way when the test acts."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        chunk = b"\0" * 4096
        try:
            for _ in range(total // len(chunk)):
                self.wfile.write(chunk)
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass

    def handle_shutdown(self):
        if self.path != "/__shutdown":
            return False
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
        threading.Thread(target=self.server.shutdown, daemon=True).start()
        return True


def start_tls_twin(handler_class):
    folder = tempfile.mkdtemp(prefix="qbtls")
    try:
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_class)
    server.daemon_threads = True
    # The handshake runs in the request's thread, so a refused certificate
    # cannot stall the listener.
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    return server.server_address[1]


def serve(handler_class, extra_args=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    for name, kwargs in (extra_args or []):
        parser.add_argument(name, **kwargs)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_class)
    server.daemon_threads = True
    server.args = args
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(tmp, args.port_file)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
    return server
