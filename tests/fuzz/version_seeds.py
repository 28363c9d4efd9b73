#!/usr/bin/env python3
"""Writes the seed files of fuzz_version: version blocks, alone and inside small ELF files."""
import os
import struct
import sys


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def node(key, value=b"", children=(), text=False):
    """A VS_VERSIONINFO node; text values count UTF-16 units."""
    head = pad4(struct.pack("<HHH", 0, 0, 0) + (key + "\0").encode("utf-16-le"))
    body = pad4(head + value) if children else head + value
    for i, child in enumerate(children):
        body += pad4(child) if i + 1 < len(children) else child
    vlen = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), vlen, 1 if text else 0) + body[6:]


def block():
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10003, 0, 0x10003, 0, 0x3F, 0, 0, 2, 0, 0, 0)
    strings = [node(k, (v + "\0").encode("utf-16-le"), text=True)
               for k, v in (("CompanyName", "Ardentix"), ("FileVersion", "1, 3, 0, 0"))]
    table = node("040904E4", children=strings, text=True)
    info = node("StringFileInfo", children=[table], text=True)
    var = node("VarFileInfo", children=[node("Translation", struct.pack("<HH", 0x409, 0x4E4))],
               text=True)
    return node("VS_VERSION_INFO", fixed, [info, var])


def elf(payload, is64=True, big=False):
    """A relocatable ELF with the version section and the section-name table."""
    e = ">" if big else "<"
    names = b"\0.quillet_version\0.shstrtab\0"
    ehsize, shentsize = (64, 64) if is64 else (52, 40)
    data_off = ehsize
    names_off = data_off + len(payload)
    shoff = (names_off + len(names) + 7) & ~7
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 2 if big else 1, 1]) + b"\0" * 9
    if is64:
        head = ident + struct.pack(e + "HHIQQQIHHHHHH", 1, 0, 1, 0, 0, shoff, 0, ehsize, 0, 0,
                                   shentsize, 3, 2)
        sh = lambda n, t, off, size: struct.pack(e + "IIQQQQIIQQ", n, t, 2 if t == 1 else 0, 0,
                                                 off, size, 0, 0, 1, 0)
    else:
        head = ident + struct.pack(e + "HHIIIIIHHHHHH", 1, 0, 1, 0, 0, shoff, 0, ehsize, 0, 0,
                                   shentsize, 3, 2)
        sh = lambda n, t, off, size: struct.pack(e + "IIIIIIIIII", n, t, 2 if t == 1 else 0, 0,
                                                 off, size, 0, 0, 1, 0)
    body = head + payload + names
    body += b"\0" * (shoff - len(body))
    return body + sh(0, 0, 0, 0) + sh(1, 1, data_off, len(payload)) + sh(18, 3, names_off, len(names))


def main(out):
    b = block()
    seeds = {
        "block": b,
        "elf64": elf(b),
        "elf32-big": elf(b, is64=False, big=True),
        "elf64-cut": elf(b)[:len(b) // 2 + 64],
    }
    os.makedirs(out, exist_ok=True)
    for name, blob in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(blob)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "fuzz_version"))
