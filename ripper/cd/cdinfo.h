// TMMCDInfo, the CD watcher: on a timer it notices the drive door opening and closing and
// an audio disc becoming readable, computes the disc's identifier in the Windows CD
// player's file cdplayer.ini and reads the disc's entry from it. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/win/profile.h"
#include "ripper/cd/discid.h"

class QTimer;

// What the watcher asks of the media player on the CD drive.
class TMMCDInfoPlayer {
 public:
  virtual ~TMMCDInfoPlayer() = default;
  virtual bool DeviceOpen() = 0;         // the player's device is open
  virtual bool DoorOpen() = 0;           // the player's mode is the open mode
  virtual bool MediaPresent() = 0;       // a disc is in the drive
  virtual bool FirstTrackIsAudio() = 0;  // track 1 is an audio track
  // The tracks' absolute starts and lengths; the disc length is the first start to the
  // end of the last track.
  virtual bool ReadTOC(TCDToc& Toc) = 0;
};

class TMMCDReader;

// The CD reader's drive as the watcher's player. A drive without a readable disc reads
// as the open mode, as the Windows media player reports a closed empty drive, so a disc
// put in (or an image made) is noticed. While the reader copies, its device counts as
// closed and the drive is left alone.
class TMMCDReaderPlayer : public TComponent, public TMMCDInfoPlayer {
 public:
  explicit TMMCDReaderPlayer(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  TMMCDReader* CDReader() const { return FReader; }
  void SetCDReader(TMMCDReader* Reader);

  bool DeviceOpen() override;
  bool DoorOpen() override;
  bool MediaPresent() override;
  bool FirstTrackIsAudio() override;
  bool ReadTOC(TCDToc& Toc) override;

  // The media player's side, on the reader's table of contents (entry i is track i + 1).
  // Whether the drive plays.
  bool Playing();
  // The play position in the multimedia interface's TMSF packing: the track in byte 0,
  // the minute, second and frame within that track in bytes 1 to 3.
  uint32_t Position();
  // While the drive plays: the next audio track, or the start of the playing track (the
  // track before when play is within its first second). Nothing while it does not play.
  // A drive that refuses raises EMMCDDAError.
  void Next();
  void Previous();
  void Stop();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // The table entry that holds the play position, and the frames played of it; -1 when
  // the position is outside the table.
  int32_t PlayingEntry(int32_t& Frames);

  TMMCDReader* FReader = nullptr;
};

class TMMCDInfo : public TComponent {
 public:
  static constexpr const char* kNoDisc = "No Disc";
  static constexpr size_t kMaxName = 49;  // characters of the artist and the title

  explicit TMMCDInfo(TComponent* AOwner = nullptr);
  ~TMMCDInfo() override;

  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // The player to watch; a component player is unlinked when it is freed.
  TMMCDInfoPlayer* Player() const { return FPlayer; }
  void SetPlayer(TMMCDInfoPlayer* Value);
  const std::string& IniFile() const { return FIniFileName; }
  void SetIniFile(const std::string& Value);

  TNotifyEvent OnTimer;
  TNotifyEvent OnReady;
  TNotifyEvent OnDoorOpen;
  TNotifyEvent OnDoorClose;

  // One tick of the timer; also callable directly.
  void TimerTick();

  bool DoorIsOpen() const { return FDoorOpen; }
  bool CheckPending() const { return FCheckPending; }
  const std::string& DiscID() const { return FDiscID; }  // lower-case hex, or "No Disc"

  // The disc's entry.
  uint8_t EntryType() const { return FEntryType; }
  const std::string& Artist() const { return FArtist; }
  const std::string& Title() const { return FTitle; }
  uint8_t NumTracks() const { return FNumTracks; }
  const std::vector<std::string>& TrackNames() const { return FTrackNames; }
  uint8_t NumPlay() const { return FNumPlay; }
  const std::vector<uint8_t>& PlayOrder() const { return FPlayOrder; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Destroy() override;

 private:
  bool DiscPresent();
  void ReadEntry(int Tracks);
  void SetNumPlay(uint8_t Value);

  int32_t FInterval = 500;
  bool FEnabled = true;
  TMMCDInfoPlayer* FPlayer = nullptr;
  std::string FIniFileName;
  std::unique_ptr<TIniFile> FIni;
  std::unique_ptr<QTimer> FTimer;

  bool FDoorOpen = false;
  bool FCheckPending = true;
  std::string FDiscID = kNoDisc;

  uint8_t FEntryType = 0;
  std::string FArtist, FTitle;
  uint8_t FNumTracks = 0;
  std::vector<std::string> FTrackNames;
  uint8_t FNumPlay = 0;
  std::vector<uint8_t> FPlayOrder;
};
