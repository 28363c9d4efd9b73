// Scripted stand-ins for the window and the controls of sorvexex: every call and every
// change of a label or bar goes into one log, in order, so a test can compare a whole run.
#pragma once

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "minirip/sorvexex/formlogic.h"

namespace sorvexextest {

using sorvexex::TField;
using TLog = std::vector<std::string>;

// Four fixed decimals let fractions be compared as text: a third is logged as "0.3333" whatever
// its last binary digits are.
inline std::string Fraction(double F) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", F);
  return b;
}

// One line of the tree. Checkable is set when the node is added, Checked by the test through Tick.
struct TNode {
  std::string Key, Text;
  bool Checkable = true, Checked = false;
};

// Frames, enabling, labels and bars are logged and also kept as members. Field texts, bit rate,
// tool tip and tree are only kept, so a test reads those from the members and not from the log.
class TFakeView : public sorvexex::IFormView {
 public:
  explicit TFakeView(TLog& Log) : L(Log) {}

  void ShowFrames(const sorvexex::TFrameLayout& Layout) override {
    Frames.clear();
    for (const auto& f : Layout.Frames) Frames.push_back(f.Frame);
    TempRow = Layout.TempRow;
    // A layout may come without a caption; the earlier one then stays.
    if (Layout.Caption) Caption = *Layout.Caption;
    // Only the first frame goes into the log, and a layout without frames logs a bare "frames:".
    // The full list is in Frames.
    L.push_back("frames:" + (Frames.empty() ? std::string() : Frames[0]));
  }
  void SetSettingsEnabled(bool E) override {
    Enabled = E;
    L.push_back(E ? "enable" : "disable");
  }
  void SetCdToolTip(const std::string& T) override { ToolTip = T; }
  std::string FieldText(TField F) const override {
    // A field that was never set reads as empty, and looking it up does not add it.
    auto it = Fields.find(F);
    return it == Fields.end() ? std::string() : it->second;
  }
  void SetFieldText(TField F, const std::string& T) override { Fields[F] = T; }
  std::string BitRateText() const override { return BitRate; }
  void SetBitRateText(const std::string& R) override { BitRate = R; }
  void ClearTree() override { Nodes.clear(); }
  // The unnamed number is dropped, and a new node starts unticked.
  void AddNode(const std::string& K, const std::string& T, int, bool C) override {
    Nodes.push_back({K, T, C, false});
  }
  int NodeCount() const override { return static_cast<int>(Nodes.size()); }
  bool NodeChecked(int I) const override {
    // Nodes count from 1, and at() throws for 0 or a number past the end. A node that is not
    // checkable reads as unticked even after Tick.
    return Nodes.at(I - 1).Checkable && Nodes.at(I - 1).Checked;
  }
  std::string NodeText(int I) const override { return Nodes.at(I - 1).Text; }
  std::string NodeKey(int I) const override { return Nodes.at(I - 1).Key; }
  // The assignment inside the brackets stores the text and passes it on to the log.
  void SetLabelStatus(const std::string& T) override { L.push_back("status:" + (Status = T)); }
  void SetLabelFile(const std::string& T) override { L.push_back("file:" + (File = T)); }
  void SetLabelCount(const std::string& T) override { L.push_back("count:" + (Count = T)); }
  // SetBar(0.5) is logged as "bar:0.5000"; the bar for the whole job uses the prefix "barg:".
  void SetBar(double F) override { L.push_back("bar:" + Fraction(Bar = F)); }
  void SetBarAll(double F) override { L.push_back("barg:" + Fraction(BarAll = F)); }
  void CloseProgram() override { Closed = true; }

  void Tick(int Index, bool On = true) { Nodes.at(Index - 1).Checked = On; }

  // Only a reference: the log must be declared before the fakes and outlive them.
  TLog& L;
  std::vector<std::string> Frames;
  bool TempRow = true;
  std::string Caption, ToolTip, BitRate, Status, File, Count;
  std::map<TField, std::string> Fields;
  std::vector<TNode> Nodes;
  bool Enabled = true, Closed = false;
  // Stays at -1 until the first call, so an untouched bar differs from an empty one.
  double Bar = -1, BarAll = -1;
};

// No read really runs: ReadTrackToWav logs and returns, and the test raises the events when it
// wants the job to go on.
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
    // The call is logged before it fails, so the attempt shows in the log. An empty text means
    // success.
    if (!ReReadError.empty()) throw activex::EControlError(ReReadError);
  }
  // The disc is as long as Lengths: no entries, no tracks.
  int16_t TrackCount() override { return static_cast<int16_t>(Lengths.size()); }
  int32_t TrackLength(int16_t T) override { return Lengths.at(static_cast<size_t>(T - 1)); }
  void BeginDriveUse() override {
    // Begins and ends are counted without a floor, so 0 at the end means balanced and a negative
    // value means one end too many.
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
  void AbortRead() override {
    L.push_back("ACD.AbortRead");
    // Logged first, then thrown as a plain runtime_error, which is not the EControlError that
    // ReReadDisc uses.
    if (Throw) throw std::runtime_error("abort failed");
  }
  TLog& L;
  std::vector<int32_t> Lengths;
  std::string ReReadError;
  int Use = 0;
  bool Throw = false;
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
  // Not logged, so a progress event that asks for the total leaves the log unchanged.
  int32_t TotalFrames() override { return Total; }
  void StopEncoding() override {
    L.push_back("ENC.StopEncoding");
    if (Throw) throw std::runtime_error("stop failed");
  }
  TLog& L;
  // With 100 frames the frame number is also the percentage: frame 25 is a quarter.
  int32_t Total = 100;
  bool Throw = false;
};

class TFakeDecoder : public activex::IMP3Decoder {
 public:
  explicit TFakeDecoder(TLog& Log) : L(Log) {}
  // The MP3 comes first and the WAV second, the reverse of the encoder's SetFiles.
  void SetFiles(const std::string& M, const std::string& W) override {
    L.push_back("MP3.SetFiles(" + M + "," + W + ")");
  }
  void StartDecoding() override { L.push_back("MP3.StartDecoding"); }
  int32_t TotalFrames() override { return Total; }
  void StopDecoding() override {
    L.push_back("MP3.StopDecoding");
    if (Throw) throw std::runtime_error("stop failed");
  }
  TLog& L;
  int32_t Total = 100;
  bool Throw = false;
};

}  // namespace sorvexextest
