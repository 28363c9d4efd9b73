#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/win/paths.h"

namespace {

// ---------------------------------------------------------------------------------------
// The tree

struct TValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;  // REG_SZ without its NUL
};

struct TKey {
  std::string name;
  std::vector<TValue> values;
  std::vector<std::unique_ptr<TKey>> keys;

  TKey() = default;
  TKey(TKey&&) = default;
  TKey& operator=(TKey&&) = default;
  TKey(const TKey& o) : name(o.name), values(o.values) {
    for (const auto& k : o.keys) keys.push_back(std::make_unique<TKey>(*k));
  }
  TKey& operator=(const TKey& o) {
    if (this != &o) {
      TKey copy(o);
      name = std::move(copy.name);
      values = std::move(copy.values);
      keys = std::move(copy.keys);
    }
    return *this;
  }
};

const char* const RootNames[] = {
    "HKEY_CLASSES_ROOT",  "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", "",
    "HKEY_CURRENT_CONFIG"};
constexpr int RootCount = 6;

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x < 128) x = static_cast<unsigned char>(std::tolower(x));
    if (y < 128) y = static_cast<unsigned char>(std::tolower(y));
    if (x != y) return false;
  }
  return true;
}

TKey* Child(TKey* k, const std::string& name) {
  for (auto& c : k->keys)
    if (SameName(c->name, name)) return c.get();
  return nullptr;
}

TKey* ChildOrNew(TKey* k, const std::string& name) {
  if (TKey* c = Child(k, name)) return c;
  k->keys.push_back(std::make_unique<TKey>());
  k->keys.back()->name = name;
  return k->keys.back().get();
}

TValue* FindValue(TKey* k, const std::string& name) {
  for (auto& v : k->values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// The tree holds one key a root, named as the root.
TKey* RootOf(TKey& tree, int root) { return ChildOrNew(&tree, RootNames[root]); }

TKey* Walk(TKey& tree, int root, const std::vector<std::string>& path, bool create) {
  TKey* k = RootOf(tree, root);
  for (const std::string& p : path) {
    TKey* c = create ? ChildOrNew(k, p) : Child(k, p);
    if (!c) return nullptr;
    k = c;
  }
  return k;
}

// ---------------------------------------------------------------------------------------
// The file format

int RootIndex(const std::string& name) {
  for (int i = 0; i < RootCount; ++i)
    if (RootNames[i][0] && SameName(name, RootNames[i])) return i;
  return -1;
}

std::vector<std::string> SplitKeyPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t sep = path.find('\\', start);
    if (sep == std::string::npos) sep = path.size();
    if (sep > start) out.push_back(path.substr(start, sep - start));
    start = sep + 1;
  }
  return out;
}

bool ValidKeyName(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text at s[pos] ('"' there); escapes \\ \" and \xHH. False when unterminated.
bool ParseQuoted(const std::string& s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return true;
    if (c == '\\') {
      if (pos >= s.size()) return false;
      char e = s[pos++];
      if (e == 'x') {
        if (pos + 2 > s.size()) return false;
        int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        pos += 2;
      } else {
        out.push_back(e);
      }
    } else {
      out.push_back(c);
    }
  }
  return false;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  static const char hex[] = "0123456789abcdef";
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

bool ParseHexList(const std::string& s, size_t pos, std::vector<uint8_t>& out) {
  out.clear();
  while (pos < s.size()) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    if (pos >= s.size()) break;
    if (pos + 2 > s.size()) return false;
    int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    pos += 2;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    if (pos < s.size()) {
      if (s[pos] != ',') return false;
      ++pos;
    }
  }
  return true;
}

