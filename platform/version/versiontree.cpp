// The VS_VERSIONINFO tree: checking a raw block, the buffer the entries hand out, and the
// sub-block lookup. Each node is wLength, wValueLength, wType, a terminated UTF-16 key,
// padding to 4, the value, padding to 4, then its children; offsets are relative to the
// block, which starts 4-byte aligned.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/version/utf16.h"
#include "platform/version/versionblock.h"

namespace versionblock {

namespace {

// Deeper than any real block (root, file info, table, string).
constexpr int kMaxDepth = 8;

constexpr size_t Align4(size_t N) { return (N + 3) & ~size_t{3}; }

uint16_t Get16(const uint8_t* B, size_t Off) {
  return static_cast<uint16_t>(B[Off] | (B[Off + 1] << 8));
}

struct TNode {
  size_t Begin = 0;
  size_t End = 0;  // Begin + wLength
  size_t KeyBegin = 0;
  size_t KeyUnits = 0;  // without the terminator
  uint16_t Type = 0;
  size_t ValueBegin = 0;
  size_t ValueEnd = 0;  // cut to the node
  size_t ChildrenBegin = 0;
};

// The node at Off within [.., Limit); false when its header, length or key do not fit.
bool ParseNode(const uint8_t* B, size_t Limit, size_t Off, TNode& N) {
  if (Off > Limit || Limit - Off < 6) return false;
  const size_t length = Get16(B, Off);
  if (length < 6 || length > Limit - Off) return false;
  N.Begin = Off;
  N.End = Off + length;
  const uint16_t valueLength = Get16(B, Off + 2);
  N.Type = Get16(B, Off + 4);
  N.KeyBegin = Off + 6;
  size_t p = N.KeyBegin;
  while (true) {
    if (N.End - p < 2) return false;  // key without a terminator
    if (Get16(B, p) == 0) break;
    p += 2;
  }
  N.KeyUnits = (p - N.KeyBegin) / 2;
  N.ValueBegin = std::min(Align4(p + 2), N.End);
  // Text values count UTF-16 units; some writers count bytes there, so cut to the node.
  const size_t valueBytes = N.Type == 1 ? size_t{valueLength} * 2 : valueLength;
  N.ValueEnd = std::min(N.ValueBegin + valueBytes, N.End);
  N.ChildrenBegin = std::min(Align4(N.ValueEnd), N.End);
  return true;
}

bool KeyEquals(const uint8_t* B, const TNode& N, std::string_view Name) {
  const std::string key = Utf16ToUtf8(B + N.KeyBegin, N.KeyUnits);
  if (key.size() != Name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char a = key[i], b = Name[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Calls Visit for each child of Parent in order, until it returns false. A child that does
// not fit ends the list (zero padding in a parent reads that way too).
template <typename F>
void ForEachChild(const uint8_t* B, const TNode& Parent, F&& Visit) {
  size_t off = Parent.ChildrenBegin;
  TNode child;
  while (ParseNode(B, Parent.End, off, child)) {
    if (!Visit(child)) return;
    off = Align4(child.End);  // each child is at least 6 bytes: the walk always advances
  }
}

bool FindChild(const uint8_t* B, const TNode& Parent, std::string_view Name, TNode& Found) {
  bool found = false;
  ForEachChild(B, Parent, [&](const TNode& C) {
    if (!KeyEquals(B, C, Name)) return true;
    Found = C;
    found = true;
    return false;
  });
  return found;
}

bool ParseRoot(const uint8_t* B, size_t Size, TNode& Root) {
  return ParseNode(B, Size, 0, Root) && KeyEquals(B, Root, "VS_VERSION_INFO");
}

// Where the UTF-8 copy of the string whose value starts at ValueBegin lives: every unit of a
// value has four bytes there, more than its UTF-8 form and the terminator need.
size_t ShadowOffset(size_t RawSize, size_t ValueBegin) { return Align4(RawSize) + 2 * ValueBegin; }

bool IsStringFileInfo(const uint8_t* B, const TNode& N) {
  return KeyEquals(B, N, "StringFileInfo");
}

}  // namespace

bool CheckBlock(std::vector<uint8_t>& Raw) {
  TNode root;
  if (!ParseRoot(Raw.data(), Raw.size(), root)) return false;
  Raw.resize(root.End);
  return true;
}

uint32_t QueryBufferSize(size_t RawSize) {
  return static_cast<uint32_t>(Align4(RawSize) + 2 * RawSize);
}

void MakeQueryBuffer(const std::vector<uint8_t>& Raw, uint8_t* Data) {
  const size_t size = QueryBufferSize(Raw.size());
  std::memset(Data, 0, size);
  std::memcpy(Data, Raw.data(), Raw.size());
  const uint8_t* b = Raw.data();
  TNode root;
  if (!ParseRoot(b, Raw.size(), root)) return;
  // Every string of every table: whichever one a lookup finds has its copy.
  ForEachChild(b, root, [&](const TNode& Info) {
    if (!IsStringFileInfo(b, Info)) return true;
    ForEachChild(b, Info, [&](const TNode& Table) {
      ForEachChild(b, Table, [&](const TNode& S) {
        const size_t rawUnits = (S.ValueEnd - S.ValueBegin) / 2;
        if (rawUnits == 0) return true;  // no room of its own; the lookup gives ""
        size_t units = rawUnits;
        for (size_t i = 0; i < units; ++i) {
          if (Get16(b, S.ValueBegin + 2 * i) == 0) {
            units = i;
            break;
          }
        }
        const std::string text = Utf16ToUtf8(b + S.ValueBegin, units);
        std::memcpy(Data + ShadowOffset(Raw.size(), S.ValueBegin), text.c_str(), text.size() + 1);
        return true;
      });
      return true;
    });
    return true;
  });
}

}  // namespace versionblock

bool VerQueryValueA(const void* Block, const char* SubBlock, void** Buffer, uint32_t* Len) {
  using namespace versionblock;
  if (Buffer) *Buffer = nullptr;
  if (Len) *Len = 0;
  if (!Block || !SubBlock || !Buffer || !Len) return false;
  const auto* b = static_cast<const uint8_t*>(Block);
  // The buffer came from GetFileVersionInfoA: the root's length is the raw block's.
  const size_t rawSize = Get16(b, 0);
  TNode node;
  if (!ParseRoot(b, rawSize, node)) return false;

  int depth = 0;
  bool inStrings = false;
  std::string_view path(SubBlock);
  while (!path.empty()) {
    const size_t sep = path.find('\\');
    const std::string_view name = path.substr(0, sep);
    path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
    if (name.empty()) continue;
    if (++depth > kMaxDepth) return false;
    TNode child;
    if (!FindChild(b, node, name, child)) return false;
    if (depth == 1) inStrings = IsStringFileInfo(b, child);
    node = child;
  }

  if (depth == 0) {
    if (node.ValueEnd - node.ValueBegin < sizeof(VS_FIXEDFILEINFO)) return false;
    uint32_t signature;
    std::memcpy(&signature, b + node.ValueBegin, 4);
    if (signature != VS_FFI_SIGNATURE) return false;
    *Buffer = const_cast<uint8_t*>(b + node.ValueBegin);
    *Len = sizeof(VS_FIXEDFILEINFO);
    return true;
  }
  if (inStrings && depth == 3) {
    if (node.ValueEnd - node.ValueBegin < 2) {
      static const char kEmpty[] = "";
      *Buffer = const_cast<char*>(kEmpty);
      return true;
    }
    auto* text = const_cast<uint8_t*>(b + ShadowOffset(rawSize, node.ValueBegin));
    const size_t room = QueryBufferSize(rawSize) - ShadowOffset(rawSize, node.ValueBegin);
    const size_t length = strnlen(reinterpret_cast<char*>(text), room);
    *Buffer = text;
    *Len = length ? static_cast<uint32_t>(length + 1) : 0;
    return true;
  }
  *Buffer = const_cast<uint8_t*>(b + node.ValueBegin);
  *Len = static_cast<uint32_t>(node.ValueEnd - node.ValueBegin);
  return true;
}
