/*
 * Derives the WAV path from the first environment setting that is not empty and has MakePrivateDir
 * vet the folder.
 */
#include "minirip/sorvex/tempfile.h"

#include <cstdlib>

#include "platform/win/paths.h"

namespace sorvex {

namespace {

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string TempWavPath(std::string* Folder) {
  std::string dir = Env("SORVEX_TEMP_DIR");
  if (dir.empty()) {
    std::string cache = Env("XDG_CACHE_HOME");
    if (cache.empty()) {
      const std::string home = Env("HOME");
      if (home.empty()) return {};
      cache = home + "/.cache";
    }
    dir = cache + "/sorvex";
  }
  // Set before the folder is vetted, so the caller can name it after a failure.
  if (Folder) *Folder = dir;
  dir = MakePrivateDir(dir);
  return dir.empty() ? std::string() : dir + "/temp.wav";
}

}  // namespace sorvex
