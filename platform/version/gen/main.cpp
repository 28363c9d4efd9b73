// Writes the C++ source that puts a module's version block into its version section.
//
//   quillet_versiongen OUT.cpp FILE_VERSION PRODUCT_VERSION app|dll [Key=Value...]
//
// Versions are a.b.c.d (missing parts are 0); strings are UTF-8 and kept in the order given.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/version/versionblock.h"

namespace {

// Fills Out from left to right: "3.10" gives {3, 10, 0, 0}. Empty text fails because no part is
// counted. On failure Out may hold the parts read so far, so use it only when the result is true.
bool ParseVersion(const std::string& Text, uint16_t (&Out)[4]) {
  std::istringstream in(Text);
  std::string part;
  int n = 0;
  for (auto& v : Out) v = 0;
  while (std::getline(in, part, '.')) {
    // The n == 4 test stops a fifth part before it could be stored past the end of Out. With at
    // most five digits, std::stoul sees 99999 at the largest and cannot throw; the range test then
    // refuses 65536 to 99999.
    if (n == 4 || part.empty() || part.size() > 5 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned long v = std::stoul(part);
    if (v > 0xFFFF) return false;
    Out[n++] = static_cast<uint16_t>(v);
  }
  return n > 0;
}

int Fail(const std::string& Why) {
  std::cerr << "quillet_versiongen: " << Why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("usage: OUT.cpp FILE_VERSION PRODUCT_VERSION app|dll [Key=Value...]");
  const std::string out = argv[1];
  uint16_t file[4], product[4];
  if (!ParseVersion(argv[2], file)) return Fail(std::string("bad file version: ") + argv[2]);
  if (!ParseVersion(argv[3], product)) return Fail(std::string("bad product version: ") + argv[3]);
  const std::string kind = argv[4];
  if (kind != "app" && kind != "dll") return Fail("the kind is app or dll, not " + kind);

  versionblock::TBlockFields fields;
  fields.Fixed = versionblock::MakeFixedInfo(file, product, kind == "app" ? VFT_APP : VFT_DLL);
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    // The first '=' splits, so "A=b=c" is key A with value "b=c". "Key=" passes here, and
    // BuildBlock leaves the empty value out.
    if (eq == 0 || eq == std::string::npos) return Fail("not Key=Value: " + arg);
    fields.Strings.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
  }
  const std::vector<uint8_t> block = versionblock::BuildBlock(fields);
  if (block.empty()) return Fail("the strings do not fit a version block");

  std::ostringstream src;
  // gnu::used keeps the compiler from dropping a static array that nothing refers to.
  src << "// Written by the build: this module's version block.\n"
      << "[[gnu::section(\"" << QUILLET_VERSION_SECTION << "\"), gnu::used, gnu::aligned(4)]]\n"
      << "static const unsigned char kQuilletVersionBlock[" << block.size() << "] = {";
  for (size_t i = 0; i < block.size(); ++i) {
    // Without the cast a uint8_t would be streamed as a character, not as a number.
    src << (i % 16 ? " " : "\n   ") << static_cast<unsigned>(block[i]) << ",";
  }
  src << "\n};\n";

  // Unchanged text is not rewritten, so the module is not rebuilt.
  {
    std::ifstream old(out, std::ios::binary);
    std::ostringstream have;
    have << old.rdbuf();
    if (old && have.str() == src.str()) return 0;
  }
  const std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << src.str();
    // The flush brings out write errors before the rename, so a failed write leaves the old OUT in
    // place.
    if (!f.flush()) return Fail("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) return Fail("cannot write " + out);
  return 0;
}
