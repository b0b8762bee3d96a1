#!/usr/bin/env python3
"""Sends files to the receive server as a standard client: ftplib, or curl for --curl files;
--vanish NAME announces NAME's size, sends half of it and drops both connections; --slow paces
ftplib's blocks, so that two senders started together overlap; --idle logs in, sends nothing
more and waits until the server closes the connection.
usage: recv_sender.py HOST FILE... [--curl FILE...] [--vanish NAME] [--slow] [--idle]"""
import argparse
import ftplib
import os
import socket
import subprocess
import sys
import time

p = argparse.ArgumentParser()
p.add_argument("host")
p.add_argument("files", nargs="*")
p.add_argument("--curl", nargs="*", default=[])
p.add_argument("--vanish")
p.add_argument("--slow", action="store_true")
p.add_argument("--idle", action="store_true")
a = p.parse_intermixed_args()


def login():
    ftp = ftplib.FTP(encoding="utf-8")
    ftp.connect(a.host, 21, timeout=60)
    ftp.login("anonymous", "guestuser@")
    return ftp


def pace(_block):
    time.sleep(0.02)


if a.idle:
    ftp = login()
    ftp.sock.settimeout(None)
    print("idle after login", flush=True)
    # Nothing more from here: the connection stays until the server ends it.
    while ftp.sock.recv(4096):
        pass
    print("closed by the server", flush=True)
    sys.exit(0)

for path in a.curl:
    subprocess.run(["curl", "-sS", "--max-time", "60", "--user", "anonymous:guestuser@", "-T", path,
                    "ftp://%s/" % a.host], check=True)
    print("sent with curl:", os.path.basename(path))

if a.files:
    ftp = login()
    for path in a.files:
        with open(path, "rb") as f:
            try:
                ftp.storbinary("STOR " + os.path.basename(path), f, 65536, pace if a.slow else None)
            except ftplib.Error as e:
                sys.exit("not sent: %s: %s" % (os.path.basename(path), e))
        print("sent with ftplib:", os.path.basename(path), flush=True)
    ftp.quit()

if a.vanish:
    data = os.urandom(2 << 20)
    ftp = login()
    ftp.voidcmd("TYPE I")
    ftp.sendcmd("ALLO %d" % len(data))
    conn = ftp.transfercmd("STOR " + a.vanish)
    conn.sendall(data[: len(data) // 2])
    # Gone without a word: no end of data, no QUIT.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    conn.close()
    ftp.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    ftp.sock.close()
    print("vanished during:", a.vanish)
sys.exit(0)
