#!/usr/bin/env python3
"""Hostile datagrams for the peer-query port of machine A: odd and oversize lengths, a flood,
text without the words, and replies to questions nobody asked. Test-bed addresses only."""
import socket
import sys

target = (sys.argv[1] if len(sys.argv) > 1 else "192.168.49.1", 1028)
if not target[0].startswith("192.168.49.") and target[0] != "127.0.0.1":
    sys.exit("test-bed or loopback addresses only")
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)

def text(t):
    return t.encode("utf-16-le")

shapes = [b"", b"\x41", b"\x41\x00\x42", b"\x00" * 16385, b"\x41\x00" * 8193, b"\x42" * 20000, b"\xff" * 60000]
words = [text("query"), text("xQUERYx"), text("??PORT"), text("RSP forged\\192.168.49.66\\00:00:00:00:00:66"),
         text("PORT 21"), text("hello"), text("QUERY " + "A" * 8000), b"\xff\xfe" * 10]
sent = 0
for _ in range(3):
    for d in shapes + words:
        s.sendto(d, target)
        sent += 1
for i in range(5000):
    s.sendto(words[i % len(words)], target)
    sent += 1
print(f"sent {sent} datagrams to {target}")
