/*
 * Reads the ACM's version and counts once, when a TMMACM is constructed, and later calls depend on
 * the outcome: a constructor that returns early leaves the presence flag false, so enumeration is
 * refused. The free functions need no TMMACM. Describing a format asks the ACM afresh whether it
 * is usable, and saving and loading formats use only the registry. Notices go through one
 * process-wide handler guarded by a mutex.
 */
#include "ripper/audio/mmacmdlg.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "ripper/audio/mmacm.h"
#include "ripper/audio/mmres.h"

namespace {

std::mutex gMessageLock;
TMMACMMessageProc gMessageProc;

void ShowInformation(const std::string& Text) {
  // The handler is copied under the lock and called after its release, so a handler that itself
  // calls SetACMMessageProc does not deadlock on the non-recursive mutex.
  TMMACMMessageProc proc;
  {
    std::lock_guard<std::mutex> g(gMessageLock);
    proc = gMessageProc;
  }
  if (proc)
    proc(Text);
  else
    std::fprintf(stderr, "%s\n", Text.c_str());
}

constexpr int32_t MaxStoredFormat = 1025;

}  // namespace

void SetACMMessageProc(TMMACMMessageProc Proc) {
  std::lock_guard<std::mutex> g(gMessageLock);
  gMessageProc = std::move(Proc);
}

TMMACM::TMMACM(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  // Set ahead of the early returns, so the title is loaded even where no ACM is found.
  FTitle = LoadResString(SSelect);
  if (!ACMLibraryLoaded || !ACM.acmGetVersion) {
    ShowInformation(LoadResString(SACMNotInstalled));
    return;
  }
  // The high word holds major and minor version in one byte each: 0x0132 is below 0x0200 and is
  // reported as 1 and 50.
  const WORD version = HiWord(ACM.acmGetVersion());
  if (version < 0x0200) {
    ShowInformation(Format(LoadResString(SACMBadVersion).c_str(),
                           static_cast<unsigned>(version >> 8),
                           static_cast<unsigned>(version & 0xff)));
    return;
  }
  if (!ACMUsable()) {
    // A library that claims the version but lacks entries: as good as none.
    ShowInformation(LoadResString(SACMNotInstalled));
    return;
  }
  FACMPresent = true;
  // A metric that cannot be read counts as 0. For the maximum format size, EnumerateFormats makes
  // up for that with a lower bound.
  auto metric = [](UINT which) {
    DWORD v = 0;
    if (ACM.acmMetrics(nullptr, which, &v) != MMSYSERR_NOERROR) v = 0;
    return v;
  };
  FNumDrivers = static_cast<int32_t>(metric(ACM_METRIC_COUNT_DRIVERS));
  FNumCodecs = static_cast<int32_t>(metric(ACM_METRIC_COUNT_CODECS));
  FNumConverters = static_cast<int32_t>(metric(ACM_METRIC_COUNT_CONVERTERS));
  FNumFilters = static_cast<int32_t>(metric(ACM_METRIC_COUNT_FILTERS));
  FMaxFormatSize = metric(ACM_METRIC_MAX_SIZE_FORMAT);
}

void TMMACM::SetSource(TMMCustomWaveFile* Value) {
  // Setting the same component again must not register a second time. Otherwise the old source is
  // unregistered before the new one is registered, and null merely detaches.
  if (Value == FSource) return;
  if (FSource) FSource->RemoveFreeNotification(this);
  FSource = Value;
  if (FSource) FSource->FreeNotification(this);
}

void TMMACM::Notification(TComponent* AComponent, TOperation Operation) {
  TMMNonVisualComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSource) FSource = nullptr;
}

namespace {

BOOL FormatEnumCallback(HACMDRIVERID, ACMFORMATDETAILSA* pafd, DWORD_PTR dwInstance, DWORD) {
  auto* self = reinterpret_cast<TMMACM*>(dwInstance);
  // Enumeration stops after the first format unless the handler sets this to true; with no handler
  // assigned it stops there too.
  bool goOn = false;
  if (self->OnFormatEnum) {
    const std::string text(pafd->szFormat, strnlen(pafd->szFormat, sizeof pafd->szFormat));
    self->OnFormatEnum(self, pafd->pwfx, text, goOn);
  }
  return goOn ? 1 : 0;
}

}  // namespace

