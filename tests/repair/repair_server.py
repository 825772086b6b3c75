"""The download server of the online repair tests.

GET /tessaly/repair/repair.dat  the XML of --config, scrambled with the
                                configuration key (404 without --config)
GET /repair.exe                 the bytes of --program
GET /empty.exe                  an empty answer
GET /page.exe                   an HTML page instead of a program
Every request path (with its query) is appended to --log.
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

KEY = b"7d91fa0e6b2c84d5a09e3f17c6b248ea"


def scramble(data):
    return bytes(b ^ KEY[i % len(KEY)] for i, b in enumerate(data))


class RepairServer(testserver.Handler):
    def do_GET(self):
        if self.handle_shutdown():
            return
        args = self.server.args
        if args.log:
            with open(args.log, "a") as f:
                f.write(self.path + "\n")
        path = self.path.split("?", 1)[0]
        body = None
        if path == "/tessaly/repair/repair.dat" and args.config:
            with open(args.config, "rb") as f:
                body = scramble(f.read())
        elif path == "/repair.exe" and args.program:
            with open(args.program, "rb") as f:
                body = f.read()
        elif path == "/empty.exe":
            body = b""
        elif path == "/page.exe":
            body = b"<html><body>moved</body></html>"
        if body is None:
            self.reply(404)
            return
        self.reply(200, body, "application/octet-stream")


if __name__ == "__main__":
    testserver.serve(RepairServer, [("--config", {}), ("--program", {}), ("--log", {})])
