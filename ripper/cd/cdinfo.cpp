/*
 * Polls a CD player on a UI-thread timer, notices the door opening and closing, and loads the
 * inserted disc's names and play order from an ini file. A tick first asks whether the device is
 * open, then compares the door state with the remembered one; an opened door marks a check as
 * pending. While that check is pending, ticks look for a disc whose first track is audio, derive
 * the section name from its table of contents, and read that section over default values before
 * OnReady fires. The player adapter at the top answers these questions from a CD reader and also
 * steps between tracks.
 */
#include "ripper/cd/cdinfo.h"

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/cdda/msf.h"
#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/win/paths.h"
#include "ripper/cd/cdreader.h"

namespace {

// The first Count characters of a UTF-8 text.
std::string FirstChars(const std::string& Text, size_t Count) {
  // Continuation bytes (10xxxxxx) are skipped, so the cut falls in front of a lead byte and never
  // inside a character: "aéb" with Count 2 gives the three bytes of "aé".
  size_t chars = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == Count) return Text.substr(0, i);
  }
  return Text;
}

// The file-name part of a path, after the last '/' or '\'.
size_t NameStart(const std::string& Path) {
  // For an empty path, or one that ends in a separator, the result equals the size of the path;
  // SetIniFile uses that to detect a missing file name.
  const size_t sep = Path.find_last_of("/\\");
  return sep == std::string::npos ? 0 : sep + 1;
}

// A decimal number as the class library reads one: optional sign, digits only.
bool ReadNumber(const std::string& Word, long& Value) {
  if (Word.empty() || Word.size() > 18) return false;
  char* end = nullptr;
  errno = 0;
  Value = std::strtol(Word.c_str(), &end, 10);
  // strtol skips leading blanks by itself, so they are refused here; a lone sign fails because the
  // end pointer stays on it.
  return errno == 0 && *end == '\0' && Word[0] != ' ' && Word[0] != '\t';
}

}  // namespace

void TMMCDReaderPlayer::SetCDReader(TMMCDReader* Reader) {
  if (Reader == FReader) return;
  if (FReader) RemoveFreeNotification(FReader);
  FReader = Reader;
  if (FReader) FreeNotification(FReader);
}

void TMMCDReaderPlayer::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FReader && static_cast<TComponent*>(FReader) == AComponent)
    FReader = nullptr;
}

// Must be true before DoorOpen, MediaPresent or FirstTrackIsAudio is called, as those use FReader
// without a null test. A reader opened for copying counts as not open, which keeps the polling off
// it.
bool TMMCDReaderPlayer::DeviceOpen() {
  return FReader && FReader->GetDeviceID() >= 0 &&
         FReader->GetDeviceID() < FReader->DeviceList().Count() && !FReader->OpenedForCopying();
}

bool TMMCDReaderPlayer::DoorOpen() { return FReader->GetStatus() == 5 || !FReader->IsReady(); }

bool TMMCDReaderPlayer::MediaPresent() { return FReader->IsReady(); }

bool TMMCDReaderPlayer::FirstTrackIsAudio() {
  TCDToc toc;
  return ReadTOC(toc) && !toc.empty() && toc.front().Kind == 1;
}

bool TMMCDReaderPlayer::ReadTOC(TCDToc& Toc) { return CDReaderToc(*FReader, Toc); }

bool TMMCDReaderPlayer::Playing() { return FReader && FReader->GetStatus() == 2; }

// Returns the zero-based table entry that holds the current position, with Frames as the offset
// into it. Without a reader, a valid table or a position, or when the position lies outside the
// entries, it returns -1 and Frames stays 0.
int32_t TMMCDReaderPlayer::PlayingEntry(int32_t& Frames) {
  Frames = 0;
  uint32_t at = 0;
  if (!FReader || !FReader->TableValid() || !FReader->GetPosition(at)) return -1;
  const int64_t frame = MSFToFrames(at);
  TMMCDTrack t;
  for (int32_t i = 0; FReader->TrackList().GetTrack(i, t); ++i) {
    const int64_t start = MSFToFrames(t.Start);
    if (frame >= start && frame < start + MSFToFrames(t.Length)) {
      Frames = static_cast<int32_t>(frame - start);
      return i;
    }
  }
  return -1;
}