// One value line: "name"=data or @=data. False for anything unsound.
bool ParseValueLine(const std::string& line, TValue& v) {
  size_t pos = 0;
  if (line[0] == '@') {
    v.name.clear();
    pos = 1;
  } else if (!ParseQuoted(line, pos, v.name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  const std::string rest = line.substr(pos);
  if (!rest.empty() && rest[0] == '"') {
    size_t p = 0;
    std::string text;
    if (!ParseQuoted(rest, p, text) || p != rest.size()) return false;
    v.type = REG_SZ;
    v.data.assign(text.begin(), text.end());
    return true;
  }
  if (rest.compare(0, 6, "dword:") == 0) {
    const std::string digits = rest.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<uint32_t>(d);
    }
    v.type = REG_DWORD;
    v.data.resize(4);
    std::memcpy(v.data.data(), &n, 4);
    return true;
  }
  if (rest.compare(0, 4, "hex:") == 0) {
    v.type = REG_BINARY;
    return ParseHexList(rest, 4, v.data);
  }
  if (rest.compare(0, 4, "hex(") == 0) {
    const size_t close = rest.find("):", 4);
    if (close == std::string::npos || close == 4 || close > 12) return false;
    uint32_t t = 0;
    for (size_t i = 4; i < close; ++i) {
      int d = HexDigit(rest[i]);
      if (d < 0) return false;
      t = t * 16 + static_cast<uint32_t>(d);
    }
    v.type = t;
    return ParseHexList(rest, close + 2, v.data);
  }
  return false;
}

void SetValueIn(TKey* k, TValue v) {
  if (TValue* old = FindValue(k, v.name)) {
    old->type = v.type;
    old->data = std::move(v.data);
  } else {
    k->values.push_back(std::move(v));
  }
}

void ParseText(const std::string& text, TKey& tree) {
  TKey* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    // Gather one logical line; a trailing '\' continues it on the next.
    std::string line;
    for (;;) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string piece = text.substr(pos, end - pos);
      pos = end + 1;
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      if (!line.empty()) {
        size_t lead = piece.find_first_not_of(" \t");
        piece = lead == std::string::npos ? std::string() : piece.substr(lead);
      }
      if (!piece.empty() && piece.back() == '\\') {
        piece.pop_back();
        line += piece;
        if (pos >= text.size()) break;
        continue;
      }
      line += piece;
      break;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = nullptr;
      const size_t close = line.rfind(']');
      if (close == std::string::npos || close < 1) continue;
      const std::string path = line.substr(1, close - 1);
      if (!path.empty() && path[0] == '-') continue;
      std::vector<std::string> parts = SplitKeyPath(path);
      if (parts.empty()) continue;
      const int root = RootIndex(parts[0]);
      if (root < 0) continue;
      bool sound = true;
      for (const auto& p : parts) sound = sound && ValidKeyName(p);
      if (!sound) continue;
      parts.erase(parts.begin());
      current = Walk(tree, root, parts, true);
      continue;
    }
    if (!current) continue;
    TValue v;
    if (line[0] == '"' || line[0] == '@') {
      if (ParseValueLine(line, v)) SetValueIn(current, std::move(v));
    }
  }
}

void WriteKey(const TKey& k, const std::string& path, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += "[" + path + "]\n";
  for (const TValue& v : k.values) {
    std::string line = v.name.empty() ? std::string("@") : Quote(v.name);
    line += "=";
    const bool text =
        v.type == REG_SZ && std::find(v.data.begin(), v.data.end(), 0) == v.data.end();
    if (text) {
      line += Quote(std::string(v.data.begin(), v.data.end()));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
      uint32_t n;
      std::memcpy(&n, v.data.data(), 4);
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", n);
      line += buf;
    } else {
      if (v.type == REG_BINARY) {
        line += "hex:";
      } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        line += buf;
      }
      size_t width = line.size();
      for (size_t i = 0; i < v.data.size(); ++i) {
        if (width > 76) {
          line += "\\\n  ";
          width = 2;
        }
        line.push_back(hex[v.data[i] >> 4]);
        line.push_back(hex[v.data[i] & 15]);
        width += 2;
        if (i + 1 < v.data.size()) {
          line.push_back(',');
          ++width;
        }
      }
    }
    out += line + "\n";
  }
  out += "\n";
  for (const auto& c : k.keys) WriteKey(*c, path + "\\" + c->name, out);
}

