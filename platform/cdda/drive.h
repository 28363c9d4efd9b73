// One CD drive of a library handle: a real drive or a disc image, both read through a
// libcdio handle that is opened when first needed and opened again after the medium
// changed (libcdio reads the table of contents once per handle). The caller serialises
// every call on a drive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cdda/cdda.h"
#include "platform/cdda/msf.h"

typedef struct _CdIo CdIo_t;
typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

namespace cdda {

struct TocTrack {
  int Number = 0;
  int32_t Start = 0;  // first sector
  bool Audio = true;
  uint8_t Control = 0;
};

struct Toc {
  std::vector<TocTrack> Tracks;
  int32_t Leadout = 0;  // first sector after the last track
};

// The library code of a libcdio driver result; every code has a text.
int32_t DriverStatus(int Drc);

// Owners of libcdio handles, each freed by its own function.
struct CdioCloser {
  void operator()(CdIo_t* P) const;
};
struct ParanoiaDriveCloser {  // leaves the CdIo_t it was made on
  void operator()(cdrom_drive_t* P) const;
};
struct ParanoiaCloser {
  void operator()(cdrom_paranoia_t* P) const;
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioCloser>;
using ParanoiaDrivePtr = std::unique_ptr<cdrom_drive_t, ParanoiaDriveCloser>;
using ParanoiaPtr = std::unique_ptr<cdrom_paranoia_t, ParanoiaCloser>;

class Drive {
 public:
  virtual ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  virtual std::string Name() = 0;

  int32_t Open(int32_t Mode);
  int32_t Close();  // ends copies, unlocks the door, releases the handle

  int32_t Ready();
  int32_t Status();
  int32_t ReadToc(TCDDATrackList& List);
  int32_t SetSpeed(uint16_t Speed);
  int32_t Lock(bool On);
  int32_t CurrentTrack();
  int32_t Play(uint32_t Start, uint32_t Length);
  int32_t StopPlay();
  // Where analogue play is, or where it stopped: an absolute address, packed MSF.
  int32_t Position(uint32_t& MSF);

  int32_t Read(void* Buffer, int32_t First, int32_t Count);
  int32_t InitBurst(int32_t Sectors, int32_t First, int32_t Count);
  int32_t ReadBurst(void* Buffer);
  int32_t DoneBurst();
  int32_t InitSync(int32_t Sectors, int32_t First, int32_t Count);
  int32_t ReadSync(void* Buffer);
  int32_t DoneSync();

 protected:
  Drive() = default;

  // Opens Cdio on the medium now in the drive; a status.
  virtual int32_t Attach() = 0;
  // Whether the medium differs from the one Cdio was opened on.
  virtual bool MediumChanged() = 0;
  // Checks or corrects the table libcdio gave; a status.
  virtual int32_t CheckToc(Toc& /*T*/) { return CDDA_OK; }
  // After Cdio was destroyed.
  virtual void Detached() {}

  virtual int32_t DoReady() { return EnsureDisc(); }
  // Sectors one libcdio read may ask for.
  virtual int32_t ReadChunk() const { return 24; }
  virtual int32_t DoStatus() = 0;
  virtual int32_t DoSpeed(uint16_t Speed) = 0;
  virtual int32_t DoLock(bool On) = 0;
  virtual int32_t DoCurrentTrack() = 0;
  virtual int32_t DoPlay(int32_t FirstLba, int32_t EndLba) = 0;
  virtual int32_t DoStop() = 0;
  // The absolute frame (lead-in included) that play has reached.
  virtual int32_t DoPosition(int32_t& Frame) = 0;

  // The number of the track that holds absolute frame Frame; -1 outside the disc or
  // without a table.
  int TrackAt(int32_t Frame);

  // Reads Count sectors at First as the medium stores them (no byte swap): a status,
  // CDDA_OK only when every byte of them was read.
  virtual int32_t ReadRaw(void* Buffer, int32_t First, int32_t Count);
  // The synchronised reader's block read: the number of sectors read from First on (at
  // most Count), negative when none could be read. Through libcdio's own by default.
  virtual long ParanoiaBlocks(void* Buffer, int32_t First, long Count);

  // A handle on the current medium (reopened after a change unless a copy pins it).
  int32_t EnsureHandle();
  // A handle and its table of contents.
  int32_t EnsureDisc();
  void Detach();

  CdioPtr Cdio;
  bool BigEndian = false;  // the medium delivers big-endian samples
  // What a synchronised read that lost sectors reports; ParanoiaBlocks may say why.
  int32_t ParanoiaFailure = CDDA_ERR_READ;

 private:
  struct Copy {
    bool Active = false;
    int32_t Sectors = 0;
    int32_t Next = 0;
    int32_t End = 0;
  };

  int32_t LoadToc();
  int32_t CheckRange(int32_t First, int32_t Count) const;
  int32_t ReadSectors(void* Buffer, int32_t First, int32_t Count);
  // The synchronised reader's hooks; they find the drive through the reading thread.
  static long ParanoiaRead(cdrom_drive_t* D, void* Buffer, int32_t First, long Sectors);
  static void ParanoiaEvent(long Position, int Event);
  int32_t PrepareCopy(Copy& C, int32_t Sectors, int32_t First, int32_t Count);
  bool Pinned() const { return FMode == 1; }

  int32_t FMode = -1;  // -1 closed, 0 control, 1 copying
  bool FLocked = false;
  Toc FToc;
  bool FTocValid = false;
  Copy FBurst;
  Copy FSync;
  // Declared after Cdio, so freed before it.
  ParanoiaDrivePtr FParanoiaDrive;
  ParanoiaPtr FParanoia;
  long (*FLibcdioRead)(cdrom_drive_t*, void*, int32_t, long) = nullptr;  // paranoia's own
  // Sectors of the disc that a block read of this copy delivered: anything else that
  // paranoia hands back is made up.
  std::vector<bool> FRead;
  bool FSkipped = false;  // paranoia gave up on a sector of the current read
};

// A real drive at a device path.
std::unique_ptr<Drive> MakeDeviceDrive(const std::string& Path);
// A ".cue" image; the bin is the one its FILE line names.
std::unique_ptr<Drive> MakeImageDrive(const std::string& CuePath);

// What image drives read their bins with, in place of pread (a fault seam for tests;
// null restores pread). Set while no image is read.
using BinReadFunc = ssize_t (*)(int Fd, void* Buffer, size_t Bytes, off_t Offset);
void SetBinReadFunc(BinReadFunc Read);

// Where a drive of the list is: a device path or a cue sheet.
struct DriveSlot {
  std::string Path;
  bool Image = false;
  char Letter = 0;  // 'D', 'E', ... in list order; 0 once the letters run out
};

// The drives every handle lists, in this order: the real drives that libcdio finds
// (sorted by device path), then the ".cue" files of each folder of CDDA_IMAGE_PATH
// (colon-separated; a folder's sheets sorted by name; an entry may also name a sheet).
std::vector<DriveSlot> ListDrives();

std::unique_ptr<Drive> MakeDrive(const DriveSlot& Slot);

}  // namespace cdda
