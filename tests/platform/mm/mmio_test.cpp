/*
 * Runs the mmio file calls against real files in a temporary folder and compares results,
 * positions and final bytes. RIFF chunks are written by create, write and ascend, and read by
 * descend and ascend, with MMCKINFO carrying a chunk's size and offset between the calls. Further
 * tests cover seek limits, name checks, the free-space query and buffered writing, including
 * writes that a lowered file size limit makes fail. That limit, its signal handler and the
 * free-space hook belong to the whole process, so the tests that change them put them back.
 */
#include "platform/mm/mmio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

class MmioTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::string Bytes(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    // Reads the file in binary to its end. A file that cannot be opened gives an empty string, not
    // an error.
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  void Put(const std::string& name, const std::string& bytes) const {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a test opens it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  testsupport::TTempDir tmp;
  // Declared after tmp because members are initialised in that order and this one reads its path.
  std::filesystem::path dir = tmp.Path();
};

std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  // Lowest byte first, as RIFF stores its lengths: 258 becomes the bytes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

}  // namespace

TEST_F(MmioTest, CreatedChunksGetTheirLengthsAndPadOnAscend) {
  HMMIO h =
      mmioOpenA(Path("a.riff").c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
  // The data of a RIFF chunk starts right after the 8 bytes of id and length, so the form type
  // counts as data.
  EXPECT_EQ(riff.dwDataOffset, 8u);
  MMCKINFO odd{};
  odd.ckid = mmioFOURCC('o', 'd', 'd', ' ');
  ASSERT_EQ(mmioCreateChunk(h, &odd, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioWrite(h, "abc", 3), 3);
  // Three bytes are an odd length. Ascend stores 3 as the size and adds a zero byte so that the
  // next chunk starts at an even offset.
  ASSERT_EQ(mmioAscend(h, &odd, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(odd.cksize, 3u);
  MMCKINFO list{};
  list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  ASSERT_EQ(mmioCreateChunk(h, &list, MMIO_CREATELIST), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioWrite(h, "wxyz", 4), 4);
  // Chunks are closed from the inside out, because the outer length has to include the finished
  // inner ones.
  ASSERT_EQ(mmioAscend(h, &list, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
  MMIOINFO info{};
  ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
  EXPECT_TRUE(info.dwFlags & MMIO_CREATE);
  ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  // The outer length is 4 for the form type, 12 for the first chunk (8 of header, 3 of data, 1 of
  // padding) and 16 for the list (8 of header, 4 of type, 4 of data), 32 in all.
  const std::string expected = "RIFF" + LE32(4 + 12 + 16) + "TEST" + "odd " + LE32(3) +
                               std::string("abc\0", 4) + "LIST" + LE32(8) + "INFOwxyz";
  EXPECT_EQ(Bytes("a.riff"), expected);
}

TEST_F(MmioTest, DescendWalksSubChunksUpToTheParentEnd) {
  // The offsets used below follow from this layout: "one " starts at 12 with data at 20, "two " at
  // 22 with data at 30. The RIFF length is 4 + 22 = 26, so the parent ends at 8 + 26 = 34, where
  // "tail" begins.
  const std::string body = "one " + LE32(1) + std::string("x\0", 2) + "two " + LE32(100) + "shrt";
  Put("b.riff",
      "RIFF" + LE32(static_cast<uint32_t>(4 + body.size())) + "WAVE" + body + "tail" + LE32(0));
  HMMIO h = mmioOpenA(Path("b.riff").c_str(), nullptr, MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
  MMCKINFO ck{};
  ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.ckid, mmioFOURCC('o', 'n', 'e', ' '));
  EXPECT_EQ(ck.dwDataOffset, 20u);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 22);  // past the pad byte
  // A child longer than its parent is still returned; the caller judges it.
  ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.cksize, 100u);
  // A readable chunk header does follow at 34, so it is the parent's end that stops the search and
  // not the end of the file.
  ASSERT_EQ(mmioSeek(h, 34, MMIO_SEEK_SET), 34);
  EXPECT_EQ(mmioDescend(h, &ck, &riff, 0), MMIOERR_CHUNKNOTFOUND);  // the parent has ended
  // Finding a chunk by id skips the others.
  ASSERT_EQ(mmioSeek(h, 12, MMIO_SEEK_SET), 12);
  MMCKINFO two{};
  two.ckid = mmioFOURCC('t', 'w', 'o', ' ');
  ASSERT_EQ(mmioDescend(h, &two, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  EXPECT_EQ(two.dwDataOffset, 30u);
  char buf[8];
  // Reads are not held to the chunk: from 30 they run through the parent's end into "tail". The
  // file has 42 bytes, so the read from 38 gets 4 and the one after it 0.
  EXPECT_EQ(mmioRead(h, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "shrttail");
  EXPECT_EQ(mmioRead(h, buf, 8), 4);  // up to the end of the file
  EXPECT_EQ(mmioRead(h, buf, 8), 0);
  EXPECT_EQ(mmioWrite(h, "x", 1), -1);  // opened for reading
  mmioClose(h, 0);
}

TEST_F(MmioTest, SeekStaysInsideThirtyTwoBitPositions) {
  Put("c", "0123456789");
  HMMIO h = mmioOpenA(Path("c").c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_END), 10);
  EXPECT_EQ(mmioSeek(h, -3, MMIO_SEEK_CUR), 7);
  // 7 - 8 would lie before the start, so the seek fails.
  EXPECT_EQ(mmioSeek(h, -8, MMIO_SEEK_CUR), -1);
  // A position far beyond the 10 bytes is allowed as long as it fits a signed 32-bit number.
  // Adding 0x20 would give 0x80000010, above 0x7FFFFFFF, and is refused instead of wrapping to a
  // negative one.
  EXPECT_EQ(mmioSeek(h, 0x7FFFFFF0, MMIO_SEEK_SET), 0x7FFFFFF0);
  EXPECT_EQ(mmioSeek(h, 0x20, MMIO_SEEK_CUR), -1);
  EXPECT_EQ(mmioSeek(h, 0, 7), -1);
  mmioClose(h, 0);
}

TEST_F(MmioTest, NameChecksOpenNothing) {
  Put("d", "x");
  // With the exist, parse and delete flags a non-null result means yes. It is not an open file, so
  // it is not closed here.
  EXPECT_NE(mmioOpenA(Path("d").c_str(), nullptr, MMIO_EXIST), nullptr);
  MMIOINFO info{};
  EXPECT_EQ(mmioOpenA(Path("e").c_str(), &info, MMIO_EXIST), nullptr);
  EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
  EXPECT_EQ(mmioOpenA(dir.c_str(), nullptr, MMIO_EXIST), nullptr);  // a folder is no file
  // Parsing looks at the name alone: a file that does not exist passes, while an empty or overlong
  // name is refused.
  EXPECT_NE(mmioOpenA(Path("new").c_str(), nullptr, MMIO_PARSE), nullptr);
  EXPECT_EQ(mmioOpenA("", nullptr, MMIO_PARSE), nullptr);
  EXPECT_EQ(mmioOpenA((Path("") + std::string(300, 'n')).c_str(), nullptr, MMIO_PARSE), nullptr);
  EXPECT_NE(mmioOpenA(Path("d").c_str(), nullptr, MMIO_DELETE), nullptr);
  EXPECT_FALSE(std::filesystem::exists(Path("d")));
  EXPECT_EQ(mmioOpenA(Path("d").c_str(), nullptr, MMIO_DELETE), nullptr);
  EXPECT_EQ(mmioOpenA(Path("none/x").c_str(), &info, MMIO_CREATE | MMIO_READWRITE), nullptr);
  EXPECT_NE(info.wErrorRet, 0u);
  EXPECT_EQ(mmioOpenA(dir.c_str(), nullptr, MMIO_READ), nullptr);
  EXPECT_EQ(mmioClose(nullptr, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mmioRead(nullptr, nullptr, 0), -1);
}

// A write the file system refuses leaves the file as long as it was.
TEST_F(MmioTest, RefusedWriteLeavesNoPartialPiece) {
  HMMIO h = mmioOpenA(Path("f").c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(mmioWrite(h, "0123456789", 10), 10);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  // The file holds 10 bytes, so the system could take 5 of the next 10 before it refuses. The
  // position must return to 10, after which three bytes fit, ending at 13. Lowering the soft limit
  // alone lets the test raise it again.
  lim.rlim_cur = 15;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  const LONG n = mmioWrite(h, "abcdefghij", 10);
  const LONG pos = mmioSeek(h, 0, MMIO_SEEK_CUR);
  const LONG small = mmioWrite(h, "abc", 3);
  // The results are checked after the limit is restored, so a failed check cannot leave the test
  // program with it.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(pos, 10);
  EXPECT_EQ(small, 3);
  mmioClose(h, 0);
  EXPECT_EQ(Bytes("f"), "0123456789abc");
}

TEST_F(MmioTest, FreeSpaceComesFromTheFileSystemOrTheSeam) {
  uint64_t free = 0, total = 0, all = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExA(dir.c_str(), &free, &total, &all));
  EXPECT_GT(total, 0u);
  // The first number is what the caller may use, the last one what is free altogether. Reserved
  // space can make the first smaller.
  EXPECT_LE(free, all);
  EXPECT_FALSE(GetDiskFreeSpaceExA(Path("no/such").c_str(), &free, nullptr, nullptr));
  std::string asked;
  // The hook replaces the file system's answer and receives the folder as the caller gave it. It
  // refers to locals of this test, so it must not stay installed after the test ends.
  SetDiskFreeSpaceFunc([&](const std::string& d, uint64_t& f) {
    asked = d;
    f = 1234;
    return true;
  });
  ASSERT_TRUE(GetDiskFreeSpaceExA(dir.c_str(), &free, nullptr, nullptr));
  EXPECT_EQ(free, 1234u);
  EXPECT_EQ(asked, dir.string());
  // A hook that returns false makes the query fail, and setting null brings back the real file
  // system.
  SetDiskFreeSpaceFunc([](const std::string&, uint64_t&) { return false; });
  EXPECT_FALSE(GetDiskFreeSpaceExA(dir.c_str(), &free, nullptr, nullptr));
  SetDiskFreeSpaceFunc(nullptr);
  EXPECT_TRUE(GetDiskFreeSpaceExA(dir.c_str(), &free, nullptr, nullptr));
}

namespace {

std::string Pattern(size_t n, size_t seed) {
  std::string s(n, '\0');
  // 131 is odd, so the values repeat only after 256 bytes, and the seed shifts where they start.
  // Seed 1 begins with 7, 138, 13, so swapped pieces show up as different bytes.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return s;
}

}  // namespace

// Writes through a buffer land as they would without one, whatever their sizes and
// wherever they start against the buffer's pieces; a seek, a read or a header written
// between them sees the bytes already given.
TEST_F(MmioTest, BufferedWritesLandWholeAndInOrder) {
  // The write ends are chosen against the buffer. In the second case 5003 to 10003 crosses 8192
  // and the last write crosses 16384. In the last case the ends are 4096, 8192, 16384, 16385 and
  // 20480, so four of the five fall exactly on a boundary.
  struct Case {
    const char* what;
    LONG buffer;
    std::vector<size_t> writes;
  } cases[] = {
      {"rip buffers after a header", 32768, {46, 35280, 35280, 35280, 35280, 1000}},
      {"writes smaller than the buffer", 8192, {3, 5000, 5000, 5000, 1, 8191}},
      {"one write of many pieces", 8192, {10, 100000}},
      {"writes at the piece boundaries", 4096, {4096, 4096, 8192, 1, 4095}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HMMIO h = mmioOpenA(Path("b").c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(mmioSetBuffer(h, nullptr, c.buffer, 0), MMSYSERR_NOERROR);
    std::string expected;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const std::string piece = Pattern(c.writes[i], i);
      ASSERT_EQ(mmioWrite(h, piece.data(), static_cast<LONG>(piece.size())),
                static_cast<LONG>(piece.size()));
      expected += piece;
      // The reported position counts bytes still waiting in the buffer, not just those already in
      // the file.
      EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), static_cast<LONG>(expected.size()));
    }
    // What is pending is read back, and the end is where the writes left it.
    EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_END), static_cast<LONG>(expected.size()));
    std::string tail(4, '\0');
    ASSERT_EQ(mmioSeek(h, -4, MMIO_SEEK_END), static_cast<LONG>(expected.size() - 4));
    EXPECT_EQ(mmioRead(h, tail.data(), 4), 4);
    EXPECT_EQ(tail, expected.substr(expected.size() - 4));
    ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    // Read after the close, since bytes may wait in the buffer until then.
    const std::string written = Bytes("b");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }
}

// A chunk written through a buffer gets its length on ascend as without one.
TEST_F(MmioTest, BufferedChunkGetsItsLengthOnAscend) {
  HMMIO h = mmioOpenA(Path("c").c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(mmioSetBuffer(h, nullptr, 8192, 0), MMSYSERR_NOERROR);
  MMCKINFO ck;
  ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioCreateChunk(h, &ck, 0), MMSYSERR_NOERROR);
  // An odd length over several buffers. The length field at offset 4 lies in the first 8192 bytes
  // while the data ends at 20009, so ascend has to go back for it, add the padding and return to
  // 20010 for "tail".
  const std::string data = Pattern(20001, 3);
  ASSERT_EQ(mmioWrite(h, data.data(), static_cast<LONG>(data.size())), 20001);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioWrite(h, "tail", 4), 4);
  ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  EXPECT_TRUE(Bytes("c") == "data" + LE32(20001) + data + std::string(1, '\0') + "tail");
}

// A write the file system refuses through a buffer drops only its own bytes: those of
// the writes before it, pending or not, stay in the file.
TEST_F(MmioTest, RefusedBufferedWriteKeepsTheWritesBeforeIt) {
  // In the first case the 5000 bytes share a piece of 8192 with the failing write, and the limit
  // of 6000 cuts that piece. In the second 16384 bytes fill two pieces and 100 more are pending.
  // In the third the boundary at 24576 is under the limit and the one at 32768 is not, so pieces
  // of the refused write may already be in the file and must be cut back to 100 bytes.
  struct Case {
    const char* what;
    size_t before;  // bytes written before the limit
    size_t refused;
    size_t limit;  // the file may grow no further
  } cases[] = {
      {"pending bytes in the failing piece", 5000, 8000, 6000},
      {"whole pieces already in the file", 8192 * 2 + 100, 30000, 20000},
      {"a write of many pieces", 100, 50000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HMMIO h = mmioOpenA(Path("r").c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(mmioSetBuffer(h, nullptr, 8192, 0), MMSYSERR_NOERROR);
    const std::string before = Pattern(c.before, 1);
    ASSERT_EQ(mmioWrite(h, before.data(), static_cast<LONG>(before.size())),
              static_cast<LONG>(before.size()));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = static_cast<rlim_t>(c.limit);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    const std::string refused = Pattern(c.refused, 2);
    const LONG n = mmioWrite(h, refused.data(), static_cast<LONG>(refused.size()));
    const LONG pos = mmioSeek(h, 0, MMIO_SEEK_CUR);
    const LONG small = mmioWrite(h, "abc", 3);
    // Closed while the limit still holds, because the close may have to write what is pending. The
    // earlier bytes plus three fit in each case, for example 5003 under 6000, so it must succeed.
    const MMRESULT closed = mmioClose(h, 0);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(pos, static_cast<LONG>(c.before));
    EXPECT_EQ(small, 3);
    EXPECT_EQ(closed, MMSYSERR_NOERROR);
    const std::string kept = Bytes("r");
    EXPECT_EQ(kept.size(), c.before + 3);
    EXPECT_TRUE(kept == before + "abc");
  }
}
