// The host's settings record: a block of bytes that the plug-ins read at fixed offsets
// (little-endian). The host fills it from its options; everything else stays zero.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

class THostSettings {
 public:
  // Offsets of the fields the plug-ins read.
  static constexpr size_t ofRealTimeStream = 10;  // u8: 0 = open codec streams non-real-time
  static constexpr size_t ofRiffOutput = 23;      // u8: wrap MPEG output in RIFF WAVE
  static constexpr size_t ofBitrate = 3140;       // i32: MP3 bit rate, bit/s
  static constexpr size_t ofPriority = 4196;      // i32: priority code 2, 4 or 6
  static constexpr size_t ofLogEnabled = 4204;    // u8: append to the log file
  static constexpr size_t ofLogPath = 4205;       // char[262]: the log file, NUL-terminated
  static constexpr size_t ofMono = 4467;          // u8: encode mono
  static constexpr size_t ofFormatIndex = 4470;   // i8: index in the codec's format list
  static constexpr size_t LogPathField = ofMono - ofLogPath;
  static constexpr size_t Size = 4608;

  void SetRealTimeStream(bool On) { FBytes[ofRealTimeStream] = On; }
  void SetRiffOutput(bool On) { FBytes[ofRiffOutput] = On; }
  void SetBitrate(int32_t BitsPerSecond) { Put32(ofBitrate, BitsPerSecond); }
  void SetPriority(int32_t Code) { Put32(ofPriority, Code); }
  // False (and no log) for a path that does not fit the field with its NUL.
  bool SetLog(bool On, const std::string& Path);
  void SetMono(bool On) { FBytes[ofMono] = On; }
  void SetFormatIndex(int8_t Index) { FBytes[ofFormatIndex] = static_cast<uint8_t>(Index); }
  // Any byte, for tests of what a plug-in does with odd records.
  void SetByte(size_t Offset, uint8_t Value) { FBytes.at(Offset) = Value; }

  const uint8_t* Data() const { return FBytes.data(); }

 private:
  void Put32(size_t Offset, int32_t Value);
  std::array<uint8_t, Size> FBytes{};
};

// The host's INI file, "VELLOR.INI" in the Windows folder (platform/win/paths.h). The
// playlist editor keeps its keys there; the converters read nothing from it.
std::string VellorIniPath();

}  // namespace host
