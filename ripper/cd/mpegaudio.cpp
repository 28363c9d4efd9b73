#include "ripper/cd/mpegaudio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/application.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/paths.h"

namespace {

// The ID3v1 record (ID3v1.1 form: the track in the comment's last byte).
constexpr int kTagSize = 128;
constexpr int kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97;
constexpr int kTrackAt = 126, kGenreAt = 127;
constexpr int kTextWidth = 30, kYearWidth = 4;
// The comment is read without the track byte, so a track never shows up as comment
// text. With a track it is written in the ID3v1.1 form: 28 bytes and a zero byte before
// the track, so that every reader finds the same comment and track.
constexpr int kCommentReadWidth = kTrackAt - kCommentAt;
constexpr int kCommentWithTrackWidth = kCommentReadWidth - 1;
constexpr int kId3v2HeaderSize = 10;

constexpr int kPumpInterval = 300;  // search bytes between two message pumps

constexpr std::array<std::string_view, 80> kGenreNames = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
};

// Bit rates in kbit/s by bit-rate index; 0 for free format (0) and forbidden (15).
constexpr int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG-2/2.5 I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},  // MPEG-2/2.5 II, III
};

// Sample rates in Hz by version (1..3) and sample-rate index; index 3 is reserved.
constexpr int kSampleRates[4][4] = {
    {0, 0, 0, 0},
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

// The first Count characters of UTF-8 text (a character is a lead byte and what follows).
std::string Utf8Left(const std::string& Text, size_t Count) {
  size_t chars = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<uint8_t>(Text[i]) & 0xC0) != 0x80 && chars++ == Count)
      return Text.substr(0, i);
  }
  return Text;
}

std::string ExpandFileName(const std::string& Name) {
  if (Name.empty()) return Name;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(Name, ec);
  return ec ? Name : full.lexically_normal().string();
}

[[noreturn]] void RaiseIOError(const std::string& FileName, int Code) {
  throw EInOutError(Format("MPEGAudio:\n\rI/O error %d (%s) on '%s'", Code, std::strerror(Code),
                           FileName.c_str()),
                    Code);
}

// An open file descriptor, closed on every path.
class TFile {
 public:
  TFile(const std::string& Name, int Flags) : FFd(::open(Name.c_str(), Flags | O_CLOEXEC)) {
    FError = FFd < 0 ? errno : 0;
  }
  ~TFile() {
    if (FFd >= 0) ::close(FFd);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  int Error() const { return FError; }
  int Fd() const { return FFd; }

 private:
  int FFd;
  int FError;
};

int64_t FileSizeOf(int Fd, const std::string& Name) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) RaiseIOError(Name, errno);
  return st.st_size;
}

// Reads up to Count bytes at Offset; fewer only at the end of the file.
size_t ReadAt(int Fd, const std::string& Name, int64_t Offset, uint8_t* Buffer, size_t Count) {
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = ::pread(Fd, Buffer + done, Count - done, Offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIOError(Name, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void WriteAt(int Fd, const std::string& Name, int64_t Offset, const uint8_t* Buffer, size_t Count) {
  size_t done = 0;
  while (done < Count) {
    const ssize_t n =
        ::pwrite(Fd, Buffer + done, Count - done, Offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIOError(Name, errno);
    }
    if (n == 0) RaiseIOError(Name, EIO);
    done += static_cast<size_t>(n);
  }
}

// Sequential reads through a buffer for the byte-by-byte header search.
class TSearchReader {
 public:
  TSearchReader(int Fd, const std::string& Name) : FFd(Fd), FName(Name) {}

  // The byte at Offset; false past the end of the file.
  bool ByteAt(int64_t Offset, uint8_t& Byte) {
    if (Offset < FStart || Offset >= FStart + FCount) {
      FStart = Offset;
      FCount = static_cast<int64_t>(ReadAt(FFd, FName, Offset, FBuffer, sizeof FBuffer));
      if (FCount == 0) return false;
    }
    Byte = FBuffer[Offset - FStart];
    return true;
  }

  // Four bytes at Offset as a big-endian value; false when fewer are left.
  bool WordAt(int64_t Offset, uint32_t& Value) {
    Value = 0;
    for (int k = 0; k < 4; ++k) {
      uint8_t b;
      if (!ByteAt(Offset + k, b)) return false;
      Value = Value << 8 | b;
    }
    return true;
  }

 private:
  int FFd;
  const std::string& FName;
  uint8_t FBuffer[16384];
  int64_t FStart = 0;
  int64_t FCount = 0;
};

// A text field of the record: up to the first zero byte, trailing blanks removed.
std::string TagText(const uint8_t* Field, int Width) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(Field, 0, Width));
  size_t n = end ? static_cast<size_t>(end - Field) : static_cast<size_t>(Width);
  while (n > 0 && Field[n - 1] == ' ') --n;
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(Field), n));
}

