#!/usr/bin/env python3
"""Writes the seed files of fuzz_riff: small WAVE layouts the parser must take apart."""
import os
import struct
import sys


def chunk(cid, data, length=None):
    n = len(data) if length is None else length
    return cid + struct.pack("<I", n) + data + (b"\0" if len(data) & 1 else b"")


def riff(body, length=None, form=b"WAVE"):
    return b"RIFF" + struct.pack("<I", len(body) + 4 if length is None else length) + form + body


def fmt(tag=1, ch=2, rate=44100, bits=16, size=16, cb=0, avg=None, align=None):
    align = ch * bits // 8 if align is None else align
    avg = align * rate if avg is None else avg
    d = struct.pack("<HHIIHHH", tag, ch, rate, avg, align, bits, cb)
    return chunk(b"fmt ", (d + b"\0" * size)[:size])


def main(out):
    data = bytes(range(256)) * 2
    info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"Song\0") + chunk(b"IART", b"Odd"))
    seeds = {
        "plain": riff(fmt() + chunk(b"data", data)),
        "written": riff(fmt(size=18) + chunk(b"data", data[:101]) + chunk(b"fact", struct.pack("<I", 25))),
        "unpatched": riff(fmt() + chunk(b"data", b"", 0) + data, 0),
        "info": riff(fmt(bits=8, ch=1, rate=8000) + info + chunk(b"DISP", struct.pack("<I", 1) + b"Hi\0")
                     + chunk(b"data", data)),
        "mp3": riff(fmt(tag=0x55, bits=0, size=30, cb=12, avg=16000, align=1) + chunk(b"data", data)),
        "truncated": riff(fmt() + chunk(b"data", data, 4096)),
        # MPEG audio of an unknown rate: the parser walks its frames (MPEG-1 Layer III,
        # 128 kbit/s, 44,100 Hz: 417 bytes a frame), the last one cut short.
        "mp3_vbr": riff(fmt(tag=0x55, bits=0, size=30, cb=12, avg=0, align=1152)
                        + chunk(b"data", (b"\xff\xfb\x90\x00" + b"\0" * 413) * 3 + b"\xff\xfb\x90\x00")),
        "extensible": riff(chunk(b"fmt ", struct.pack("<HHIIHHHHI", 0xFFFE, 2, 44100, 176400, 4, 16, 22, 16, 3)
                                 + bytes.fromhex("0100000000001000800000aa00389b71"))
                           + chunk(b"data", data)),
    }
    os.makedirs(out, exist_ok=True)
    for name, blob in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(blob)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "fuzz_riff"))
