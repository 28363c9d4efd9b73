// The multimedia file functions (mmio) for RIFF files, over plain POSIX file I/O, and the
// free-space query of the file system.
//
// A handle is one open file with its own position; the functions keep no global state and
// may run on any thread, one thread at a time per handle. Reads go straight to the file.
// Writes do too, unless mmioSetBuffer gave a writable file a buffer: then writes that
// append gather in it and reach the file in whole pieces of its size, at multiples of it,
// and fewer than that many bytes wait; any other call puts them into the file first. A
// write either lands whole (for the buffered bytes: once they are put into the file) or
// leaves the file as long as the writes before it made it, and returns -1; pending bytes
// that the file cannot take when they are put into it are lost, and the call that found
// it fails.
// Positions are 32-bit signed, as in the interface this stands in for: files beyond
// 2 GiB - 1 cannot be positioned in and a write that would pass that limit fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/mm/mmsystem.h"

struct TMMIOFile;
using HMMIO = TMMIOFile*;
using LONG = int32_t;

// Results besides MMSYSERR_NOERROR.
constexpr MMRESULT MMIOERR_BASE = 256;
constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
constexpr MMRESULT MMIOERR_UNBUFFERED = MMIOERR_BASE + 10;
constexpr MMRESULT MMIOERR_PATHNOTFOUND = MMIOERR_BASE + 11;
constexpr MMRESULT MMIOERR_ACCESSDENIED = MMIOERR_BASE + 12;
constexpr MMRESULT MMIOERR_SHARINGVIOLATION = MMIOERR_BASE + 13;
constexpr MMRESULT MMIOERR_NETWORKERROR = MMIOERR_BASE + 14;
constexpr MMRESULT MMIOERR_TOOMANYOPENFILES = MMIOERR_BASE + 15;
constexpr MMRESULT MMIOERR_INVALIDFILE = MMIOERR_BASE + 16;

// mmioOpen flags. The share modes are accepted and have no effect here.
constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_COMPAT = 0x00000000;
constexpr DWORD MMIO_EXCLUSIVE = 0x00000010;
constexpr DWORD MMIO_DENYWRITE = 0x00000020;
constexpr DWORD MMIO_DENYREAD = 0x00000030;
constexpr DWORD MMIO_DENYNONE = 0x00000040;
constexpr DWORD MMIO_PARSE = 0x00000100;   // check the name only; nothing is opened
constexpr DWORD MMIO_DELETE = 0x00000200;  // delete the file; nothing is opened
constexpr DWORD MMIO_CREATE = 0x00001000;  // create, or cut an existing file to 0
constexpr DWORD MMIO_EXIST = 0x00004000;   // does the file exist; nothing is opened
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
constexpr DWORD MMIO_RWMODE = 0x00000003;

// mmioDescend flags.
constexpr DWORD MMIO_FINDCHUNK = 0x0010;  // the next chunk with ckid
constexpr DWORD MMIO_FINDRIFF = 0x0020;   // the next "RIFF" chunk with fccType
constexpr DWORD MMIO_FINDLIST = 0x0040;   // the next "LIST" chunk with fccType
// mmioCreateChunk flags.
constexpr DWORD MMIO_CREATERIFF = 0x0020;
constexpr DWORD MMIO_CREATELIST = 0x0040;
// MMCKINFO.dwFlags of a chunk created for writing: its length is fixed on ascend.
constexpr DWORD MMIO_DIRTY = 0x10000000;

