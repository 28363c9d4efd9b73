// Scripted stand-ins for the reader and the encoder of sorvex: every call goes into one
// log, in order; the test raises the controls' events itself.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/activex/controls.h"

namespace sorvextest {

using TLog = std::vector<std::string>;

// Records instead of acting: no event is raised and no file written, so a test decides itself when
// a read ends. The plain queries leave no entry in the log.
class TFakeReader : public activex::ICDReader {
 public:
  explicit TFakeReader(TLog& Log) : L(Log) {}
  void Open() override { L.push_back("ACD.Open"); }
  void SelectDrive(int16_t D) override {
    L.push_back("ACD.SelectDrive(" + std::to_string(D) + ")");
  }
  std::string DriveDescription(int16_t) override { return "Fake drive"; }
  void ReReadDisc() override {
    L.push_back("ACD.ReReadDisc");
    // The entry is written before the throw, so a failed attempt shows in the log.
    if (!ReReadError.empty()) throw activex::EControlError(ReReadError);
  }
  int16_t TrackCount() override { return Tracks; }
  int32_t TrackLength(int16_t) override { return 60000; }
  void BeginDriveUse() override {
    ++Use;
    L.push_back("ACD.BeginDriveUse");
  }
  void EndDriveUse() override {
    --Use;
    L.push_back("ACD.EndDriveUse");
  }
  void ReadTrackToWav(int16_t T, const std::string& P) override {
    L.push_back("ACD.ReadTrackToWav(" + std::to_string(T) + "," + P + ")");
  }
  void AbortRead() override { L.push_back("ACD.AbortRead"); }

  // A reference: handing the same log to both fakes gives one order across reader and encoder, and
  // the log has to outlive them.
  TLog& L;
  int16_t Tracks = 5;
  std::string ReReadError;
  // Begins less ends: 0 when the calls balance, below 0 after an end too many.
  int Use = 0;
};

class TFakeEncoder : public activex::IMP3Encoder {
 public:
  explicit TFakeEncoder(TLog& Log) : L(Log) {}
  void SetSamplingRate(int32_t Hz) override {
    L.push_back("ENC.SetSamplingRate(" + std::to_string(Hz) + ")");
  }
  void SetBitRate(int32_t B) override { L.push_back("ENC.SetBitRate(" + std::to_string(B) + ")"); }
  void SetFiles(const std::string& W, const std::string& M) override {
    L.push_back("ENC.SetFiles(" + W + "," + M + ")");
  }
  void StartEncoding() override { L.push_back("ENC.StartEncoding"); }
  // Asking for the count leaves no log entry, unlike the calls that set, start or stop something.
  int32_t TotalFrames() override { return Total; }
  void StopEncoding() override { L.push_back("ENC.StopEncoding"); }

  TLog& L;
  int32_t Total = 100;
};

}  // namespace sorvextest
