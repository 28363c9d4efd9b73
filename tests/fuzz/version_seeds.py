#!/usr/bin/env python3
"""Writes the seed files of fuzz_version: version blocks, alone and inside small ELF files and
Windows modules (PE32 and PE32+)."""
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


def pe(payload, plus=False, split=0):
    """A Windows module whose section .rsrc holds an RT_VERSION resource; with split, the
    section ends that many bytes in and a second one, contiguous, holds the rest."""
    rva, raw = 0x1000, 0x200
    d = lambda entries: struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries)) + b"".join(
        struct.pack("<II", i, o) for i, o in entries)
    res = d([(16, 0x80000018)]) + d([(1, 0x80000030)]) + d([(0x409, 0x48)])
    res += struct.pack("<IIII", rva + 0x58, len(payload), 0, 0) + payload
    optional_size = 240 if plus else 224
    dirs = b"".join(struct.pack("<II", rva, len(res)) if i == 2 else b"\0" * 8 for i in range(16))
    if plus:
        optional = struct.pack("<H", 0x20B) + b"\0" * 106 + struct.pack("<I", 16) + dirs
    else:
        optional = struct.pack("<H", 0x10B) + b"\0" * 90 + struct.pack("<I", 16) + dirs
    assert len(optional) == optional_size
    parts = [(0, split), (split, len(res) - split)] if split else [(0, len(res))]
    coff = struct.pack("<HHIIIHH", 0x8664 if plus else 0x14C, len(parts), 0, 0, 0, optional_size,
                       0x2102)
    section = b"".join(b".rsrc\0\0\0" + struct.pack("<IIIIIIHHI", size, rva + at, size, raw + at, 0, 0,
                                                      0, 0, 0x40000040) for at, size in parts)
    head = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40) + b"PE\0\0" + coff + optional + section
    return head + b"\0" * (raw - len(head)) + res


def main(out):
    b = block()
    seeds = {
        "block": b,
        "elf64": elf(b),
        "elf32-big": elf(b, is64=False, big=True),
        "elf64-cut": elf(b)[:len(b) // 2 + 64],
        "pe32": pe(b),
        "pe32plus": pe(b, plus=True),
        "pe32-split": pe(b, split=0x80),
    }
    os.makedirs(out, exist_ok=True)
    for name, blob in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(blob)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "fuzz_version"))