std::string WriteText(const TKey& tree) {
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  for (const auto& root : tree.keys)
    for (const auto& c : root->keys) WriteKey(*c, root->name + "\\" + c->name, out);
  return out;
}

// ---------------------------------------------------------------------------------------
// The store: the tree of this process and its changes not yet saved

enum TOpKind { opCreateKey, opDeleteKey, opSetValue, opDeleteValue };

struct TOp {
  TOpKind kind;
  int root;
  std::vector<std::string> path;
  TValue value;  // name only for opDeleteValue
};

void DeleteKeyIn(TKey& tree, int root, const std::vector<std::string>& path) {
  if (path.empty()) return;
  std::vector<std::string> parent(path.begin(), path.end() - 1);
  TKey* p = Walk(tree, root, parent, false);
  if (!p) return;
  auto it = std::find_if(p->keys.begin(), p->keys.end(),
                         [&](const auto& c) { return SameName(c->name, path.back()); });
  if (it != p->keys.end()) p->keys.erase(it);
}

void Apply(TKey& tree, const TOp& op) {
  switch (op.kind) {
    case opCreateKey:
      Walk(tree, op.root, op.path, true);
      break;
    case opDeleteKey:
      DeleteKeyIn(tree, op.root, op.path);
      break;
    case opSetValue:
      SetValueIn(Walk(tree, op.root, op.path, true), op.value);
      break;
    case opDeleteValue:
      if (TKey* k = Walk(tree, op.root, op.path, false)) {
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const TValue& v) { return SameName(v.name, op.value.name); });
        if (it != k->values.end()) k->values.erase(it);
      }
      break;
  }
}

struct TIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const TIdentity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

TIdentity IdentityOf(const std::string& path) {
  TIdentity id;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  return id;
}

bool ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A read error is not the end of the file: never save over a tree read in part.
      close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

struct TStore {
  std::mutex lock;
  // guarded by lock
  std::string path;
  TKey tree;
  TIdentity identity;
  bool loaded = false;
  std::vector<TOp> journal;
  std::set<HKEY__*> handles;

  // Brings the tree up to the file, unless changes of ours wait to be saved.
  void Refresh() {
    const std::string now = RegistryFileName();
    if (now != path) {
      path = now;
      loaded = false;
      journal.clear();
    }
    if (!journal.empty()) return;
    const TIdentity id = IdentityOf(path);
    if (loaded && id == identity) return;
    std::string text;
    TKey fresh;
    if (ReadWhole(path, text)) ParseText(text, fresh);
    tree = std::move(fresh);
    identity = id;
    loaded = true;
  }

  void Change(TOp op) {
    Refresh();
    Apply(tree, op);
    journal.push_back(std::move(op));
  }

  // Saves the waiting changes over a fresh read of the file, under the lock file.
  LONG Flush() {
    if (journal.empty()) return ERROR_SUCCESS;
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    ForceDirectories(dir);
    const int lockFd =
        open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return ERROR_CANTWRITE;
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    LONG result = ERROR_CANTWRITE;
    std::string text;
    if (ReadWhole(path, text)) {
      TKey merged;
      ParseText(text, merged);
      for (const TOp& op : journal) Apply(merged, op);
      static std::atomic<unsigned> counter{0};
      const std::string temp =
          path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
      const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        const bool ok = WriteAll(fd, WriteText(merged)) && fsync(fd) == 0;
        close(fd);
        if (ok && rename(temp.c_str(), path.c_str()) == 0) {
          const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
          }
          tree = std::move(merged);
          identity = IdentityOf(path);
          journal.clear();
          result = ERROR_SUCCESS;
        } else {
          unlink(temp.c_str());
        }
      }
    }
    flock(lockFd, LOCK_UN);
    close(lockFd);
    return result;
  }
};

