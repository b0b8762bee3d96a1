#!/usr/bin/python3
"""Uploads files to an FTP server with standard clients (curl, lftp, Python's ftplib) and
checks what the server stored, by hash, in its receive folder as seen from here.

usage: ftpcases.py HOST PORT FOLDER [--clients curl,lftp,ftplib] [--cases a,b,...]
                   [--stall-wait S] [--timeout S]
Cases for every client: binary, crlf, empty, two (back to back on one connection).
Cases of ftplib only: utf8name, before-login, send-close, stall, second-control.
Not run by default: foreign-data (the data connection comes from --foreign-source, another
address of this machine: it must not be used), and cases for refserver.py's switches:
refuse-allo, refuse-stor, refuse-login, data-cut (server started with --close-data-after).
Ends with "N passed, N failed"; exit status 1 when a case failed.
"""
import argparse
import ftplib
import hashlib
import os
import secrets
import socket
import subprocess
import sys
import tempfile
import time

CLIENT_CASES = ["binary", "crlf", "empty", "two"]
FTPLIB_CASES = ["utf8name", "before-login", "send-close", "stall", "second-control"]
# foreign-data needs --foreign-source, a second address of this machine.
REFSERVER_CASES = ["foreign-data", "refuse-allo", "refuse-stor", "refuse-login", "data-cut"]
USER, PASSWORD = "anonymous", "guestuser@"


class Failed(Exception):
    pass


def payload(kind):
    if kind == "binary":
        return os.urandom(3 * 1024 * 1024 + 17)
    if kind == "crlf":
        return b"".join(b"line %d of a text file\r\n" % i for i in range(20000)) + b"\r\n\r"
    return b""