void PutText(uint8_t* Record, int Offset, int Width, const std::string& Text) {
  const std::string bytes = Utf8ToCp1252(Text);
  std::memcpy(Record + Offset, bytes.data(), std::min(bytes.size(), static_cast<size_t>(Width)));
}

bool IsTagRecord(const uint8_t* Record) { return std::memcmp(Record, "TAG", 3) == 0; }

// The bytes of a well-formed ID3v2 tag at Offset (header, frames and footer), or 0: the
// identifier, a known major version, a revision, and a size in four 7-bit bytes that
// the file holds.
int64_t Id3v2TagSize(TSearchReader& Reader, int64_t Offset, int64_t FileSize) {
  uint8_t h[kId3v2HeaderSize];
  for (int k = 0; k < kId3v2HeaderSize; ++k)
    if (!Reader.ByteAt(Offset + k, h[k])) return 0;
  if (std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 || h[4] == 0xFF) return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  int64_t size = kId3v2HeaderSize + (int64_t{h[6]} << 21 | int64_t{h[7]} << 14 | h[8] << 7 | h[9]);
  if (h[3] == 4 && (h[5] & 0x10)) size += kId3v2HeaderSize;  // a footer follows
  return Offset + size <= FileSize ? size : 0;
}

void PumpMessages() {
  if (TDispatcher::IsUIThread()) Application()->ProcessMessages();
}

}  // namespace

const std::array<std::string_view, 81> GenreTable = [] {
  std::array<std::string_view, 81> table{};
  table[0] = "* Unknown *";
  std::copy(kGenreNames.begin(), kGenreNames.end(), table.begin() + 1);
  return table;
}();

TMPEGHeader DecodeMPEGHeader(uint32_t Value) {
  TMPEGHeader h;
  if ((Value >> 21) != 0x7FF) return h;
  switch ((Value >> 19) & 3) {
    case 3:
      h.Version = 1;
      break;
    case 2:
      h.Version = 2;
      break;
    case 0:
      h.Version = 3;
      break;
    default:
      return h;
  }
  const int layerBits = static_cast<int>((Value >> 17) & 3);
  h.Layer = layerBits == 0 ? 0 : 4 - layerBits;
  h.CRCAbsent = static_cast<int>((Value >> 16) & 1);
  const int bitRateIndex = static_cast<int>((Value >> 12) & 15);
  const int sampleRateIndex = static_cast<int>((Value >> 10) & 3);
  h.Padding = static_cast<int>((Value >> 9) & 1);

  h.SampleRate = kSampleRates[h.Version][sampleRateIndex];
  if (h.Layer != 0) {
    const int row = h.Version == 1 ? h.Layer - 1 : (h.Layer == 1 ? 3 : 4);
    h.BitRate = kBitRates[row][bitRateIndex];
  }
  if (h.SampleRate > 0 && h.BitRate > 0) {
    // Layer I counts 4-byte slots of 384 samples; Layer III of MPEG-2 and 2.5 has 576
    // samples a frame, the others 1152.
    const int64_t bits = int64_t{h.BitRate} * 1000;
    if (h.Layer == 1) {
      h.FrameLength = static_cast<int>((12 * bits / h.SampleRate + h.Padding) * 4);
    } else if (h.Layer == 3 && h.Version != 1) {
      h.FrameLength = static_cast<int>(72 * bits / h.SampleRate + h.Padding);
    } else {
      h.FrameLength = static_cast<int>(144 * bits / h.SampleRate + h.Padding);
    }
  }
  return h;
}

TMPEGAudio::TMPEGAudio() { ResetFields(); }

void TMPEGAudio::ResetFields() {
  FFileName.clear();
  FFileSize = 0;
  ResetAnalysis();
}

void TMPEGAudio::ResetAnalysis() {
  FIdentifier = "BAD";
  Title = FArtist = FAlbum = FComment = "[notag]";
  FYear = "    ";
  FGenre = 255;
  FTrack = 0;
  FHeader = TMPEGHeader{};
  FHeaderPosition = 0;
}

void TMPEGAudio::SetFileName(const std::string& FileName) {
  FFileName = FileName;
  Analyse();
}

void TMPEGAudio::SetArtist(const std::string& Value) { FArtist = Utf8Left(Value, kTextWidth); }
void TMPEGAudio::SetAlbum(const std::string& Value) { FAlbum = Utf8Left(Value, kTextWidth); }
void TMPEGAudio::SetComment(const std::string& Value) { FComment = Utf8Left(Value, kTextWidth); }
void TMPEGAudio::SetYear(const std::string& Value) { FYear = Utf8Left(Value, kYearWidth); }

std::string TMPEGAudio::GetGenreName() const {
  return FGenre < kGenreNames.size() ? std::string(kGenreNames[FGenre]) : "Unknown";
}