TStore& Store() {
  static TStore s;
  return s;
}

}  // namespace

// A handle: a key named by its root and path.
struct HKEY__ {
  int root;
  std::vector<std::string> path;
};

namespace {

int PredefinedIndex(HKEY key) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000005u && v != 0x80000004u)
    return static_cast<int>(v - 0x80000000u);
  return -1;
}

// Root and path of a handle; false for an unknown one. Caller holds the store's lock.
bool Locate(TStore& s, HKEY key, int& root, std::vector<std::string>& path) {
  const int pre = PredefinedIndex(key);
  if (pre >= 0) {
    root = pre;
    path.clear();
    return true;
  }
  if (!key || !s.handles.count(key)) return false;
  root = key->root;
  path = key->path;
  return true;
}

// A handle's place in the store, held under the store's lock for as long as it lives.
struct TLocated {
  explicit TLocated(HKEY key) : s(Store()), guard(s.lock), ok(Locate(s, key, root, path)) {}

  // The key at root and path in the tree brought up to the file; null when it is gone.
  TKey* Current() {
    s.Refresh();
    return Walk(s.tree, root, path, false);
  }

  TStore& s;
  std::lock_guard<std::mutex> guard;
  int root = 0;
  std::vector<std::string> path;
  const bool ok;  // false for an unknown handle
};

