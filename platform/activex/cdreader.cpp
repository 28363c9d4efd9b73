/*
 * Drives a CD through entry points loaded at run time and copies audio tracks to WAV files on a
 * worker thread. Open has to succeed before a drive can be selected; selecting one also fills the
 * track list, which the track lengths and reads depend on. A read works on copies of the entries,
 * the handle and the track, and hands back closures that report its progress and its end. The door
 * lock follows a use count and is brought up to date whenever that count changes or a read ends.
 */
#include "platform/activex/cdreader.h"

#include "platform/activex/wavfile.h"
#include "platform/cdda/msf.h"

namespace activex {

namespace {

constexpr int32_t kChunkSectors = 27;  // about 63 KiB a read

}  // namespace

TCDReader::TCDReader(TComponent* AOwner)
    : TComponent(AOwner), FThread(std::make_unique<TControlThread>()) {}

TCDReader::~TCDReader() {
  FThread.reset();  // the read stops before the drive goes
  if (FHandle) {
    // Unlocks directly, whatever the use count says: ApplyDriveUse would keep the door locked for
    // an open use, and it needs the thread that is already gone.
    if (FLocked && FDevice >= 0) FLib.LockMedia(FHandle, 0);
    FLib.Done(&FHandle);
  }
}

std::string TCDReader::ErrorText(int32_t Status) const {
  char text[256] = "";
  if (FLib.GetErrorText) FLib.GetErrorText(Status, text, sizeof text);
  // An absent text entry or an empty text falls back to the number, such as "CD error 5".
  return text[0] ? std::string(text) : "CD error " + std::to_string(Status);
}

void TCDReader::Check(int32_t Status, const std::string& What) const {
  if (Status != CDDA_OK) throw EControlError(What + ": " + ErrorText(Status));
}

void TCDReader::Open() {
  ASSERT_UI_THREAD();
  if (FHandle) return;
  switch (CDDALoadEntries(FLib)) {
    case TCDDALoadResult::Loaded:
      break;
    case TCDDALoadResult::Missing:
      throw EControlError("The CD library cannot be loaded");
    case TCDDALoadResult::NoVersion:
      throw EControlError("The CD library is incomplete");
  }
  int32_t status = CDDA_OK;
  FHandle = FLib.Init(&status, nullptr);
  if (!FHandle) throw EControlError("The CD library cannot start: " + ErrorText(status));
}

void TCDReader::SelectDrive(int16_t Drive) {
  ASSERT_UI_THREAD();
  // The old drive's read has to stop before the selection and the track list change under it.
  AbortRead();
  FTracks.clear();
  FDevice = -1;
  // A machine without that drive keeps no selection; the next re-read says so.
  if (FHandle && Drive >= 1 && FLib.SetDeviceID(FHandle, Drive - 1) == CDDA_OK) {
    // Callers count drives from 1 and the layer from 0, so drive 1 is device 0.
    FDevice = Drive - 1;
    FLib.OpenDevice(FHandle, 0);
    // A use begun before any drive was selected could not lock a door then, so it is done here.
    if (FUseCount > 0) {
      FLib.LockMedia(FHandle, 1);
      FLocked = true;
    }
    // The tracks are known from here on; a disc that cannot be read shows none.
    try {
      ReReadDisc();
    } catch (const EControlError&) {
      FTracks.clear();
    }
  }
}

std::string TCDReader::DriveDescription(int16_t Drive) {
  if (!FHandle || Drive < 1) return {};
  char name[256] = "";
  if (FLib.GetDeviceName(FHandle, Drive - 1, name, sizeof name) != CDDA_OK) return {};
  return name;
}

void TCDReader::ReReadDisc() {
  ASSERT_UI_THREAD();
  if (!FHandle) throw EControlError("The CD reader is not open");
  if (FDevice < 0) throw EControlError("No CD drive found");
  AbortRead();
  // Cleared before the read, so a failure that throws leaves no tracks of an earlier disc.
  FTracks.clear();
  TCDDATrackList toc{};
  const int32_t status = FLib.ReadTOC(FHandle, &toc);
  if (status == CDDA_ERR_NO_DISC || status == CDDA_ERR_IMAGE_MISSING) return;  // no tracks
  Check(status, "Reading the disc");
  for (int32_t i = 0; i < toc.Count && i < CDDA_MAX_TOC_ENTRIES; ++i) {
    const TCDDATocEntry& e = toc.Entries[i];
    // Entries of another kind are skipped without leaving a gap: if only the first entry is
    // skipped, the second becomes track 1.
    if (e.Kind != 1) continue;
    const auto sectors = static_cast<int32_t>(MSFToFrames(e.Length));
    FTracks.push_back({e.Sector, sectors});
  }
}

int16_t TCDReader::TrackCount() { return static_cast<int16_t>(FTracks.size()); }

int32_t TCDReader::TrackLength(int16_t Track) {
  if (Track < 1 || Track > TrackCount()) return 0;
  // A second has 75 sectors, so 13500 sectors give 180000 ms. The product is formed in 64 bits to
  // keep it from overflowing.
  return static_cast<int32_t>(
      static_cast<int64_t>(FTracks[static_cast<size_t>(Track - 1)].Sectors) * 1000 / 75);
}

void TCDReader::BeginDriveUse() {
  ASSERT_UI_THREAD();
  ++FUseCount;
  ApplyDriveUse();
}

void TCDReader::EndDriveUse() {
  ASSERT_UI_THREAD();
  // A surplus call stays at zero, so the next BeginDriveUse still locks the door.
  if (FUseCount > 0) --FUseCount;
  ApplyDriveUse();
}

// If the last use ends during a read, the count is 0 but the door stays locked; the read's closing
// closure or AbortRead calls this again and unlocks it.
void TCDReader::ApplyDriveUse() {
  const bool want = FUseCount > 0;
  // The door opens only once no read runs; the read's end comes back here.
  if (!FHandle || FDevice < 0 || want == FLocked || (!want && FThread->Running())) return;
  // A drive that cannot lock (an image, a drive without a door) is used all the same.
  FLib.LockMedia(FHandle, want ? 1 : 0);
  FLocked = want;
}

void TCDReader::ReadTrackToWav(int16_t Track, const std::string& Path) {
  ASSERT_UI_THREAD();
  AbortRead();
  // Bad requests are noted here and reported from the job, so the caller gets them through
  // OnFailure like any other failure, not as an exception.
  std::string failure;
  int32_t code = 0;
  TTrack track;
  if (!FHandle || FDevice < 0) {
    failure = "No CD drive found";
    code = ctlErrSourceOpen;
  } else if (Track < 1 || Track > TrackCount()) {
    failure = "There is no audio track " + std::to_string(Track) + " on the disc";
    code = ctlErrNoTrack;
  } else {
    track = FTracks[static_cast<size_t>(Track - 1)];
  }
  const TCDDAEntries lib = FLib;
  const TCDDAHandle handle = FHandle;
  FThread->StartJob(
      [this, lib, handle, track, Path, failure, code](TJobContext& Job) -> std::function<void()> {
        auto fail = [this](int32_t Code, std::string Text) -> std::function<void()> {
          return [this, Code, Text] {
            // Runs before the event because the handler may free this control.
            ApplyDriveUse();
            Fire(OnFailure, Code, Text);
          };
        };
        if (!failure.empty()) return fail(code, failure);
        std::string error;
        TWavWriter wav;
        if (!wav.Create(Path, "", TPcmFormat{}, error)) return fail(ctlErrTargetOpen, error);
        // Each return after this call has succeeded is preceded by OpenDevice with 0; a new exit
        // needs the same.
        int32_t status = lib.OpenDevice(handle, 1);
        if (status != CDDA_OK) return fail(ctlErrRead, "Reading the disc: " + ErrorText(status));
        std::vector<uint8_t> buffer(static_cast<size_t>(kChunkSectors) * CDDA_SECTOR_SIZE);
        // Starts below the range so that a first position of 0 is posted too.
        int32_t last = -1;
        // A track of 0 sectors skips the loop, and with it the division by track.Sectors.
        for (int32_t done = 0; done < track.Sectors;) {
          if (Job.Cancelled()) {
            lib.OpenDevice(handle, 0);
            // No closure means no end event, as an aborted read must stay silent.
            return nullptr;
          }
          const int32_t n = std::min(kChunkSectors, track.Sectors - done);
          status = lib.ReadAudio(handle, buffer.data(), track.First + done, n);
          if (status != CDDA_OK) {
            lib.OpenDevice(handle, 0);
            return fail(ctlErrRead, "Reading the disc: " + ErrorText(status));
          }
          if (!wav.Write(buffer.data(), static_cast<size_t>(n) * CDDA_SECTOR_SIZE, error)) {
            lib.OpenDevice(handle, 0);
            return fail(ctlErrWrite, error);
          }
          done += n;
          // For 13500 sectors the first 27 give 2 and the last chunk gives exactly 1000. On long
          // tracks neighbouring chunks can give the same value, which is posted once.
          const auto position =
              static_cast<int32_t>(static_cast<int64_t>(done) * 1000 / track.Sectors);
          if (position != last) {
            last = position;
            Job.Post([this, position] { Fire(OnActPosition, position); });
          }
        }
        lib.OpenDevice(handle, 0);
        // The file is finished before OnReadComplete is fired, so the handler can open it at once.
        if (!wav.Finish(error)) return fail(ctlErrWrite, error);
        return [this] {
          ApplyDriveUse();
          Fire(OnReadComplete);
        };
      },
      [this](const std::string& Message) -> std::function<void()> {
        return [this, Message] {
          ApplyDriveUse();
          Fire(OnFailure, ctlErrRead, Message);
        };
      });
}

void TCDReader::AbortRead() {
  ASSERT_UI_THREAD();
  FThread->StopJob();
  // A cancelled job returns no closure, so an unlock that waited for the read is made up for here.
  ApplyDriveUse();
}

}  // namespace activex