bool TMMACM::EnumerateFormats(WORD Tag) {
  if (!FACMPresent || !ACMUsable()) return false;
  // The buffer is never smaller than a WAVEFORMATEX, even with a maximum size of 0, because the
  // tag is written into it below.
  const DWORD size = std::max<DWORD>(FMaxFormatSize, sizeof(WAVEFORMATEX));
  std::vector<uint8_t> format(size, 0);
  auto* pwfx = reinterpret_cast<WAVEFORMATEX*>(format.data());
  pwfx->wFormatTag = Tag;
  ACMFORMATDETAILSA details{};
  details.cbStruct = sizeof details;
  details.dwFormatTag = Tag;
  details.pwfx = pwfx;
  details.cbwfx = size;
  DWORD flags = ACM_FORMATENUMF_WFORMATTAG;
  if (FEnumFormats == efInput) flags |= ACM_FORMATENUMF_INPUT;
  if (FEnumFormats == efOutput) flags |= ACM_FORMATENUMF_OUTPUT;
  return ACM.acmFormatEnumA(nullptr, &details, FormatEnumCallback,
                            reinterpret_cast<DWORD_PTR>(this), flags) == MMSYSERR_NOERROR;
}

// Name and description fall back to the wave-format helpers separately, so one may come from the
// ACM and the other not. With no format both strings stay untouched.
bool GetACMFormatDescription(const WAVEFORMATEX* Format, std::string& Name,
                             std::string& Description) {
  if (!Format) return false;
  if (ACMUsable()) {
    ACMFORMATTAGDETAILSA tag{};
    tag.cbStruct = sizeof tag;
    tag.dwFormatTag = Format->wFormatTag;
    if (ACM.acmFormatTagDetailsA(nullptr, &tag, ACM_FORMATTAGDETAILSF_FORMATTAG) ==
        MMSYSERR_NOERROR)
      Name.assign(tag.szFormatTag, strnlen(tag.szFormatTag, sizeof tag.szFormatTag));
    else
      GetFormatTagName(Format, Name);
    // The ACM gets a copy: a PCM format's cbSize need not be 0 in the caller's block.
    PWaveFormatEx copy = CopyWaveFormat(Format);
    ACMFORMATDETAILSA details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = copy->wFormatTag;
    details.pwfx = copy.get();
    details.cbwfx = static_cast<DWORD>(SizeOfWaveFormat(copy.get()));
    if (ACM.acmFormatDetailsA(nullptr, &details, ACM_FORMATDETAILSF_FORMAT) == MMSYSERR_NOERROR)
      Description.assign(details.szFormat, strnlen(details.szFormat, sizeof details.szFormat));
    else
      GetFormatDescription(Format, Description);
  } else {
    GetFormatTagName(Format, Name);
    GetFormatDescription(Format, Description);
  }
  return true;
}

void SaveWaveFormat(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                    const WAVEFORMATEX* Format) {
  const int32_t size = SizeOfWaveFormat(Format);
  // Leaves before the registry is touched, so no empty key is created.
  if (size <= 0) return;
  PWaveFormatEx copy = CopyWaveFormat(Format);
  TRegistry reg;
  if (IsPredefinedRegKey(RootKey)) reg.SetRootKey(RootKey);
  if (!reg.OpenKey(KeyPath, true)) throw ERegistryException("Failed to create key " + KeyPath);
  reg.WriteBinaryData(ValueName, copy.get(), size);
  // The store saves a key when it is closed and could not report a failure then.
  if (RegFlushKey(reg.CurrentKey()) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + ValueName + "'");
}

PWaveFormatEx LoadWaveFormat(HKEY RootKey, const std::string& KeyPath,
                             const std::string& ValueName) {
  TRegistry reg;
  if (IsPredefinedRegKey(RootKey)) reg.SetRootKey(RootKey);
  if (!reg.OpenKeyReadOnly(KeyPath)) return {};
  const int32_t size = reg.GetDataSize(ValueName);
  if (size < static_cast<int32_t>(sizeof(WAVEFORMATEX)) || size > MaxStoredFormat) return {};
  // Zero-filled and of full size, so the header fields can be read before the stored length is
  // checked against them.
  std::vector<uint8_t> buf(MaxStoredFormat, 0);
  int32_t got = 0;
  try {
    got = reg.ReadBinaryData(ValueName, buf.data(), MaxStoredFormat);
  } catch (const ERegistryException&) {
    return {};  // not a binary value: no format chosen
  }
  const auto* f = reinterpret_cast<const WAVEFORMATEX*>(buf.data());
  if (got < static_cast<int32_t>(sizeof(WAVEFORMATEX))) return {};
  // A non-PCM value of 20 bytes whose cbSize is 10 would need 28 and is rejected; surplus bytes
  // after a whole format are accepted but not copied.
  if (SizeOfWaveFormat(f) > got) return {};
  return CopyWaveFormat(f);
}
