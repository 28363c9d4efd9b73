// The naming rules of finished files: mask expansion, title cleaning, the path a mask gives
// under the output folder, and the renames of a batch. No widgets; the main window passes
// the texts of its controls.
//
// Text that comes from outside (CDDB, cdplayer.ini, a tag, a title typed into the track
// list) never makes a folder: in a file name every substituted value is cleaned of path
// separators, control characters, the characters FAT, exFAT and SMB refuse, and of "." and
// ".." as whole values. Only the literal mask ("\" and "/" alike) and the output folder
// carry separators.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace names {

// The Part's expansion of the codes %O %Z %T %A %S %L, values inserted as they are (the tag
// masks take it).
std::string ExpandMask(const std::string& Mask, int32_t Track, const std::string& Album,
                       const std::string& OutputDir, const std::string& Title,
                       const std::string& Artist);

// The same expansion for a file name: %A %S %L cleaned (CleanPathValue), %O as given
// without its trailing separator, and "\" of the mask turned into "/".
std::string ExpandFileMask(const std::string& Mask, int32_t Track, const std::string& Album,
                           const std::string& OutputDir, const std::string& Title,
                           const std::string& Artist);

// A title reduced to letters, digits, blanks and ' ( ) , - [ ] _ ~; every other character
// becomes "_", and one trailing "_" is dropped.
std::string CleanName(const std::string& Text);

// A value made safe as a part of one name component (see the file comment).
std::string CleanPathValue(const std::string& Text);

// Component cut to at most MaxBytes bytes at a UTF-8 character boundary; with
// KeepExtension the part from the last "." stays whole.
std::string CutComponent(const std::string& Component, size_t MaxBytes, bool KeepExtension);

// The absolute, lexically clean path of an expanded file mask: a relative result is taken
// under OutputDir (stays relative when OutputDir is empty), and each component is cut to
// what the file system allows.
std::string TargetPath(const std::string& Expanded, const std::string& OutputDir);

// The renames of one batch. A file that the batch put in place is never replaced by a
// later rename of the same batch; Reset starts a new batch. UI thread only.
class TRenamer {
 public:
  // Moves the regular file From to To (anything else is refused): the parent folders are
  // made; the same file (by identity) is left as it is (a change of case alone is done); a folder
  // or a file of this batch as target is refused; across file systems the file is copied, then
  // removed. Nothing is deleted before the move. False with Error set when the file keeps its old
  // name.
  bool Rename(const std::string& From, const std::string& To, std::string& Error);
  // Records a file as made by this batch.
  void Produced(const std::string& File);
  void Reset() { FProduced.clear(); }

 private:
  std::set<std::pair<dev_t, ino_t>> FProduced;
};

// Moves a finished file Source (TrackNN.wav) to the ".mp3" name beside it, replacing an
// older file of that name; a failure is silent. The result is the target name.
std::string MakeTargetName(const std::string& Source);

// Copies From to To through a temporary file in To's folder, then removes From. False
// with Error set, and nothing changed, when it fails.
bool MoveAcrossFileSystems(const std::string& From, const std::string& To, std::string& Error);

}  // namespace names
