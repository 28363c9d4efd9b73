// The host's settings record as the plug-ins read it: single fields at fixed byte offsets,
// little-endian, copied out byte by byte (the record has no alignment the plug-in may rely
// on). A null record reads as all zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace plugin {

class TSettingsView {
 public:
  static constexpr size_t ofRealTimeStream = 10;
  static constexpr size_t ofRiffOutput = 23;
  static constexpr size_t ofBitrate = 3140;
  static constexpr size_t ofPriority = 4196;
  static constexpr size_t ofLogEnabled = 4204;
  static constexpr size_t ofLogPath = 4205;
  static constexpr size_t LogPathField = 262;  // up to the next field, at 4467
  static constexpr size_t ofMono = 4467;
  static constexpr size_t ofFormatIndex = 4470;

  explicit TSettingsView(const uint8_t* Record) : FRecord(Record) {}

  uint8_t Byte(size_t Offset) const { return FRecord ? FRecord[Offset] : 0; }
  int32_t Int32(size_t Offset) const {
    if (!FRecord) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(FRecord[Offset + i]) << (8 * i);
    return static_cast<int32_t>(v);
  }

  bool RealTimeStream() const { return Byte(ofRealTimeStream) != 0; }
  bool RiffOutput() const { return Byte(ofRiffOutput) != 0; }
  int32_t Bitrate() const { return Int32(ofBitrate); }
  int32_t PriorityCode() const { return Int32(ofPriority); }
  bool Mono() const { return Byte(ofMono) != 0; }
  int8_t FormatIndex() const { return static_cast<int8_t>(Byte(ofFormatIndex)); }

  // The log file when logging is on; none when it is off or the path has no NUL in its
  // field (or is empty).
  std::optional<std::string> LogPath() const {
    if (!Byte(ofLogEnabled)) return std::nullopt;
    const char* p = reinterpret_cast<const char*>(FRecord + ofLogPath);
    const void* nul = std::memchr(p, 0, LogPathField);
    if (!nul || nul == p) return std::nullopt;
    return std::string(p, static_cast<const char*>(nul));
  }

 private:
  const uint8_t* FRecord;
};

}  // namespace plugin
