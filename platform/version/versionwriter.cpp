// Writes a raw block in the resource compiler's layout: each node's length covers it and
// its children but not the padding after it; siblings start on 32-bit boundaries.
#include <cstdio>
#include <cstring>

#include "platform/version/utf16.h"
#include "platform/version/versionblock.h"

namespace versionblock {

namespace {

// Grows one byte vector and patches node headers by offset, since a pointer into it would go stale
// when the vector reallocates. For each node the order is Begin, its value, its children, then
// End; a parent ends after its last child.
class TWriter {
 public:
  // Starts a node; its length is set by End.
  size_t Begin(std::string_view Key, uint16_t Type) {
    // The padding goes in before the offset is taken, so it counts neither in this node's length
    // nor in that of the sibling before it.
    Align();
    const size_t at = FOut.size();
    Put16(0);
    Put16(0);
    Put16(Type);
    PutText(Key);
    // Pads after the key so that the value or first child starts aligned. "Translation" takes 6
    // header bytes and 24 key bytes, 30 in all, so its value starts at 32.
    Align();
    return at;
  }
  void Value(const void* Data, size_t Bytes, uint16_t ValueLength, size_t Node) {
    Set16(Node + 2, ValueLength);
    const auto* p = static_cast<const uint8_t*>(Data);
    FOut.insert(FOut.end(), p, p + Bytes);
  }
  void TextValue(std::string_view Text, size_t Node) {
    const size_t start = FOut.size();
    PutText(Text);
    // A text length counts 16-bit units with the terminator, not bytes: "1.0" gives 4.
    Set16(Node + 2, static_cast<uint16_t>((FOut.size() - start) / 2));
  }
  void End(size_t Node) { Set16(Node, static_cast<uint16_t>(FOut.size() - Node)); }

  std::vector<uint8_t> Take() { return std::move(FOut); }

 private:
  void Align() {
    while (FOut.size() % 4) FOut.push_back(0);
  }
  void Put16(uint16_t V) {
    FOut.push_back(static_cast<uint8_t>(V));
    FOut.push_back(static_cast<uint8_t>(V >> 8));
  }
  void Set16(size_t At, uint16_t V) {
    FOut[At] = static_cast<uint8_t>(V);
    FOut[At + 1] = static_cast<uint8_t>(V >> 8);
  }
  // The text as UTF-16LE with its terminator.
  void PutText(std::string_view Text) {
    for (char16_t c : Utf8ToUtf16(Text)) Put16(c);
    Put16(0);
  }

  std::vector<uint8_t> FOut;
};

}  // namespace

VS_FIXEDFILEINFO MakeFixedInfo(const uint16_t (&FileVersion)[4],
                               const uint16_t (&ProductVersion)[4], uint32_t FileType) {
  VS_FIXEDFILEINFO f{};
  f.dwSignature = VS_FFI_SIGNATURE;
  f.dwStrucVersion = VS_FFI_STRUCVERSION;
  f.dwFileVersionMS = uint32_t{FileVersion[0]} << 16 | FileVersion[1];
  f.dwFileVersionLS = uint32_t{FileVersion[2]} << 16 | FileVersion[3];
  f.dwProductVersionMS = uint32_t{ProductVersion[0]} << 16 | ProductVersion[1];
  f.dwProductVersionLS = uint32_t{ProductVersion[2]} << 16 | ProductVersion[3];
  f.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  f.dwFileOS = VOS_UNKNOWN;
  f.dwFileType = FileType;
  return f;
}

std::vector<uint8_t> BuildBlock(const TBlockFields& Fields) {
  TWriter w;
  const size_t root = w.Begin("VS_VERSION_INFO", 0);
  // The record as 13 little-endian words.
  uint32_t words[13];
  static_assert(sizeof words == sizeof(VS_FIXEDFILEINFO));
  std::memcpy(words, &Fields.Fixed, sizeof words);
  uint8_t fixed[sizeof words];
  // The shifts give the low byte first whatever the byte order of the host.
  for (size_t i = 0; i < 13; ++i)
    for (size_t k = 0; k < 4; ++k) fixed[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
  w.Value(fixed, sizeof fixed, sizeof fixed, root);

  const size_t info = w.Begin("StringFileInfo", 1);
  char key[9];
  // Four hex digits each: language 0x0409 with code page 1200 gives "040904B0", which fills key
  // together with its terminator.
  std::snprintf(key, sizeof key, "%04X%04X", Fields.Language, Fields.CodePage);
  const size_t table = w.Begin(key, 1);
  for (const auto& [name, value] : Fields.Strings) {
    // An empty string gets no node, so a reader finds the name absent rather than blank.
    if (value.empty()) continue;
    const size_t s = w.Begin(name, 1);
    w.TextValue(value, s);
    w.End(s);
  }
  w.End(table);
  w.End(info);

  const size_t vars = w.Begin("VarFileInfo", 1);
  const size_t translation = w.Begin("Translation", 0);
  const uint8_t pair[4] = {
      static_cast<uint8_t>(Fields.Language), static_cast<uint8_t>(Fields.Language >> 8),
      static_cast<uint8_t>(Fields.CodePage), static_cast<uint8_t>(Fields.CodePage >> 8)};
  w.Value(pair, sizeof pair, sizeof pair, translation);
  w.End(translation);
  w.End(vars);
  w.End(root);
  std::vector<uint8_t> block = w.Take();
  // One check at the end is enough: no node is longer than the root, which spans the whole block,
  // so if the block fits, End cut no length short.
  if (block.size() > 0xFFFF) return {};  // lengths are 16-bit words
  return block;
}

}  // namespace versionblock
