#!/usr/bin/python3
"""Prints the version block of an ELF file as readelf dumps it: one "Key=Value" line a string
of the first string table, then "Translation=llllcccc". Reads the Windows layout itself."""
import re
import struct
import subprocess
import sys


def section_bytes(path, name):
    dump = subprocess.run(["/usr/bin/readelf", "-x", name, path], check=True,
                          capture_output=True, text=True).stdout
    out = bytearray()
    for line in dump.splitlines():
        m = re.match(r"\s*0x[0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if m:
            for group in m.group(1).split():
                out += bytes.fromhex(group)
    return bytes(out)


def align(n):
    return (n + 3) & ~3


def node(data, pos):
    """(key, value bytes, type, children) of the node at pos; children as a list."""
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    p = pos + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = align(key_end + 2)
    size = value_length * 2 if kind == 1 else value_length
    value = data[p:p + size]
    p = align(p + size)
    children = []
    while p < end:
        child = node(data, p)
        children.append(child)
        p = align(p + struct.unpack_from("<H", data, p)[0])
    return key, value, kind, children


def main():
    data = section_bytes(sys.argv[1], ".quillet_version")
    key, fixed, _, children = node(data, 0)
    assert key == "VS_VERSION_INFO", key
    assert struct.unpack_from("<I", fixed)[0] == 0xFEEF04BD
    for name, _, _, kids in children:
        if name == "StringFileInfo":
            for entry_key, value, _, _ in kids[0][3]:
                text = value.decode("utf-16-le").rstrip("\0")
                print(f"{entry_key}={text}")
        elif name == "VarFileInfo":
            for entry_key, value, _, _ in kids:
                if entry_key == "Translation":
                    lang, cp = struct.unpack_from("<HH", value)
                    print(f"Translation={lang:04x}{cp:04x}")


main()
