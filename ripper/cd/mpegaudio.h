// The MPEG audio header and ID3v1 tag of one file, and the genre tables.
//
// TMPEGAudio is a plain object used on the user-interface thread: SetFileName finds the
// first pair of valid frame headers one frame apart and, when it finds one, reads the
// 128-byte ID3v1 record at the end of the file; WriteTag replaces that record with one
// built from the fields. Texts are Windows-1252 in the file and UTF-8 in the fields.
//
// Failures to open a file are result codes (system error numbers); a read or write that
// fails after the file was opened raises EInOutError. Running out of file in the middle
// of the header search is no failure: the search just ends there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The decoded fields of one 32-bit frame header (the first file byte highest).
struct TMPEGHeader {
  int Version = 0;      // 0 unknown, 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  int Layer = 0;        // 0 unknown, 1 = I, 2 = II, 3 = III
  int SampleRate = 0;   // Hz; 0 for the reserved index
  int BitRate = 0;      // kbit/s; 0 for free format and the forbidden index
  int Padding = 0;      // 0 or 1
  int CRCAbsent = 0;    // 1 when the protection bit is set (no CRC follows)
  int FrameLength = 0;  // bytes, padding included; 0 when the rates are unknown
  // Sync, known version and layer, and both rates above 0.
  bool Valid() const { return Version != 0 && Layer != 0 && SampleRate > 0 && BitRate > 0; }
};

// Decodes a frame header. A value without the 11 sync bits, or with the reserved version,
// decodes to an invalid header with nothing but what was read before the failing field.
TMPEGHeader DecodeMPEGHeader(uint32_t Value);

// The main window's genre list: entry 0 "* Unknown *", entry i the name of genre code
// i - 1 (the 80 standard ID3v1 names, "Blues" ... "Hard Rock").
extern const std::array<std::string_view, 81> GenreTable;

class TMPEGAudio {
 public:
  TMPEGAudio();

  // Stores the path and analyses the file; the outcome shows only in the fields.
  void SetFileName(const std::string& FileName);
  const std::string& GetFileName() const { return FFileName; }

  // Written by callers directly; at most 30 characters reach the record.
  std::string Title;

  // Each keeps at most its width in characters (30, the year 4).
  void SetArtist(const std::string& Value);
  void SetAlbum(const std::string& Value);
  void SetComment(const std::string& Value);
  void SetYear(const std::string& Value);
  void SetGenre(uint8_t Value) { FGenre = Value; }
  void SetTrack(uint8_t Value) { FTrack = Value; }

  const std::string& GetIdentifier() const { return FIdentifier; }
  const std::string& GetArtist() const { return FArtist; }
  const std::string& GetAlbum() const { return FAlbum; }
  const std::string& GetComment() const { return FComment; }
  const std::string& GetYear() const { return FYear; }
  uint8_t GetGenre() const { return FGenre; }
  uint8_t GetTrack() const { return FTrack; }

  // The standard name of the genre code; "Unknown" for codes 80 and above.
  std::string GetGenreName() const;

  // Replaces a trailing ID3v1 record with one built from the fields and analyses the file
  // again. -1 when the file does not exist; else the error number of opening it for
  // writing, 0 on success (then the record is at the end).
  int32_t WriteTag();

  // Bytes the header search may pass before it gives up; 0 searches the whole file.
  void SetSearchLimit(uint32_t Value) { FSearchLimit = Value; }
  uint32_t GetSearchLimit() const { return FSearchLimit; }

  // The accepted frame header (all 0 when none was accepted).
  int GetVersion() const { return FHeader.Version; }
  int GetLayer() const { return FHeader.Layer; }
  int GetSampleRate() const { return FHeader.SampleRate; }
  int GetBitRate() const { return FHeader.BitRate; }
  int GetPadding() const { return FHeader.Padding; }
  int GetCRCAbsent() const { return FHeader.CRCAbsent; }
  int GetFrameLength() const { return FHeader.FrameLength; }
  int64_t GetFileSize() const { return FFileSize; }
  // Byte offset of the accepted header; the file size + 1 when none was accepted.
  int64_t GetHeaderPosition() const { return FHeaderPosition; }

 private:
  void ResetFields();
  void ResetAnalysis();  // the fields, keeping file name and size
  void Analyse();
  void ReadTag(int Fd);

  std::string FFileName;
  std::string FIdentifier;
  std::string FArtist;
  std::string FAlbum;
  std::string FComment;
  std::string FYear;
  uint8_t FGenre = 255;
  uint8_t FTrack = 0;
  uint32_t FSearchLimit = 0;
  TMPEGHeader FHeader;
  int64_t FFileSize = 0;
  int64_t FHeaderPosition = 0;
};
