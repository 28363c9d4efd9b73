#!/usr/bin/python3
"""Dumps a registry-export file as lines "key|name|type|value": type sz (the text), dword
(signed decimal), binary (hex digits) or hex(n). Keys are given without their root."""
import re
import sys


def unquote(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\":
            e = s[i + 1]
            if e == "x":
                out.append(chr(int(s[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append(e)
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def logical_lines(text):
    line = ""
    for raw in text.split("\n"):
        raw = raw.rstrip("\r")
        piece = raw.lstrip() if line else raw
        if piece.endswith("\\"):
            line += piece[:-1]
            continue
        yield line + piece
        line = ""


key = None
text = open(sys.argv[1], encoding="utf-8").read()
for line in logical_lines(text):
    if line.startswith("["):
        key = line[1:line.rindex("]")].split("\\", 1)[1]
        print(f"{key}|||")
        continue
    m = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
    if not m or key is None:
        continue
    name, data = unquote(m.group(1)), m.group(2)
    if data.startswith('"'):
        print(f"{key}|{name}|sz|{unquote(data[1:-1])}")
    elif data.startswith("dword:"):
        n = int(data[6:], 16)
        print(f"{key}|{name}|dword|{n - (1 << 32) if n >= 1 << 31 else n}")
    elif data.startswith("hex:"):
        print(f"{key}|{name}|binary|{data[4:].replace(',', '')}")
    else:
        kind, raw = data.split(":", 1)
        print(f"{key}|{name}|{kind}|{raw.replace(',', '')}")
