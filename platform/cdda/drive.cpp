/*
 * Does the work that device and image drives share, while a subclass supplies attaching, noticing
 * a changed medium and controlling play. Calls that need the disc go through EnsureDisc, which
 * opens the libcdio handle, loads the table of contents once and keeps both until Detach. Audio is
 * read directly with Read, in blocks with InitBurst and ReadBurst, or through paranoia with
 * InitSync and ReadSync. All three need Open with mode 1 first, which pins the handle so that
 * sector numbers keep their meaning.
 */
#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include "platform/cdda/drive.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cstring>

namespace cdda {
namespace {

constexpr int kParanoiaRetries = 20;

// Swaps each pair of bytes in place, turning 16-bit samples to the other byte order. An odd last
// byte stays put: of 5 bytes, 0/1 and 2/3 change places and 4 is left.
void SwapBytes(void* Buffer, size_t Bytes) {
  auto* p = static_cast<uint8_t*>(Buffer);
  for (size_t i = 0; i + 1 < Bytes; i += 2) std::swap(p[i], p[i + 1]);
}

// The drive whose synchronised read runs on this thread: paranoia's hooks carry no
// context of their own, and every call on a drive runs under its lock on one thread.
thread_local Drive* GParanoiaReader = nullptr;

// Names the reading drive for as long as the scope lives and restores the previous one on every
// way out of ReadSync, its failures included.
class ParanoiaScope {
 public:
  explicit ParanoiaScope(Drive* D) : FPrevious(GParanoiaReader) { GParanoiaReader = D; }
  ~ParanoiaScope() { GParanoiaReader = FPrevious; }
  ParanoiaScope(const ParanoiaScope&) = delete;
  ParanoiaScope& operator=(const ParanoiaScope&) = delete;