LONG OpenOrCreate(HKEY key, const std::string& subKey, bool create, HKEY* result,
                  DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  TLocated at(key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  for (const std::string& p : SplitKeyPath(subKey)) {
    if (!ValidKeyName(p)) return ERROR_INVALID_PARAMETER;
    at.path.push_back(p);
  }
  const bool exists = at.Current() != nullptr;
  if (!exists) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    at.s.Change({opCreateKey, at.root, at.path, {}});
  }
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  HKEY h = new HKEY__{at.root, at.path};
  at.s.handles.insert(h);
  *result = h;
  // A key made through a root alone has no handle of its own to save it later.
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFileName() {
  if (const char* f = std::getenv("QUILLET_REGISTRY_FILE"); f && *f) return f;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  if (base.empty()) {
    const char* h = std::getenv("HOME");
    base = std::string(h && *h ? h : "/tmp") + "/.config";
  }
  return base + "/quillet/registry.reg";
}

std::string NormalizeRegistryText(const std::string& Text) {
  TKey tree;
  ParseText(Text, tree);
  return WriteText(tree);
}

bool IsPredefinedRegKey(HKEY Key) { return PredefinedIndex(Key) >= 0; }

LONG RegOpenKeyEx(HKEY Key, const std::string& SubKey, DWORD, REGSAM, HKEY* Result) {
  return OpenOrCreate(Key, SubKey, false, Result, nullptr);
}

LONG RegOpenKey(HKEY Key, const std::string& SubKey, HKEY* Result) {
  return OpenOrCreate(Key, SubKey, false, Result, nullptr);
}

LONG RegCreateKeyEx(HKEY Key, const std::string& SubKey, HKEY* Result, DWORD* Disposition) {
  return OpenOrCreate(Key, SubKey, true, Result, Disposition);
}

LONG RegCreateKey(HKEY Key, const std::string& SubKey, HKEY* Result) {
  return OpenOrCreate(Key, SubKey, true, Result, nullptr);
}

LONG RegFlushKey(HKEY Key) {
  TLocated at(Key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  at.s.Refresh();
  return at.s.Flush();
}

LONG RegCloseKey(HKEY Key) {
  TStore& s = Store();
  std::lock_guard<std::mutex> guard(s.lock);
  if (PredefinedIndex(Key) >= 0) return ERROR_SUCCESS;
  if (!Key || !s.handles.count(Key)) return ERROR_INVALID_HANDLE;
  s.handles.erase(Key);
  delete Key;
  s.Refresh();
  return s.Flush();
}

LONG RegQueryValueEx(HKEY Key, const std::string& ValueName, DWORD* Type, void* Data,
                     DWORD* DataSize) {
  TLocated at(Key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  TKey* k = at.Current();
  if (!k) return ERROR_FILE_NOT_FOUND;
  const TValue* v = FindValue(k, ValueName);
  if (!v) return ERROR_FILE_NOT_FOUND;
  std::vector<uint8_t> bytes = v->data;
  if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) bytes.push_back(0);
  if (Type) *Type = v->type;
  if (!DataSize) return Data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(bytes.size());
  if (Data && *DataSize < need) {
    *DataSize = need;
    return ERROR_MORE_DATA;
  }
  if (Data && need) std::memcpy(Data, bytes.data(), need);
  *DataSize = need;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY Key, const std::string& ValueName, DWORD Type, const void* Data,
                   DWORD DataSize) {
  if (DataSize && !Data) return ERROR_INVALID_PARAMETER;
  TLocated at(Key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  if (Type == REG_DWORD && DataSize != 4) return ERROR_INVALID_PARAMETER;
  TValue v;
  v.name = ValueName;
  v.type = Type;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  v.data.assign(p, p + DataSize);
  if (Type == REG_SZ || Type == REG_EXPAND_SZ) {
    auto nul = std::find(v.data.begin(), v.data.end(), 0);
    v.data.erase(nul, v.data.end());
  }
  at.s.Change({opSetValue, at.root, at.path, std::move(v)});
  return PredefinedIndex(Key) >= 0 ? at.s.Flush() : ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY Key, const std::string& ValueName) {
  TLocated at(Key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  TKey* k = at.Current();
  if (!k || !FindValue(k, ValueName)) return ERROR_FILE_NOT_FOUND;
  TValue v;
  v.name = ValueName;
  at.s.Change({opDeleteValue, at.root, at.path, std::move(v)});
  return PredefinedIndex(Key) >= 0 ? at.s.Flush() : ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY Key, const std::string& SubKey) {
  TLocated at(Key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  const std::vector<std::string> sub = SplitKeyPath(SubKey);
  if (sub.empty()) return ERROR_INVALID_PARAMETER;  // a key does not delete itself
  at.path.insert(at.path.end(), sub.begin(), sub.end());
  if (!at.Current()) return ERROR_FILE_NOT_FOUND;
  at.s.Change({opDeleteKey, at.root, at.path, {}});
  // Deleting has no handle whose closing would save it.
  return at.s.Flush();
}

LONG RegEnumKeyNames(HKEY Key, std::vector<std::string>& Names) {
  Names.clear();
  TLocated at(Key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  TKey* k = at.Current();
  if (!k) return ERROR_FILE_NOT_FOUND;
  for (const auto& c : k->keys) Names.push_back(c->name);
  return ERROR_SUCCESS;
}

LONG RegEnumValueNames(HKEY Key, std::vector<std::string>& Names) {
  Names.clear();
  TLocated at(Key);
  if (!at.ok) return ERROR_INVALID_HANDLE;
  TKey* k = at.Current();
  if (!k) return ERROR_FILE_NOT_FOUND;
  for (const auto& v : k->values) Names.push_back(v.name);
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// TRegistry

namespace {

[[noreturn]] void RaiseGet(const std::string& name) {
  throw ERegistryException("Failed to get data for '" + name + "'");
}
[[noreturn]] void RaiseType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}
[[noreturn]] void RaiseSet(const std::string& name) {
  throw ERegistryException("Failed to set data for '" + name + "'");
}

}  // namespace

TRegistry::TRegistry() : FRootKey(HKEY_CURRENT_USER) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY Value) {
  if (Value == FRootKey) return;
  CloseKey();
  FRootKey = Value;
}

std::string TRegistry::Resolve(const std::string& Key) const {
  if (!Key.empty() && Key[0] == '\\') return Key.substr(1);
  if (FCurrentKey && !FCurrentPath.empty()) return FCurrentPath + "\\" + Key;
  return Key;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  const std::string path = Resolve(Key);
  HKEY h = nullptr;
  const LONG r = CanCreate ? RegCreateKeyEx(FRootKey, path, &h) : RegOpenKey(FRootKey, path, &h);
  if (r != ERROR_SUCCESS) return false;
  CloseKey();
  FCurrentKey = h;
  FCurrentPath = path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) { return OpenKey(Key, false); }

void TRegistry::CloseKey() {
  if (FCurrentKey) {
    RegCloseKey(FCurrentKey);
    FCurrentKey = nullptr;
    FCurrentPath.clear();
  }
}

bool TRegistry::KeyExists(const std::string& Key) {
  HKEY h = nullptr;
  if (RegOpenKey(FRootKey, Resolve(Key), &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool TRegistry::DeleteKey(const std::string& Key) {
  return RegDeleteKey(FRootKey, Resolve(Key)) == ERROR_SUCCESS;
}

bool TRegistry::ValueExists(const std::string& Name) { return GetDataSize(Name) >= 0; }

bool TRegistry::DeleteValue(const std::string& Name) {
  return RegDeleteValue(ValueKey(), Name) == ERROR_SUCCESS;
}

int32_t TRegistry::GetDataSize(const std::string& Name) {
  DWORD size = 0;
  if (RegQueryValueEx(ValueKey(), Name, nullptr, nullptr, &size) != ERROR_SUCCESS) return -1;
  return static_cast<int32_t>(size);
}

DWORD TRegistry::GetDataType(const std::string& Name) {
  DWORD type = REG_NONE;
  if (RegQueryValueEx(ValueKey(), Name, &type, nullptr, nullptr) != ERROR_SUCCESS) return REG_NONE;
  return type;
}

std::string TRegistry::ReadString(const std::string& Name) {
  HKEY k = ValueKey();
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(k, Name, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) RaiseType(Name);
  std::string out(size, '\0');
  if (RegQueryValueEx(k, Name, &type, out.data(), &size) != ERROR_SUCCESS) RaiseGet(Name);
  out.resize(size);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

int32_t TRegistry::ReadInteger(const std::string& Name) {
  DWORD type = 0, size = 4;
  int32_t value = 0;
  const LONG r = RegQueryValueEx(ValueKey(), Name, &type, &value, &size);
  if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) RaiseGet(Name);
  if (type != REG_DWORD || r != ERROR_SUCCESS) RaiseType(Name);
  return value;
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

int32_t TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, int32_t BufSize) {
  HKEY k = ValueKey();
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(k, Name, &type, nullptr, &size) != ERROR_SUCCESS) return 0;
  if (type != REG_BINARY && type != REG_NONE) RaiseType(Name);
  if (BufSize < 0 || size > static_cast<DWORD>(BufSize)) RaiseGet(Name);
  size = static_cast<DWORD>(BufSize);
  if (RegQueryValueEx(k, Name, &type, Buffer, &size) != ERROR_SUCCESS) RaiseGet(Name);
  return static_cast<int32_t>(size);
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  if (!FCurrentKey || RegSetValueEx(FCurrentKey, Name, REG_SZ, Value.c_str(),
                                    static_cast<DWORD>(Value.size() + 1)) != ERROR_SUCCESS)
    RaiseSet(Name);
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
  if (!FCurrentKey || RegSetValueEx(FCurrentKey, Name, REG_DWORD, &Value, 4) != ERROR_SUCCESS)
    RaiseSet(Name);
}

void TRegistry::WriteBool(const std::string& Name, bool Value) {
  WriteInteger(Name, Value ? 1 : 0);
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, int32_t BufSize) {
  if (!FCurrentKey || BufSize < 0 ||
      RegSetValueEx(FCurrentKey, Name, REG_BINARY, Buffer, static_cast<DWORD>(BufSize)) !=
          ERROR_SUCCESS)
    RaiseSet(Name);
}