void TMPEGAudio::Analyse() {
  const std::string name = ExpandFileName(FFileName);
  ResetFields();
  FFileName = name;
  if (!FileExists(FFileName)) {
    Title = Utf8Left("[not found: " + ExtractFileName(FFileName) + "]", kTextWidth);
    return;
  }
  TFile file(FFileName, O_RDONLY);
  if (file.Error() != 0) return;
  const int64_t size = FileSizeOf(file.Fd(), FFileName);
  if (size <= 5) return;
  FFileSize = size;

  TSearchReader reader(file.Fd(), FFileName);
  // A leading ID3v2 tag (a picture may make it large) is no audio: the search starts
  // behind it, and the limit counts from there.
  int64_t start = 0;
  for (int64_t tag; (tag = Id3v2TagSize(reader, start, size)) > 0;) start += tag;
  const int64_t limit = FSearchLimit == 0 ? 0 : start + FSearchLimit;
  int64_t pos = start;  // the file position: the byte after the window
  for (;;) {
    uint32_t window;
    if (!reader.WordAt(pos, window)) break;
    pos += 4;
    TMPEGHeader header = DecodeMPEGHeader(window);
    while (!header.Valid()) {
      if (limit != 0 && pos > limit) break;
      uint8_t next;
      if (!reader.ByteAt(pos, next)) break;
      ++pos;
      window = window << 8 | next;
      if (pos % kPumpInterval == 0) PumpMessages();
      header = DecodeMPEGHeader(window);
    }
    const int64_t headerPos = pos - 4;
    const int64_t remaining = size - headerPos - header.FrameLength + 2 * header.CRCAbsent;
    if (header.Valid() && remaining > 0) {
      // Too few bytes for the second header count as no header there.
      uint32_t second;
      if (reader.WordAt(headerPos + header.FrameLength, second) &&
          DecodeMPEGHeader(second).Valid()) {
        FHeader = header;
        FHeaderPosition = headerPos;
        ReadTag(file.Fd());
        return;
      }
      ResetAnalysis();
      pos = headerPos + 1;
    } else {
      ResetAnalysis();
      if (!header.Valid()) break;  // end of file or limit
    }
    if (limit != 0 && pos > limit) break;
  }
  FHeaderPosition = size + 1;
}

void TMPEGAudio::ReadTag(int Fd) {
  uint8_t record[kTagSize];
  if (FFileSize <= kTagSize ||
      ReadAt(Fd, FFileName, FFileSize - kTagSize, record, kTagSize) != kTagSize ||
      !IsTagRecord(record)) {
    Title = Utf8Left(ExtractFileName(FFileName), kTextWidth);
    return;
  }
  FIdentifier.assign(reinterpret_cast<const char*>(record), 3);
  Title = TagText(record + kTitleAt, kTextWidth);
  FArtist = TagText(record + kArtistAt, kTextWidth);
  FAlbum = TagText(record + kAlbumAt, kTextWidth);
  FYear =
      Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(record + kYearAt), kYearWidth));
  FComment = TagText(record + kCommentAt, kCommentReadWidth);
  FTrack = record[kTrackAt];
  FGenre = record[kGenreAt];
}

int32_t TMPEGAudio::WriteTag() {
  if (!FileExists(FFileName)) return -1;

  uint8_t record[kTagSize] = {};
  std::memcpy(record, "TAG", 3);
  PutText(record, kTitleAt, kTextWidth, Title);
  PutText(record, kArtistAt, kTextWidth, FArtist);
  PutText(record, kAlbumAt, kTextWidth, FAlbum);
  PutText(record, kYearAt, kYearWidth, FYear);
  PutText(record, kCommentAt, FTrack != 0 ? kCommentWithTrackWidth : kTextWidth, FComment);
  record[kTrackAt] = FTrack;
  record[kGenreAt] = FGenre;

  {
    TFile file(FFileName, O_RDWR);
    if (file.Error() == 0) {
      const int64_t size = FileSizeOf(file.Fd(), FFileName);
      uint8_t old[kTagSize];
      if (size > kTagSize &&
          ReadAt(file.Fd(), FFileName, size - kTagSize, old, kTagSize) == kTagSize &&
          IsTagRecord(old) && ::ftruncate(file.Fd(), size - kTagSize) != 0) {
        RaiseIOError(FFileName, errno);
      }
    }
  }
  Analyse();

  int32_t result;
  {
    TFile file(FFileName, O_RDWR);
    result = file.Error();
    if (result == 0) {
      const int64_t size = FileSizeOf(file.Fd(), FFileName);
      try {
        WriteAt(file.Fd(), FFileName, size, record, kTagSize);
      } catch (const EInOutError&) {
        // A record cut short (a full disk) would be read as audio: take it back.
        if (::ftruncate(file.Fd(), size) != 0) {
          // the write's error is the one to report
        }
        throw;
      }
    }
  }
  Analyse();
  return result;
}
