#!/usr/bin/env python3
"""Prints what pefile reads from a module's version resource, the one that Windows reads
(type 16, name ID 1, first language), one item a line: fixed MS LS (hex), translation KEY,
string TABLE KEY=VALUE (UTF-8); "none" without one."""
import sys

import pefile


def version_one(pe):
    """The data entry of resource 1 of type 16, or None."""
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        if kind.id != 16 or not hasattr(kind, "directory"):
            continue
        for name in kind.directory.entries:
            if name.id == 1 and hasattr(name, "directory") and name.directory.entries:
                return name.directory.entries[0].data.struct
    return None


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    out = sys.stdout.buffer
    # pefile reads the first name's block by itself; read resource 1's afresh.
    for attr in ("VS_VERSIONINFO", "VS_FIXEDFILEINFO", "FileInfo"):
        if hasattr(pe, attr):
            delattr(pe, attr)
    entry = version_one(pe)
    if entry is not None:
        pe.parse_version_information(entry)
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        out.write(b"none\n")
        return
    f = pe.VS_FIXEDFILEINFO[0]
    out.write(b"fixed %08X %08X\n" % (f.FileVersionMS, f.FileVersionLS))
    for info in pe.FileInfo[0] if getattr(pe, "FileInfo", None) else []:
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