class Run:
    def __init__(self, args):
        self.a = args
        self.tag = secrets.token_hex(3)
        self.tmp = tempfile.mkdtemp(prefix="ftpcases-")
        self.passed = self.failed = 0

    def name(self, *parts):
        return "-".join(parts + (self.tag,)) + ".dat"

    def local(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def stored(self, name):
        return os.path.join(self.a.folder, name)

    def expect_stored(self, name, data):
        want = hashlib.sha256(data).hexdigest()
        deadline = time.monotonic() + 5
        got = None
        while time.monotonic() < deadline:
            try:
                with open(self.stored(name), "rb") as f:
                    got = hashlib.sha256(f.read()).hexdigest()
                if got == want:
                    return
            except OSError:
                pass
            time.sleep(0.1)
        raise Failed("%s: stored %s, sent %s" % (name, got or "nothing", want[:16]))

    def expect_absent(self, name):
        time.sleep(1)
        if os.path.exists(self.stored(name)):
            raise Failed("%s was stored" % name)

    def login(self):
        ftp = ftplib.FTP(encoding="utf-8")
        ftp.connect(self.a.host, self.a.port, timeout=self.a.timeout)
        ftp.login(USER, PASSWORD)
        return ftp

    def data_socket(self, ftp):
        # Data goes to the control connection's peer; only the port is taken from 227.
        _, port = ftplib.parse227(ftp.sendcmd("PASV"))
        return socket.create_connection((self.a.host, port), timeout=self.a.timeout)

    # Uploads of one or more files by each client.
    def upload(self, client, files):
        if client == "ftplib":
            ftp = self.login()
            for name, path in files:
                with open(path, "rb") as f:
                    ftp.storbinary("STOR " + name, f)
            ftp.quit()
        elif client == "curl":
            for name, path in files:
                os.replace(path, os.path.join(os.path.dirname(path), name))
            paths = [os.path.join(self.tmp, n) for n, _ in files]
            target = paths[0] if len(paths) == 1 else "{" + ",".join(paths) + "}"
            subprocess.run(["curl", "-sS", "--max-time", str(self.a.timeout), "--user", USER + ":" + PASSWORD,
                            "-T", target, "ftp://%s:%d/" % (self.a.host, self.a.port)], check=True)
        else:
            puts = "; ".join("put %s -o %s" % (p, n) for n, p in files)
            script = ("set cmd:fail-exit yes; set net:max-retries 1; set net:timeout %d; set ftp:ssl-allow no; "
                      "set ftp:passive-mode on; open -u %s,%s -p %d %s; %s; bye"
                      % (self.a.timeout, USER, PASSWORD, self.a.port, self.a.host, puts))
            subprocess.run(["lftp", "-c", script], check=True, timeout=self.a.timeout * 3)

    def client_case(self, client, case):
        kinds = ["binary", "crlf"] if case == "two" else [case]
        files, sent = [], []
        for i, kind in enumerate(kinds):
            name = self.name(client, case, str(i))
            data = payload(kind)
            files.append((name, self.local(name, data)))
            sent.append((name, data))
        self.upload(client, files)
        for name, data in sent:
            self.expect_stored(name, data)

    def case_utf8name(self):
        name = "Gr\u00fc\u00dfe aus M\u00fcnchen \u6771\u4eac-%s.txt" % self.tag
        data = b"named in UTF-8\r\n"
        ftp = self.login()
        ftp.storbinary("STOR " + name, self.bytes_file(data))
        ftp.quit()
        self.expect_stored(name, data)

    def bytes_file(self, data):
        import io
        return io.BytesIO(data)

    def case_before_login(self):
        name = self.name("ftplib", "before-login")
        ftp = ftplib.FTP()
        ftp.connect(self.a.host, self.a.port, timeout=self.a.timeout)
        try:
            reply = ftp.sendcmd("STOR " + name)
        except ftplib.error_perm as e:
            reply = str(e)
        if not reply.startswith("530"):
            raise Failed("STOR before login answered %r" % reply)
        ftp.close()
        self.expect_absent(name)

    def case_send_close(self):
        # STOR, the whole file and the close of the data connection at once, before the
        # server's 150: nothing of the tail may be lost.
        name, data = self.name("ftplib", "send-close"), os.urandom(4 * 1024 * 1024 + 3)
        ftp = self.login()
        conn = self.data_socket(ftp)
        ftp.putcmd("STOR " + name)
        conn.sendall(data)
        conn.close()
        first = ftp.getresp()
        final = ftp.voidresp() if first.startswith("1") else first
        if not final.startswith("2"):
            raise Failed("final reply %r" % final)
        ftp.quit()
        self.expect_stored(name, data)

    def case_stall(self):
        # Half a file, then silence: the server must fail the file, not report it complete.
        name, data = self.name("ftplib", "stall"), os.urandom(1024 * 1024)
        ftp = self.login()
        conn = self.data_socket(ftp)
        ftp.putcmd("STOR " + name)
        conn.sendall(data[: len(data) // 2])
        ftp.sock.settimeout(self.a.stall_wait)
        reply = None
        try:
            first = ftp.getresp()
            reply = ftp.getresp() if first.startswith("1") else first
        except (ftplib.error_temp, ftplib.error_perm) as e:
            reply = str(e)
        except (EOFError, ConnectionError):
            reply = "closed"
        except socket.timeout:
            raise Failed("no answer within %d s of the stall" % self.a.stall_wait)
        finally:
            conn.close()
            ftp.close()
        if reply.startswith("2"):
            raise Failed("a half file was answered %r" % reply)
        print("  stall answered: %s" % reply)

    def second_session(self, label):
        """A second control connection tries a small upload; its outcome is reported, and a
        file it was told is stored must be right."""
        name, data = self.name("ftplib", "second", label), b"second control connection\r\n"
        try:
            ftp = ftplib.FTP(encoding="utf-8")
            ftp.connect(self.a.host, self.a.port, timeout=10)
            ftp.login(USER, PASSWORD)
            ftp.storbinary("STOR " + name, self.bytes_file(data))
            ftp.close()
        except socket.timeout:
            return "no answer"
        except (ftplib.Error, OSError, EOFError) as e:
            return "refused (%s)" % str(e).splitlines()[0][:60]
        self.expect_stored(name, data)
        return "served"

    def case_second_control(self):
        first, data = self.name("ftplib", "first"), os.urandom(2 * 1024 * 1024)
        ftp = self.login()
        print("  second connection before a data connection: %s" % self.second_session("before"))
        ftp.storbinary("STOR " + first, self.bytes_file(data))
        self.expect_stored(first, data)

        during = self.name("ftplib", "during")
        conn = self.data_socket(ftp)
        ftp.putcmd("STOR " + during)
        conn.sendall(data[: len(data) // 2])
        print("  second connection while a data connection is up: %s" % self.second_session("during"))
        conn.sendall(data[len(data) // 2:])
        conn.close()
        first_reply = ftp.getresp()
        if first_reply.startswith("1"):
            ftp.voidresp()
        ftp.close()
        self.expect_stored(during, data)
        # And the server takes the next sender.
        after = self.name("ftplib", "after")
        ftp = self.login()
        ftp.storbinary("STOR " + after, self.bytes_file(b"after"))
        ftp.close()
        self.expect_stored(after, b"after")

    def case_foreign_data(self):
        if not self.a.foreign_source:
            raise Failed("needs --foreign-source")
        name = self.name("ftplib", "foreign")
        ftp = self.login()
        _, port = ftplib.parse227(ftp.sendcmd("PASV"))
        conn = socket.create_connection((self.a.host, port), timeout=self.a.timeout,
                                        source_address=(self.a.foreign_source, 0))
        ftp.putcmd("STOR " + name)
        try:
            conn.sendall(b"forged content")
        except OSError:
            pass
        conn.close()
        ftp.sock.settimeout(self.a.stall_wait)
        try:
            first = ftp.getresp()
            reply = ftp.getresp() if first.startswith("1") else first
        except (ftplib.error_temp, ftplib.error_perm) as e:
            reply = str(e)
        except (EOFError, ConnectionError, socket.timeout):
            reply = "closed or silent"
        ftp.close()
        if reply.startswith("2"):
            raise Failed("a data connection from another address was used: %r" % reply)
        path = self.stored(name)
        if os.path.exists(path) and open(path, "rb").read() == b"forged content":
            raise Failed("the forged content was stored")
        print("  foreign data connection answered: %s" % reply)

    def expect_reply(self, send, code):
        try:
            reply = send()
        except ftplib.Error as e:
            reply = str(e)
        if not str(reply).startswith(code):
            raise Failed("expected %s, got %r" % (code, reply))

    def case_refuse_allo(self):
        ftp = self.login()
        self.expect_reply(lambda: ftp.sendcmd("ALLO 1000"), "452")

    def case_refuse_stor(self):
        ftp = self.login()
        name = self.name("ftplib", "refused")
        self.expect_reply(lambda: ftp.storbinary("STOR " + name, self.bytes_file(b"x")), "550")
        self.expect_absent(name)

    def case_refuse_login(self):
        ftp = ftplib.FTP()
        ftp.connect(self.a.host, self.a.port, timeout=self.a.timeout)
        self.expect_reply(lambda: ftp.login(USER, PASSWORD), "530")

    def case_data_cut(self):
        ftp = self.login()
        conn = ftp.transfercmd("STOR " + self.name("ftplib", "cut"))
        try:
            conn.sendall(os.urandom(4 << 20))
        except OSError:
            pass  # the server closed it: what this case is about
        conn.close()
        self.expect_reply(ftp.voidresp, "426")

    def run(self, label, fn):
        try:
            fn()
            self.passed += 1
            print("PASS %s" % label, flush=True)
        except Exception as e:  # every failure is reported, the next case still runs
            self.failed += 1
            print("FAIL %s: %s" % (label, e), flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("host")
    p.add_argument("port", type=int)
    p.add_argument("folder")
    p.add_argument("--clients", default="curl,lftp,ftplib")
    p.add_argument("--cases", default=",".join(CLIENT_CASES + FTPLIB_CASES))
    p.add_argument("--stall-wait", type=int, default=60)
    p.add_argument("--timeout", type=int, default=60)
    p.add_argument("--foreign-source", help="another local address, for foreign-data")
    args = p.parse_args()
    run = Run(args)
    cases = args.cases.split(",")
    for client in args.clients.split(","):
        for case in CLIENT_CASES:
            if case in cases:
                run.run("%s %s" % (client, case), lambda: run.client_case(client, case))
    for case in FTPLIB_CASES + REFSERVER_CASES:
        if case in cases:
            run.run("ftplib " + case, getattr(run, "case_" + case.replace("-", "_")))
    print("%d passed, %d failed" % (run.passed, run.failed))
    return 1 if run.failed else 0


if __name__ == "__main__":
    sys.exit(main())
