#!/usr/bin/env python3
"""Writes a copy of a Windows module whose version resource (resource 1 of type 16) sits in
an unusual but loadable layout: pe_layout.py LAYOUT MODULE OUT. The block's bytes stay
where they are; only headers change. Exits 2 when the module cannot take the layout."""
import struct
import sys

import pefile

SECTION = 40


def fail(text):
    sys.stderr.write(text + "\n")
    sys.exit(2)


def main(layout, path, out):
    data = bytearray(open(path, "rb").read())
    pe = pefile.PE(path)
    opt = pe.OPTIONAL_HEADER
    res_dir = opt.DATA_DIRECTORY[2]
    version = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == 16][0]
    one = [e for e in version.directory.entries if e.id == 1][0]
    entry = one.directory.entries[0].data.struct
    rsrc = [s for s in pe.sections if s.contains_rva(entry.OffsetToData)][0]
    header = rsrc.get_file_offset()
    # The block's place inside its section.
    at = entry.OffsetToData - rsrc.VirtualAddress
    end = at + entry.Size
    fixed_end = at + 40 + 52

    def put(off, fmt, value):
        struct.pack_into(fmt, data, off, value)

    def first_boundary_after(offset):
        step = opt.FileAlignment
        return (offset // step + 1) * step

    if layout == "as-built":
        pass
    elif layout == "resource-size-zero":
        put(res_dir.get_file_offset() + 4, "<I", 0)
    elif layout == "resource-size-small":
        put(res_dir.get_file_offset() + 4, "<I", 8)
    elif layout == "virtual-size-in-directory":
        put(header + 8, "<I", 0x10)
    elif layout == "virtual-size-in-block":
        put(header + 8, "<I", fixed_end)
    elif layout == "raw-size-in-block":
        # The raw data ends, on a file-alignment boundary, after the fixed information.
        cut = first_boundary_after(fixed_end)
        if cut >= end:
            fail("the block ends before the next file-alignment boundary")
        put(header + 16, "<I", cut)
    elif layout == "raw-pointer-unaligned":
        if rsrc.PointerToRawData % 0x200 or opt.FileAlignment < 0x200:
            fail("the section's data does not start on a sector")
        put(header + 20, "<I", rsrc.PointerToRawData + 0x44)
    elif layout == "straddle":
        # The section split in two at a boundary inside the block; the halves stay
        # contiguous in the file and in memory.
        if opt.SectionAlignment != opt.FileAlignment:
            fail("needs a module whose sections are aligned as in the file")
        if rsrc is not pe.sections[-1]:
            fail("the block's section is not the last one")
        cut = first_boundary_after(at + 8)
        if cut >= end:
            fail("the block does not cross a boundary")
        table_end = header + SECTION
        if table_end + SECTION > min(opt.SizeOfHeaders, min(s.PointerToRawData for s in pe.sections)):
            fail("no room for another section header")
        second = bytearray(data[header:header + SECTION])
        struct.pack_into("8s", second, 0, b".rsrc2")
        struct.pack_into("<IIII", second, 8, rsrc.Misc_VirtualSize - cut,
                         rsrc.VirtualAddress + cut, rsrc.SizeOfRawData - cut,
                         rsrc.PointerToRawData + cut)
        data[table_end:table_end + SECTION] = second
        put(header + 8, "<I", cut)
        put(header + 16, "<I", cut)
        put(pe.FILE_HEADER.get_file_offset() + 2, "<H", pe.FILE_HEADER.NumberOfSections + 1)
    else:
        fail("unknown layout " + layout)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
