#!/usr/bin/env python3
"""Writes broken copies of a Windows module whose version resource reads well, one fault a
file, into a folder: pe_craft.py MODULE FOLDER. pefile finds the places to break."""
import os
import struct
import sys

import pefile


def main(path, folder):
    data = open(path, "rb").read()
    pe = pefile.PE(path)
    lfanew = pe.DOS_HEADER.e_lfanew
    opt = pe.OPTIONAL_HEADER.get_file_offset()
    res_dir_entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].get_file_offset()
    root = pe.DIRECTORY_ENTRY_RESOURCE
    version = [e for e in root.entries if e.id == 16][0]
    name = version.directory.entries[0]
    lang = name.directory.entries[0]
    data_entry = lang.data.struct.get_file_offset()
    block = pe.get_offset_from_rva(lang.data.struct.OffsetToData)
    rsrc = [s for s in pe.sections if s.contains_rva(lang.data.struct.OffsetToData)][0]
    res_root = root.struct.get_file_offset()
    name_dir = version.directory.struct.get_file_offset()

    def put(buf, off, fmt, value):
        struct.pack_into(fmt, buf, off, value)

    faults = {
        "lfanew-past-end": [(0x3C, "<I", len(data) + 64)],
        "lfanew-near-end": [(0x3C, "<I", len(data) - 6)],
        "pe-signature": [(lfanew, "<I", 0x00004550 ^ 0x100)],
        "optional-magic": [(opt, "<H", 0x30B)],
        "optional-header-short": [(lfanew + 20, "<H", 16)],
        "no-sections": [(lfanew + 6, "<H", 0)],
        "resource-rva-outside": [(res_dir_entry, "<I", 0x7FFF0000)],
        "section-past-end": [(rsrc.get_file_offset() + 20, "<I", len(data) + 4096)],
        "section-raw-huge": [(rsrc.get_file_offset() + 16, "<I", 0xFFFFFFF0),
                             (rsrc.get_file_offset() + 8, "<I", 0xFFFFFFF0)],
        "type-loops-to-root": [(version.struct.get_file_offset() + 4, "<I", 0x80000000)],
        "name-loops-to-itself":
            [(name.struct.get_file_offset() + 4, "<I", 0x80000000 | (name_dir - res_root))],
        "language-is-a-directory":
            [(lang.struct.get_file_offset() + 4, "<I", 0x80000000 | (name_dir - res_root))],
        "no-entries": [(res_root + 14, "<H", 0), (res_root + 12, "<H", 0)],
        "entry-offset-huge": [(version.struct.get_file_offset() + 4, "<I", 0xFFFFFFF0)],
        "data-rva-outside": [(data_entry, "<I", 0x7FFF0000)],
        "data-size-past-end": [(data_entry + 4, "<I", 0xFFFFFF00)],
        "data-size-tiny": [(data_entry + 4, "<I", 4)],
        "block-length-past-data": [(block, "<H", 0xFFFF)],
        "block-length-zero": [(block, "<H", 0)],
        "block-key": [(block + 6, "<H", ord("X"))],
        "fixed-signature": [(block + 40, "<I", 0xFEEF04BC)],
        "fixed-short": [(block + 2, "<H", 20)],
    }
    os.makedirs(folder, exist_ok=True)
    for what, changes in faults.items():
        buf = bytearray(data)
        for off, fmt, value in changes:
            put(buf, off, fmt, value)
        with open(os.path.join(folder, what), "wb") as f:
            f.write(buf)
        print(what)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