// mmioSeek origins.
constexpr int MMIO_SEEK_SET = 0;
constexpr int MMIO_SEEK_CUR = 1;
constexpr int MMIO_SEEK_END = 2;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<uint8_t>(a)) |
         (static_cast<FOURCC>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<FOURCC>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<FOURCC>(static_cast<uint8_t>(d)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// Up to four characters of Text, padded with spaces.
FOURCC mmioStringToFOURCC(const char* Text, unsigned Flags = 0);
// The four characters of a code, for messages.
std::string FOURCCToString(FOURCC Code);

// A chunk as mmio describes it. dwDataOffset is the file position of the chunk's data;
// for "RIFF" and "LIST" chunks the data starts with fccType.
struct MMCKINFO {
  FOURCC ckid = 0;
  DWORD cksize = 0;
  FOURCC fccType = 0;
  DWORD dwDataOffset = 0;
  DWORD dwFlags = 0;
};
using LPMMCKINFO = MMCKINFO*;

// What mmioGetInfo reports, and where mmioOpen puts the reason of a failure.
struct MMIOINFO {
  DWORD dwFlags = 0;       // the flags the file was opened with
  MMRESULT wErrorRet = 0;  // the failure of mmioOpen
  LONG cchBuffer = 0;      // the size set with mmioSetBuffer
  LONG lDiskOffset = 0;    // the current position
};
using LPMMIOINFO = MMIOINFO*;

// Opens Name. With MMIO_PARSE, MMIO_EXIST or MMIO_DELETE nothing is opened and a non-null
// result (not a handle, never to be closed) means success. nullptr on failure, with the
// reason in Info->wErrorRet when Info is given.
HMMIO mmioOpenA(const char* Name, LPMMIOINFO Info, DWORD Flags);
inline HMMIO mmioOpen(const char* Name, LPMMIOINFO Info, DWORD Flags) {
  return mmioOpenA(Name, Info, Flags);
}
MMRESULT mmioClose(HMMIO h, unsigned Flags = 0);

// Bytes read (0 at the end of the file), or -1.
LONG mmioRead(HMMIO h, void* Buffer, LONG Count);
// Count, or -1 when the file could not take all of it (the file then keeps its length).
LONG mmioWrite(HMMIO h, const void* Buffer, LONG Count);
// The new position, or -1.
LONG mmioSeek(HMMIO h, LONG Offset, int Origin);

// Reads the chunk header at the current position (with a parent: the next sub-chunk,
// failing at the parent's end) and positions at its data; the find flags skip chunks
// until one matches. MMIOERR_CHUNKNOTFOUND when there is none.
MMRESULT mmioDescend(HMMIO h, LPMMCKINFO Chunk, const MMCKINFO* Parent, unsigned Flags);
// Leaves a chunk: a created chunk gets its length written and a pad byte after odd data;
// the position moves past the chunk and its pad byte.
MMRESULT mmioAscend(HMMIO h, LPMMCKINFO Chunk, unsigned Flags);
// Writes a chunk header (and the form type of "RIFF"/"LIST") at the current position.
MMRESULT mmioCreateChunk(HMMIO h, LPMMCKINFO Chunk, unsigned Flags);

// Sets the write buffer's size (0: none), after putting what it holds into the file; a
// buffer of the caller's is refused.
MMRESULT mmioSetBuffer(HMMIO h, char* Buffer, LONG Size, unsigned Flags);
MMRESULT mmioGetInfo(HMMIO h, LPMMIOINFO Info, unsigned Flags);
MMRESULT mmioFlush(HMMIO h, unsigned Flags = 0);

// Free space of the file system that holds Directory (a folder or a file in it).
// FreeBytesAvailableToCaller counts what an unprivileged caller may still write. Any
// output may be null. False when the query fails.
bool GetDiskFreeSpaceExA(const char* Directory, uint64_t* FreeBytesAvailableToCaller,
                         uint64_t* TotalNumberOfBytes, uint64_t* TotalNumberOfFreeBytes);

// A stand-in for the free space answer (tests): given a folder, false for a failed
// query, else the bytes free for the caller. An empty function restores the real query.
using TDiskFreeSpaceFunc = std::function<bool(const std::string& Directory, uint64_t& Free)>;
void SetDiskFreeSpaceFunc(TDiskFreeSpaceFunc Func);

// How often the file systems were asked for their free space in this process.
uint64_t DiskFreeSpaceQueries();

// The free-space check of one writer, asked before each write: the folder's free space
// is queried again only when the writes since the last answer have used up its room, so
// that a rip makes a handful of queries, not one a buffer. A stand-in answer (tests) may
// change at any time and is asked every time. One thread at a time.
class TFreeSpaceGauge {
 public:
  // Forgets the last answer (a new file, or another folder).
  void Reset() { FKnown = false; }
  // Whether Directory has at least Need bytes free for a write of Bytes bytes (Bytes is
  // part of Need); the write is then counted as made. A failed query is too little.
  bool Enough(const std::string& Directory, uint64_t Need, uint64_t Bytes);

 private:
  bool FKnown = false;
  uint64_t FFree = 0;  // the last answer less what was written since
};
