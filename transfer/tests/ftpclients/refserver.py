#!/usr/bin/python3
"""A standard FTP server (pyftpdlib) for trying our FTP client against: anonymous login with
any password into one folder, binary by default (our client sends no TYPE), and switches
that make it refuse ALLO, STOR or the login, or close the data connection mid-file.

usage: refserver.py --root DIR [--host 127.0.0.1] [--port 2121] [--passive-ports 49201-49209]
                    [--refuse-allo] [--refuse-stor] [--refuse-login] [--close-data-after N]
                    [--data-timeout S] [--verbose]
Prints "refserver: listening on HOST:PORT" once it accepts connections; stops on SIGTERM.
"""
import argparse
import logging
import signal
import sys
import warnings

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def make_handler(args):
    class CutDTP(DTPHandler):
        timeout = args.data_timeout

        def handle_read(self):
            super().handle_read()
            if args.close_data_after is not None and self.tot_bytes_received > args.close_data_after:
                self._resp = ("426 Connection closed; transfer aborted.", logging.info)
                self.close()

        handle_read_event = handle_read

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if args.refuse_login:
                raise AuthenticationFailed("Login refused.")
            return super().validate_authentication(username, password, handler)

    class Handler(FTPHandler):
        dtp_handler = CutDTP
        banner = "refserver ready"
        passive_ports = args.passive_ports

        def __init__(self, *a, **kw):
            super().__init__(*a, **kw)
            self._current_type = "i"

        def ftp_ALLO(self, line):
            if args.refuse_allo:
                self.respond("452 Insufficient storage space.")
            else:
                super().ftp_ALLO(line)

        def ftp_STOR(self, file, mode="w"):
            if args.refuse_stor:
                self.respond("550 Not enough storage; refused.")
                return
            return super().ftp_STOR(file, mode)

    warnings.filterwarnings("ignore", "write permissions assigned to anonymous user")
    authorizer = Authorizer()
    authorizer.add_anonymous(args.root, perm="elwM")
    Handler.authorizer = authorizer
    return Handler


def port_range(text):
    if text == "any":
        return None
    low, _, high = text.partition("-")
    return list(range(int(low), int(high or low) + 1))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=2121)
    p.add_argument("--passive-ports", type=port_range, default=port_range("49201-49209"))
    p.add_argument("--refuse-allo", action="store_true")
    p.add_argument("--refuse-stor", action="store_true")
    p.add_argument("--refuse-login", action="store_true")
    p.add_argument("--close-data-after", type=int, metavar="BYTES")
    p.add_argument("--data-timeout", type=int, default=300)
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.WARNING, stream=sys.stderr)
    server = FTPServer((args.host, args.port), make_handler(args))
    def stop(*_):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, stop)
    print("refserver: listening on %s:%d" % (args.host, args.port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        server.close_all()


if __name__ == "__main__":
    main()
