// TMMACM: tells the user at creation when the ACM is missing or too old, counts the
// installed drivers of each kind and lists the formats of one tag through OnFormatEnum.
// With it, the helpers that describe a format in words and keep one in the registry.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/registry.h"
#include "ripper/audio/dspobj.h"
#include "ripper/audio/wavefile.h"
#include "ripper/audio/waveformat.h"

enum TMMACMEnumFormats { efAll, efInput, efOutput, efConvert, efSuggest, efRestrict };

// The format belongs to the enumeration: a handler that keeps it copies it.
using TMMACMFormatEnum = std::function<void(TObject* Sender, WAVEFORMATEX* pwfx,
                                            const std::string& Description, bool& Continue)>;

// How the component shows its information box (OK button); the user-interface layer
// installs it. Without one the text goes to stderr.
using TMMACMMessageProc = std::function<void(const std::string& Text)>;
void SetACMMessageProc(TMMACMMessageProc Proc);

class TMMACM : public TMMNonVisualComponent {
 public:
  explicit TMMACM(TComponent* AOwner = nullptr);

  // What was found at creation; stored values are ignored (the setters do nothing).
  bool ACMPresent() const { return FACMPresent; }
  void SetACMPresent(bool) {}
  int32_t NumDrivers() const { return FNumDrivers; }
  void SetNumDrivers(int32_t) {}
  int32_t NumCodecs() const { return FNumCodecs; }
  void SetNumCodecs(int32_t) {}
  int32_t NumConverters() const { return FNumConverters; }
  void SetNumConverters(int32_t) {}
  int32_t NumFilters() const { return FNumFilters; }
  void SetNumFilters(int32_t) {}
  DWORD MaxFormatSize() const { return FMaxFormatSize; }

  TMMACMEnumFormats EnumFormats() const { return FEnumFormats; }
  void SetEnumFormats(TMMACMEnumFormats Value) { FEnumFormats = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  // A wave file component; cleared when that component goes, used for nothing else.
  TMMCustomWaveFile* Source() const { return FSource; }
  void SetSource(TMMCustomWaveFile* Value);

  // Runs OnFormatEnum for every installed format of Tag; true when the walk ran
  // without error.
  bool EnumerateFormats(WORD Tag);

  TMMACMFormatEnum OnFormatEnum;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool FACMPresent = false;
  int32_t FNumDrivers = 0;
  int32_t FNumCodecs = 0;
  int32_t FNumConverters = 0;
  int32_t FNumFilters = 0;
  DWORD FMaxFormatSize = 0;
  TMMACMEnumFormats FEnumFormats = efAll;
  std::string FTitle;
  TMMCustomWaveFile* FSource = nullptr;
};

// The format's tag name and description, from the ACM where it can be used, else from
// the wave-format helpers. False for no format.
bool GetACMFormatDescription(const WAVEFORMATEX* Format, std::string& Name,
                             std::string& Description);

// Writes the format (18 bytes for PCM, else 18 + cbSize) as a binary value, creating the
// key; nothing for no format. A root that is not a predefined one means the current user.
void SaveWaveFormat(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                    const WAVEFORMATEX* Format);
// A copy of the stored format, or none when the key or value is missing, or what is stored
// is not a whole format (shorter than 18 bytes or than 18 + its cbSize, or above 1025).
PWaveFormatEx LoadWaveFormat(HKEY RootKey, const std::string& KeyPath,
                             const std::string& ValueName);
