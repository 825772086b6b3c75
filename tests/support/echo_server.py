"""A small server for the test support's own test: GET /hello answers 'hello'."""
import os
import sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testserver


class Echo(testserver.Handler):
    def do_GET(self):
        if self.handle_shutdown():
            return
        self.reply(200, b"hello")


if __name__ == "__main__":
    testserver.serve(Echo)