uint32_t TMMCDReaderPlayer::Position() {
  int32_t frames = 0;
  const int32_t entry = PlayingEntry(frames);
  // Outside the table the drive's own track number stands, at its start.
  const int32_t track = entry >= 0 ? entry + 1 : (FReader ? FReader->GetCurrentTrack() : 1);
  const uint32_t minute = static_cast<uint32_t>(frames / CDFramesPerMinute);
  const uint32_t second = static_cast<uint32_t>(frames / CDFramesPerSecond % 60);
  const uint32_t frame = static_cast<uint32_t>(frames % CDFramesPerSecond);
  // Packs track, minute, second and frame from the low byte up. Entry 2 at offset 4580, with 75
  // frames a second, is track 3 at 1:01 and 5 frames: 0x05010103. The minute is capped at 255 so
  // that it can't spill into the seconds.
  return (static_cast<uint32_t>(track) & 0xFF) | (std::min<uint32_t>(minute, 255) << 8) |
         (second << 16) | (frame << 24);
}

void TMMCDReaderPlayer::Next() {
  int32_t frames = 0;
  if (!Playing()) return;
  const int32_t entry = PlayingEntry(frames);
  if (entry < 0) return;
  TMMCDTrack t;
  // Entries of another kind are passed over; after the last audio track nothing happens, with no
  // wrap to the start.
  for (int32_t i = entry + 1; FReader->TrackList().GetTrack(i, t); ++i)
    if (t.Kind == 1) {
      FReader->PlayTrack(i);
      return;
    }
}

void TMMCDReaderPlayer::Previous() {
  int32_t frames = 0;
  if (!Playing()) return;
  const int32_t entry = PlayingEntry(frames);
  if (entry < 0) return;
  TMMCDTrack t;
  // Within the first second of a track it goes back one entry, provided that entry is audio;
  // otherwise the current track restarts.
  if (frames < CDFramesPerSecond && FReader->TrackList().GetTrack(entry - 1, t) && t.Kind == 1) {
    FReader->PlayTrack(entry - 1);
  } else {
    FReader->PlayTrack(entry);
  }
}

void TMMCDReaderPlayer::Stop() {
  if (FReader) FReader->StopAudio();
}

TMMCDInfo::TMMCDInfo(TComponent* AOwner) : TComponent(AOwner) {
  FIniFileName = GetWindowsDir() + "/cdplayer.ini";
  if (!InState(csDesigning)) {
    FIni = std::make_unique<TIniFile>(FIniFileName);
    FTimer = std::make_unique<QTimer>();
    FTimer->setInterval(FInterval);
    QTimer::connect(FTimer.get(), &QTimer::timeout, [this] {
      // An exception must not travel through Qt's event loop, so it is handed to the application
      // here.
      try {
        TimerTick();
      } catch (...) {
        Application()->HandleException(std::current_exception());
      }
    });
    FTimer->start();
  }
}

TMMCDInfo::~TMMCDInfo() = default;

void TMMCDInfo::Destroy() {
  if (FTimer) FTimer->stop();
  SetPlayer(nullptr);
  TComponent::Destroy();
}

void TMMCDInfo::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // A player need not be a component, hence the cast. One that isn't gives no notice when freed,
  // so its owner has to call SetPlayer(nullptr) first.
  if (Operation == opRemove && FPlayer && dynamic_cast<TComponent*>(FPlayer) == AComponent)
    FPlayer = nullptr;
}

void TMMCDInfo::SetPlayer(TMMCDInfoPlayer* Value) {
  ASSERT_UI_THREAD();
  if (Value == FPlayer) return;
  if (auto* old = dynamic_cast<TComponent*>(FPlayer)) RemoveFreeNotification(old);
  FPlayer = Value;
  if (auto* now = dynamic_cast<TComponent*>(FPlayer)) FreeNotification(now);
}

void TMMCDInfo::SetInterval(int32_t Value) {
  ASSERT_UI_THREAD();
  if (Value == FInterval) return;
  FInterval = Value;
  if (FTimer) FTimer->setInterval(std::max<int32_t>(Value, 0));
}

void TMMCDInfo::SetEnabled(bool Value) {
  ASSERT_UI_THREAD();
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (!FTimer) return;
  if (Value)
    FTimer->start();
  else
    FTimer->stop();
}

void TMMCDInfo::SetIniFile(const std::string& Value) {
  ASSERT_UI_THREAD();
  // A value without a file name is ignored, and a bare name is placed in the Windows directory.
  if (Value == FIniFileName || NameStart(Value) == Value.size()) return;
  FIniFileName = NameStart(Value) == 0 ? GetWindowsDir() + "/" + Value : Value;
  if (!InState(csDesigning)) FIni = std::make_unique<TIniFile>(FIniFileName);
}

