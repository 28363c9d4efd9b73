#!/usr/bin/env python3
"""Prints what pefile reads from a module's version resource, one item a line:
fixed MS LS (hex), translation KEY, string TABLE KEY=VALUE (UTF-8); "none" without one."""
import sys

import pefile


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    out = sys.stdout.buffer
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        out.write(b"none\n")
        return
    f = pe.VS_FIXEDFILEINFO[0]
    out.write(b"fixed %08X %08X\n" % (f.FileVersionMS, f.FileVersionLS))
    for info in pe.FileInfo[0] if pe.FileInfo else []:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                for key, value in table.entries.items():
                    out.write(b"string " + table.LangID.upper() + b" " + key + b"=" + value + b"\n")
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                pairs = var.entry.get(b"Translation")
                if pairs:
                    lang, cp = (int(x, 16) for x in pairs.split()[:2])
                    out.write(b"translation %04X%04X\n" % (lang, cp))


if __name__ == "__main__":
    main(sys.argv[1])
