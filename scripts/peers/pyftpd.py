#!/usr/bin/python3
# A private pyftpdlib server on 127.0.0.1 for the test suites: the peer that answers MLSD.
#
#   pyftpd.py PORT PASV_MIN PASV_MAX USER PASSWORD [HOME]
#
# Serves the whole disk ("/" is the server's root, so a server path is the local path), or
# only HOME as the server's root, to the one user, in the foreground; prints "ready" on standard output once it listens, and
# logs every command and reply on standard error.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port, pasv_min, pasv_max, user, password = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    home = sys.argv[6] if len(sys.argv) > 6 else "/"
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = range(pasv_min, pasv_max + 1)
    handler.permit_foreign_addresses = False
    logging.basicConfig(level=logging.DEBUG, stream=sys.stderr)
    server = FTPServer(("127.0.0.1", port), handler)
    server.max_cons = 64
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