bool TMMCDInfo::DiscPresent() { return FPlayer->MediaPresent() && FPlayer->FirstTrackIsAudio(); }

void TMMCDInfo::TimerTick() {
  ASSERT_UI_THREAD();
  if (FPlayer && FPlayer->DeviceOpen()) {
    const bool open = FPlayer->DoorOpen();
    if (open && !FDoorOpen) {
      FDoorOpen = true;
      FCheckPending = true;
      if (OnDoorOpen) OnDoorOpen(this);
    } else if (!open && FDoorOpen) {
      FDoorOpen = false;
      if (OnDoorClose) OnDoorClose(this);
    }
    if (FCheckPending) {
      TCDToc toc;
      if (DiscPresent() && FPlayer->ReadTOC(toc) && !toc.empty()) {
        // ReadEntry takes its section name from FDiscID, so this comes first. The pending flag is
        // cleared after the read, so a read that throws is tried again on the next tick, but
        // before OnReady, so a throwing handler doesn't cause a second read.
        FDiscID = CDInfoSectionName(CDInfoPlayerDiscID(toc));
        ReadEntry(static_cast<int>(toc.size()));
        FCheckPending = false;
        if (OnReady) OnReady(this);
      } else {
        FDiscID = kNoDisc;
      }
    }
  }
  if (OnTimer) OnTimer(this);
}

void TMMCDInfo::SetNumPlay(uint8_t Value) {
  // A changed count discards the old order and fills it with zeros; an equal count keeps the
  // entries.
  if (Value != FPlayOrder.size()) FPlayOrder.assign(Value, 0);
  FNumPlay = Value;
}

void TMMCDInfo::ReadEntry(int Tracks) {
  if (!FIni) return;
  const auto tracks = static_cast<uint8_t>(std::min(Tracks, 255));
  // Defaults are set first because they also serve as the fallback for keys the section lacks.
  FEntryType = 1;
  FArtist = "New Artist";
  FTitle = "New Title";
  FNumTracks = tracks;
  FTrackNames.clear();
  for (int i = 1; i <= tracks; ++i) FTrackNames.push_back("Track " + std::to_string(i));
  SetNumPlay(tracks);
  for (uint8_t i = 0; i < tracks; ++i) FPlayOrder[i] = i;

  const std::string& section = FDiscID;
  if (FIni->ReadInteger(section, "EntryType", 0) != 1) return;
  FArtist = FirstChars(FIni->ReadString(section, "artist", FArtist), kMaxName);
  FTitle = FirstChars(FIni->ReadString(section, "title", FTitle), kMaxName);
  FNumTracks = static_cast<uint8_t>(FIni->ReadInteger(section, "numtracks", FNumTracks));
  // One name for each track of the disc; keys beyond the disc's tracks are not read.
  const int names = std::min<int>(FNumTracks, tracks);
  for (int i = 0; i < names; ++i)
    FTrackNames[static_cast<size_t>(i)] =
        FIni->ReadString(section, std::to_string(i), FTrackNames[static_cast<size_t>(i)]);
  // Every play-order entry is a track of the disc.
  SetNumPlay(static_cast<uint8_t>(std::min<int>(
      static_cast<uint8_t>(FIni->ReadInteger(section, "numplay", FNumPlay)), tracks)));
  std::string order = FIni->ReadString(section, "order", "");
  if (order.empty()) return;
  // The added blank ends the last word like the others.
  order += ' ';
  const int limit = std::min<int>(FNumTracks, tracks);
  for (int i = 0; i < FNumPlay; ++i) {
    const size_t blank = order.find(' ');
    const std::string word = blank == std::string::npos ? order : order.substr(0, blank);
    long v = 0;
    if (!ReadNumber(word, v)) {
      // The unreadable word stays in the text, so the entries after it also get their own index.
      // The same happens once the text runs out.
      FPlayOrder[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
      continue;
    }
    order.erase(0, blank == std::string::npos ? order.size() : blank + 1);
    // An out-of-range number is consumed and replaced by the entry's own index: "2 7 0" on a
    // three-track disc gives 2, 1, 0.
    FPlayOrder[static_cast<size_t>(i)] = static_cast<uint8_t>(v >= 0 && v < limit ? v : i);
  }
}
