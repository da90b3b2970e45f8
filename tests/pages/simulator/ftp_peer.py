"""A real FTP server for the tests and for scripts/run.sh: pyftpdlib on
127.0.0.1 at a free port.

usage: ftp_peer.py ROOT PASSWORD LOG [BYTES_PER_SECOND]

Serves ROOT to user "root" with PASSWORD (read-only), prints "port N" once it
listens, appends one line per event to LOG ("connect", "login root",
"login-failed root", "sent <path below ROOT>") and exits when its standard
input closes, so it never outlives the test (or run.sh) that started it.
"""
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, password, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
rate = int(sys.argv[4]) if len(sys.argv) > 4 else 0
logging.basicConfig(level=logging.CRITICAL)


def note(line):
    with open(log_path, "a") as log:
        log.write(line + "\n")


class Handler(FTPHandler):
    def on_connect(self):
        note("connect")

    def on_login(self, username):
        note("login " + username)

    def on_login_failed(self, username, password):
        note("login-failed " + username)  # never the password

    def on_file_sent(self, file):
        note("sent " + os.path.relpath(file, root))


authorizer = DummyAuthorizer()
authorizer.add_user("root", password, root, perm="elr")
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0.05  # the default 3 s pause after a wrong password
if rate:
    dtp = ThrottledDTPHandler
    dtp.write_limit = rate  # what the server sends
    Handler.dtp_handler = dtp
server = FTPServer(("127.0.0.1", 0), Handler)
print("port", server.address[1], flush=True)


def watch_stdin():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=watch_stdin, daemon=True).start()
server.serve_forever(timeout=0.1)
