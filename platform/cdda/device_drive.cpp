// A real CD drive through libcdio's device driver and MMC commands.
#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
// cdio.h declares what audio.h uses.
// clang-format off
#include <cdio/cdio.h>
#include <cdio/audio.h>
// clang-format on
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>

#include <algorithm>
#include <cstring>

#include "platform/cdda/drive.h"

namespace cdda {
namespace {

// "Unsupported" and "not permitted" from a drive without the command are no failure.
int32_t Lenient(int Drc) {
  if (Drc == DRIVER_OP_UNSUPPORTED || Drc == DRIVER_OP_NOT_PERMITTED) return CDDA_OK;
  return DriverStatus(Drc);
}

std::string Trim(const char* s, size_t n) {
  std::string out(s, ::strnlen(s, n));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t i = 0;
  while (i < out.size() && out[i] == ' ') ++i;
  return out.substr(i);
}

class DeviceDrive final : public Drive {
 public:
  explicit DeviceDrive(std::string Path) : FPath(std::move(Path)) {}
  ~DeviceDrive() override { Close(); }

  std::string Name() override {
    if (FName.empty()) {
      CdioPtr own;
      CdIo_t* p = Cdio.get();
      if (!p) {
        own.reset(cdio_open(FPath.c_str(), DRIVER_DEVICE));
        p = own.get();
      }
      cdio_hwinfo_t hw{};
      if (p && cdio_get_hwinfo(p, &hw)) {
        FName = Trim(hw.psz_vendor, sizeof hw.psz_vendor);
        const std::string model = Trim(hw.psz_model, sizeof hw.psz_model);
        const std::string rev = Trim(hw.psz_revision, sizeof hw.psz_revision);
        if (!model.empty()) FName += (FName.empty() ? "" : " ") + model;
        if (!rev.empty()) FName += (FName.empty() ? "" : " ") + rev;
      }
      if (FName.empty()) FName = FPath;
    }
    return FName;
  }

 protected:
  int32_t Attach() override {
    Cdio.reset(cdio_open(FPath.c_str(), DRIVER_DEVICE));
    if (!Cdio) return CDDA_ERR_NO_DISC;
    cdio_get_media_changed(Cdio.get());  // clears the drive's flag for this handle
    BigEndian = false;
    return CDDA_OK;
  }

  // The kernel's audio read takes few sectors at once.
  int32_t ReadChunk() const override { return 24; }

  bool MediumChanged() override { return cdio_get_media_changed(Cdio.get()) == 1; }

  int32_t DoReady() override {
    int32_t rc = EnsureHandle();
    if (rc != CDDA_OK) return rc;
    if (mmc_test_unit_ready(Cdio.get(), 0) != DRIVER_OP_SUCCESS) {
      Detach();  // the next disc is read afresh
      return CDDA_ERR_NO_DISC;
    }
    return EnsureDisc();
  }

  int32_t DoStatus() override {
    int32_t rc = EnsureHandle();
    if (rc != CDDA_OK) return CDDA_MODE_NOT_READY;
    // A closed drive without a disc answers as an open one, as the CD player device does.
    if (mmc_get_tray_status(Cdio.get()) == 1) return CDDA_MODE_OPEN;
    if (mmc_test_unit_ready(Cdio.get(), 0) != DRIVER_OP_SUCCESS) return CDDA_MODE_OPEN;
    cdio_subchannel_t sub{};
    if (cdio_audio_read_subchannel(Cdio.get(), &sub) == DRIVER_OP_SUCCESS) {
      if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY) return CDDA_MODE_PLAY;
      if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED) return CDDA_MODE_PAUSE;
    }
    return CDDA_MODE_STOP;
  }

  int32_t DoSpeed(uint16_t Speed) override {
    int32_t rc = EnsureHandle();
    if (rc != CDDA_OK) return rc;
    if (Speed == CDDA_SPEED_MAX) return Lenient(mmc_set_speed(Cdio.get(), 0xFFFF, 0));
    return Lenient(cdio_set_speed(Cdio.get(), Speed));
  }

  int32_t DoLock(bool On) override {
    int32_t rc = EnsureHandle();
    if (rc != CDDA_OK) return On ? rc : CDDA_OK;
    return Lenient(mmc_prevent_allow_medium_removal(Cdio.get(), false, On, 0));
  }

  int32_t DoCurrentTrack() override {
    if (EnsureHandle() != CDDA_OK) return -1;
    cdio_subchannel_t sub{};
    if (cdio_audio_read_subchannel(Cdio.get(), &sub) != DRIVER_OP_SUCCESS) return -1;
    if (sub.audio_status != CDIO_MMC_READ_SUB_ST_PLAY &&
        sub.audio_status != CDIO_MMC_READ_SUB_ST_PAUSED)
      return -1;
    return sub.track;
  }

  int32_t DoPlay(int32_t FirstLba, int32_t EndLba) override {
    msf_t start, end;
    cdio_lba_to_msf(FirstLba, &start);
    cdio_lba_to_msf(EndLba, &end);
    const int drc = cdio_audio_play_msf(Cdio.get(), &start, &end);
    return drc == DRIVER_OP_UNSUPPORTED ? CDDA_ERR_NO_PLAYER : DriverStatus(drc);
  }

  int32_t DoPosition(int32_t& Frame) override {
    int32_t rc = EnsureHandle();
    if (rc != CDDA_OK) return rc;
    cdio_subchannel_t sub{};
    const int drc = cdio_audio_read_subchannel(Cdio.get(), &sub);
    if (drc != DRIVER_OP_SUCCESS) return DriverStatus(drc);
    // The sub-channel's address is in BCD; libcdio's conversion reads it so.
    Frame = cdio_msf_to_lba(&sub.abs_addr);
    return CDDA_OK;
  }

  int32_t DoStop() override {
    // A drive that is not playing answers the stop with an error: nothing to report.
    if (Cdio) cdio_audio_stop(Cdio.get());
    return CDDA_OK;
  }

 private:
  std::string FPath;
  std::string FName;
};

}  // namespace

std::unique_ptr<Drive> MakeDeviceDrive(const std::string& Path) {
  return std::make_unique<DeviceDrive>(Path);
}

}  // namespace cdda