 private:
  Drive* FPrevious;
};

}  // namespace

void CdioCloser::operator()(CdIo_t* P) const { cdio_destroy(P); }
// Drive::Cdio owns the handle underneath, so freeing it here as well would destroy it twice.
void ParanoiaDriveCloser::operator()(cdrom_drive_t* P) const { cdio_cddap_close_no_free_cdio(P); }
void ParanoiaCloser::operator()(cdrom_paranoia_t* P) const { cdio_paranoia_free(P); }

// Driver code -3 becomes CDDA_ERR_DRIVER_BASE + 3, which cdda_GetErrorText turns back into -3 to
// find the driver's text.
int32_t DriverStatus(int Drc) {
  if (Drc == DRIVER_OP_SUCCESS) return CDDA_OK;
  // libcdio's codes are negative; anything else is a failure it gave no code for.
  return Drc < 0 ? CDDA_ERR_DRIVER_BASE - Drc : CDDA_ERR_DRIVER_BASE;
}

// Members are freed here without Detach, and the subclass is already gone, so its Detached no
// longer runs. A subclass with something to release calls Detach in its own destructor, as
// ImageDrive does.
Drive::~Drive() = default;

// The copies end first because paranoia's objects work on Cdio. Clearing FTocValid makes the next
// EnsureDisc load the table of whatever medium is attached then.
void Drive::Detach() {
  DoneBurst();
  DoneSync();
  Cdio.reset();
  FTocValid = false;
  Detached();
}

// A changed medium is looked for only while nothing depends on the handle. When pinned or during a
// copy the old handle stays, since a new one could give the same sector numbers to other music.
int32_t Drive::EnsureHandle() {
  if (Cdio && !Pinned() && !FBurst.Active && !FSync.Active && MediumChanged()) Detach();
  if (Cdio) return CDDA_OK;
  return Attach();
}

int32_t Drive::EnsureDisc() {
  // This must precede the test of FTocValid: it may detach and so clear the flag, and the old
  // medium's table would otherwise be taken for the new one's.
  int32_t rc = EnsureHandle();
  if (rc != CDDA_OK) return rc;
  if (FTocValid) return CDDA_OK;
  rc = LoadToc();
  // A handle without a readable table is dropped, so that the next call reads anew.
  if (rc != CDDA_OK && !Pinned()) Detach();
  return rc;
}

// FTocValid is set only at the very end, so a table that fails halfway is not used by later calls.
int32_t Drive::LoadToc() {
  FToc = Toc();
  const track_t first = cdio_get_first_track_num(Cdio.get());
  const track_t count = cdio_get_num_tracks(Cdio.get());
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
    return CDDA_ERR_NO_DISC;
  // A longer table is cut at CDDA_MAX_TOC_ENTRIES - 1 tracks, which also bounds the entries
  // ReadToc writes.
  for (int i = 0; i < count && i < CDDA_MAX_TOC_ENTRIES - 1; ++i) {
    const track_t t = static_cast<track_t>(first + i);
    TocTrack track;
    track.Number = t;
    track.Start = cdio_get_track_lsn(Cdio.get(), t);
    track.Audio = cdio_get_track_format(Cdio.get(), t) == TRACK_FORMAT_AUDIO;
    // Bit 1 means copying is permitted and bit 0 pre-emphasis, so a track with both has Control 3.
    if (cdio_get_track_copy_permit(Cdio.get(), t) == CDIO_TRACK_FLAG_TRUE) track.Control |= 2;
    if (cdio_get_track_preemphasis(Cdio.get(), t) == CDIO_TRACK_FLAG_TRUE) track.Control |= 1;
    if (track.Start == CDIO_INVALID_LSN) return CDDA_ERR_NO_DISC;
    // Starts must rise strictly, because CheckRange, ReadToc and TrackAt take the next track's
    // start as the end of a track.
    if (!FToc.Tracks.empty() && track.Start <= FToc.Tracks.back().Start) return CDDA_ERR_IMAGE;
    FToc.Tracks.push_back(track);
  }
  FToc.Leadout = cdio_get_track_lsn(Cdio.get(), CDIO_CDROM_LEADOUT_TRACK);
  // CheckToc may replace the leadout, as ImageDrive does, so the leadout is tested only
  // afterwards.
  const int32_t rc = CheckToc(FToc);
  if (rc != CDDA_OK) return rc;
  if (FToc.Leadout == CDIO_INVALID_LSN || FToc.Leadout <= FToc.Tracks.back().Start)
    return CDDA_ERR_IMAGE;
  FTocValid = true;
  return CDDA_OK;
}

// Tests the half-open range First to First + Count against the loaded table. The sum is taken in
// 64 bits because it can exceed an int32_t. With a data track at 0 to 999 and audio from 1000,
// First 999 and Count 2 is refused, as 999 < 1000 and 1001 > 0, while First 1000 passes.
int32_t Drive::CheckRange(int32_t First, int32_t Count) const {
  if (Count < 0 || First < 0) return CDDA_ERR_RANGE;
  const int64_t end = static_cast<int64_t>(First) + Count;
  if (end > FToc.Leadout) return CDDA_ERR_RANGE;
  for (size_t i = 0; i < FToc.Tracks.size(); ++i) {
    const int64_t ts = FToc.Tracks[i].Start;
    const int64_t te = i + 1 < FToc.Tracks.size() ? FToc.Tracks[i + 1].Start : FToc.Leadout;
    if (!FToc.Tracks[i].Audio && First < te && end > ts) return CDDA_ERR_DATA_TRACK;
  }
  return CDDA_OK;
}

// Mode 0 succeeds without touching the medium. Mode 1 needs a readable disc, and when there is
// none the drive ends up closed.
int32_t Drive::Open(int32_t Mode) {
  if (Mode != 0 && Mode != 1) return CDDA_ERR_PARAMETER;
  if (Mode == 1) {
    FMode = 0;  // not pinned while the medium is checked
    const int32_t rc = EnsureDisc();
    if (rc != CDDA_OK) {
      FMode = -1;
      return rc;
    }
  }
  FMode = Mode;
  return CDDA_OK;
}

int32_t Drive::Close() {
  DoneBurst();
  DoneSync();
  // The door is unlocked while the handle still exists. FLocked is then cleared even if unlocking
  // failed, and Close reports success all the same.
  if (FLocked) Lock(false);
  FLocked = false;
  FMode = -1;
  Detach();
  return CDDA_OK;
}

int32_t Drive::Ready() { return DoReady(); }

int32_t Drive::Status() { return DoStatus(); }

int32_t Drive::ReadToc(TCDDATrackList& List) {
  const int32_t rc = EnsureDisc();
  if (rc != CDDA_OK) return rc;
  // The caller's list is cleared only once the table is there, so a failed call leaves it as it
  // was.
  std::memset(&List, 0, sizeof List);
  const auto n = static_cast<int32_t>(FToc.Tracks.size());
  for (int32_t i = 0; i < n; ++i) {
    const TocTrack& t = FToc.Tracks[i];
    const int32_t end = i + 1 < n ? FToc.Tracks[i + 1].Start : FToc.Leadout;
    TCDDATocEntry& e = List.Entries[i];
    e.Sector = t.Start;
    // Start is absolute, lead-in included, unlike Sector. Length is a plain difference: a track
    // from sector 1000 to 4000 has 3000 frames, or 40 seconds.
    e.Start = FramesToMSF(static_cast<uint32_t>(t.Start + CDLeadIn));
    e.Length = FramesToMSF(static_cast<uint32_t>(end - t.Start));
    e.Kind = t.Audio ? 1 : 0;
    e.Track = static_cast<uint8_t>(t.Number);
    e.Control = t.Control;
  }
  List.Count = n;
  return CDDA_OK;
}

int32_t Drive::SetSpeed(uint16_t Speed) { return DoSpeed(Speed); }

int32_t Drive::Lock(bool On) {
  const int32_t rc = DoLock(On);
  // Only a successful change is remembered, so Close unlocks just what was locked through here.
  if (rc == CDDA_OK) FLocked = On;
  return rc;
}

int32_t Drive::CurrentTrack() { return DoCurrentTrack(); }

int32_t Drive::Play(uint32_t Start, uint32_t Length) {
  const int32_t rc = EnsureDisc();
  if (rc != CDDA_OK) return rc;
  // Start is an absolute address, so the lead-in comes off for the comparison with the leadout and
  // goes back on for DoPlay. A Start at the lead-in's end with a Length of 750 frames plays from
  // CDLeadIn up to, but not including, CDLeadIn + 750.
  const int32_t first = static_cast<int32_t>(MSFToFrames(Start)) - CDLeadIn;
  const int32_t count = static_cast<int32_t>(MSFToFrames(Length));
  if (first < 0 || count <= 0 || static_cast<int64_t>(first) + count > FToc.Leadout)
    return CDDA_ERR_RANGE;
  return DoPlay(first + CDLeadIn, first + count + CDLeadIn);
}

int32_t Drive::StopPlay() { return DoStop(); }

int32_t Drive::Position(uint32_t& MSF) {
  int32_t frame = 0;
  const int32_t rc = DoPosition(frame);
  // FramesToMSF takes an unsigned count, so a negative frame is raised to 0 first. On failure MSF
  // is left alone.
  if (rc == CDDA_OK) MSF = FramesToMSF(static_cast<uint32_t>(std::max(frame, 0)));
  return rc;
}

int Drive::TrackAt(int32_t Frame) {
  if (EnsureDisc() != CDDA_OK) return -1;
  const int32_t sector = Frame - CDLeadIn;
  if (FToc.Tracks.empty() || sector < FToc.Tracks.front().Start || sector >= FToc.Leadout)
    return -1;
  // The last track that starts at or before the sector wins. With tracks 1 to 3 at 0, 1000 and
  // 5000, sector 4999 gives 2 and sector 5000 gives 3.
  int number = FToc.Tracks.front().Number;
  for (const TocTrack& t : FToc.Tracks)
    if (t.Start <= sector) number = t.Number;
  return number;
}

int32_t Drive::ReadRaw(void* Buffer, int32_t First, int32_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  for (int32_t done = 0; done < Count;) {
    // With a chunk of 24, a Count of 60 is read as 24, 24 and 12. A failing chunk ends the read
    // and leaves the earlier ones in Buffer.
    const int32_t n = std::min(ReadChunk(), Count - done);
    const int drc = cdio_read_audio_sectors(Cdio.get(), p + static_cast<size_t>(done) * CDFrameSize,
                                            First + done, static_cast<uint32_t>(n));
    if (drc != DRIVER_OP_SUCCESS) return drc == DRIVER_OP_ERROR ? CDDA_ERR_READ : DriverStatus(drc);
    done += n;
  }
  return CDDA_OK;
}

int32_t Drive::ReadSectors(void* Buffer, int32_t First, int32_t Count) {
  const int32_t rc = ReadRaw(Buffer, First, Count);
  if (rc != CDDA_OK) return rc;
  // Swapped only after the whole range was read. Paranoia's reads don't pass here; InitSync tells
  // paranoia the byte order instead.
  if (BigEndian) SwapBytes(Buffer, static_cast<size_t>(Count) * CDFrameSize);
  return CDDA_OK;
}

int32_t Drive::Read(void* Buffer, int32_t First, int32_t Count) {
  if (!Pinned()) return CDDA_ERR_NOT_OPEN;
  if (!Buffer) return CDDA_ERR_PARAMETER;
  int32_t rc = EnsureDisc();
  if (rc != CDDA_OK) return rc;
  // CheckRange relies on the table, so it can only follow EnsureDisc. A Count of 0 passes it and
  // reads nothing.
  rc = CheckRange(First, Count);
  if (rc != CDDA_OK) return rc;
  return ReadSectors(Buffer, First, Count);
}

// Checks the whole range once, so the block reads need no check of their own. C is written only on
// success; the callers reset it beforehand.
int32_t Drive::PrepareCopy(Copy& C, int32_t Sectors, int32_t First, int32_t Count) {
  if (!Pinned()) return CDDA_ERR_NOT_OPEN;
  if (Sectors <= 0) return CDDA_ERR_PARAMETER;
  int32_t rc = EnsureDisc();
  if (rc != CDDA_OK) return rc;
  rc = CheckRange(First, Count);
  if (rc != CDDA_OK) return rc;
  C.Active = true;
  C.Sectors = Sectors;
  C.Next = First;
  C.End = First + Count;
  return CDDA_OK;
}

int32_t Drive::InitBurst(int32_t Sectors, int32_t First, int32_t Count) {
  DoneBurst();
  return PrepareCopy(FBurst, Sectors, First, Count);
}

int32_t Drive::ReadBurst(void* Buffer) {
  if (!FBurst.Active) return CDDA_ERR_NO_COPY;
  if (!Buffer) return CDDA_ERR_PARAMETER;
  // The last block may be shorter: 25 sectors in blocks of 10 come as 10, 10 and 5, and the next
  // call returns CDDA_ERR_COPY_END. The caller isn't told the count and must work it out.
  const int32_t n = std::min(FBurst.Sectors, FBurst.End - FBurst.Next);
  if (n <= 0) return CDDA_ERR_COPY_END;
  const int32_t rc = ReadSectors(Buffer, FBurst.Next, n);
  // A failed block doesn't advance the copy, so the next call tries the same sectors again.
  if (rc == CDDA_OK) FBurst.Next += n;
  return rc;
}

int32_t Drive::DoneBurst() {
  FBurst = Copy();
  return CDDA_OK;
}

long Drive::ParanoiaBlocks(void* Buffer, int32_t First, long Count) {
  return FLibcdioRead ? FLibcdioRead(FParanoiaDrive.get(), Buffer, First, Count) : -1;
}

long Drive::ParanoiaRead(cdrom_drive_t*, void* Buffer, int32_t First, long Sectors) {
  Drive* d = GParanoiaReader;
  if (!d || Sectors <= 0) return -1;
  // The count is held between -1 and Sectors, so the marks below can't run past the request. If 8
  // sectors were asked for and 5 came, only the first 5 are marked.
  const long got = std::clamp<long>(d->ParanoiaBlocks(Buffer, First, Sectors), -1, Sectors);
  // Paranoia fills what was not read with silence and may take it for audio: what a
  // read delivered is remembered. A read without a buffer only times the drive.
  if (Buffer)
    for (long i = 0; i < got; ++i) {
      const auto sector = static_cast<size_t>(First + i);
      if (First + i >= 0 && sector < d->FRead.size()) d->FRead[sector] = true;
    }
  return got < 0 ? -1 : got;
}

// A skip is the only event that counts; ReadSync clears the flag before each sector and tests it
// after.
void Drive::ParanoiaEvent(long, int Event) {
  if (Drive* d = GParanoiaReader; d && Event == PARANOIA_CB_SKIP) d->FSkipped = true;
}

int32_t Drive::InitSync(int32_t Sectors, int32_t First, int32_t Count) {
  DoneSync();
  int32_t rc = PrepareCopy(FSync, Sectors, First, Count);
  if (rc != CDDA_OK) return rc;
  // PrepareCopy has already marked the copy active. That is taken back until paranoia is ready, so
  // after a failure below ReadSync answers CDDA_ERR_NO_COPY.
  FSync.Active = false;
  FParanoiaDrive.reset(cdio_cddap_identify_cdio(Cdio.get(), CDDA_MESSAGE_FORGETIT, nullptr));
  if (!FParanoiaDrive) return CDDA_ERR_PARANOIA;
  cdio_cddap_verbose_set(FParanoiaDrive.get(), CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
  if (cdio_cddap_open(FParanoiaDrive.get()) != 0) {
    FParanoiaDrive.reset();
    return CDDA_ERR_PARANOIA;
  }
  // The byte order is known; paranoia must not guess it from the music.
  FParanoiaDrive->bigendianp = BigEndian ? 1 : 0;
  // Paranoia keeps its reads inside the tracks of its own copy of libcdio's table; the
  // drive may have corrected its leadout.
  if (FParanoiaDrive->tracks > 0 && FParanoiaDrive->tracks < MAXTRK) {
    // The entry after the last track is the leadout. The last audio sector moves only if it was
    // the end of the disc: with the leadout corrected from 10000 to 9990, 9999 becomes 9989. The
    // comparison needs the old leadout, so it comes before the overwrite.
    TOC_t& leadout = FParanoiaDrive->disc_toc[FParanoiaDrive->tracks];
    if (FParanoiaDrive->audio_last_sector == leadout.dwStartSector - 1)
      FParanoiaDrive->audio_last_sector = FToc.Leadout - 1;
    leadout.dwStartSector = FToc.Leadout;
  }
  FParanoiaDrive->b_swap_bytes = true;
  // Every block paranoia reads comes through the drive, which knows what was read.
  FLibcdioRead = FParanoiaDrive->read_audio;
  if (!FLibcdioRead) {
    FParanoiaDrive.reset();
    return CDDA_ERR_PARANOIA;
  }
  // The original function must be saved before this, as ParanoiaBlocks calls it by default.
  // Outside ReadSync the hook finds no drive and returns -1.
  FParanoiaDrive->read_audio = ParanoiaRead;
  FParanoia.reset(cdio_paranoia_init(FParanoiaDrive.get()));
  if (!FParanoia) {
    FParanoiaDrive.reset();
    return CDDA_ERR_PARANOIA;
  }
  // Skipping stays allowed, so that an unreadable sector ends in bounded time; a skip
  // fails the read instead of passing the sector on.
  cdio_paranoia_modeset(FParanoia.get(), PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
  cdio_paranoia_seek(FParanoia.get(), First, SEEK_SET);
  FRead.assign(static_cast<size_t>(FToc.Leadout), false);
  // An earlier copy may have left a more specific code here, as ImageDrive's ParanoiaBlocks does.
  ParanoiaFailure = CDDA_ERR_READ;
  FSync.Active = true;
  return CDDA_OK;
}

int32_t Drive::ReadSync(void* Buffer) {
  if (!FSync.Active) return CDDA_ERR_NO_COPY;
  if (!Buffer) return CDDA_ERR_PARAMETER;
  const int32_t n = std::min(FSync.Sectors, FSync.End - FSync.Next);
  if (n <= 0) return CDDA_ERR_COPY_END;
  const ParanoiaScope scope(this);
  auto* p = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < n; ++i) {
    FSkipped = false;
    const int16_t* s = cdio_paranoia_read_limited(
        FParanoia.get(),
        [](long Position, paranoia_cb_mode_t Event) { ParanoiaEvent(Position, Event); },
        kParanoiaRetries);
    // A sector paranoia skipped, or made up because no read delivered it, is no audio.
    if (!s || FSkipped || !FRead[static_cast<size_t>(FSync.Next)]) return ParanoiaFailure;
    // The samples lie in a buffer that paranoia owns and reuses, so they are copied out before the
    // next read.
    std::memcpy(p + static_cast<size_t>(i) * CDFrameSize, s, CDFrameSize);
    ++FSync.Next;
  }
  return CDDA_OK;
}

// Paranoia goes before the drive it was made on. With no copy prepared this changes nothing, so
// InitSync, Detach and Close call it unconditionally.
int32_t Drive::DoneSync() {
  FParanoia.reset();
  FParanoiaDrive.reset();
  FLibcdioRead = nullptr;
  FRead.clear();
  FSync = Copy();
  return CDDA_OK;
}

}  // namespace cdda
