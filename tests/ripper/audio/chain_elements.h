// Small passive elements for chain tests: a source that serves a byte pattern to pulls
// and a sink that records what is pushed into it, with faults and delays on demand.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "ripper/audio/dspobj.h"

namespace chaintest {

// Byte i of the test pattern: not periodic in any buffer size a test uses.
inline uint8_t PatternByte(size_t i) {
  return static_cast<uint8_t>((i * 7 + (i >> 8) * 13 + (i >> 16)) & 0xFF);
}

inline std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = PatternByte(i);
  return v;
}

// Serves Size bytes of the pattern; more stays true while bytes are left.
class TTestSource : public TMMDSPComponent {
 public:
  explicit TTestSource(size_t Size, TComponent* AOwner = nullptr)
      : TMMDSPComponent(AOwner), FSize(Size) {
    SetExposedLinks(true, true);
  }

  void Start() override {
    FPos = 0;
    FLoads = 0;
    TMMDSPComponent::Start();
  }
  void Close() override {
    ++closes;
    TMMDSPComponent::Close();
    if (throwOnClose) throw Exception("source cannot close");
  }
  void Open() override {
    if (throwOnOpen) throw Exception("source cannot open");
    TMMDSPComponent::Open();
  }

  void BufferLoad(PMMWaveHdr h, bool& More) override {
    const int load = ++FLoads;
    if (failAtLoad == load) throw Exception("source read failed");
    if (starveAtLoad > 0 && load >= starveAtLoad) {  // announces more but has nothing
      h->dwBytesRecorded = 0;
      More = true;
      return;
    }
    size_t n = std::min<size_t>(h->dwBufferLength, FSize - FPos);
    if (maxPerLoad > 0) n = std::min(n, maxPerLoad);
    for (size_t i = 0; i < n; ++i) h->lpData[i] = static_cast<char>(PatternByte(FPos + i));
    FPos += n;
    h->dwBytesRecorded = static_cast<DWORD>(n);
    if (FPos < FSize || (endWithEmptyLoad && n > 0)) More = true;
  }

  int Loads() const { return FLoads; }

  size_t maxPerLoad = 0;          // 0: as much as the record holds
  int failAtLoad = 0;             // 1-based pull that throws
  int starveAtLoad = 0;           // 1-based pull from which nothing comes while more is announced
  bool endWithEmptyLoad = false;  // more stays set after the last data; then an empty end
  bool throwOnOpen = false;
  bool throwOnClose = false;
  int closes = 0;

 private:
  size_t FSize;
  size_t FPos = 0;
  std::atomic<int> FLoads{0};
};

// Records every push: the bytes, the thread, the sizes.
class TTestSink : public TMMDSPComponent {
 public:
  explicit TTestSink(TComponent* AOwner = nullptr) : TMMDSPComponent(AOwner) {
    SetExposedLinks(true, true);
  }

  void Open() override {
    if (throwOnOpen) throw Exception("sink cannot open");
    ++opens;
    TMMDSPComponent::Open();
  }
  void Close() override {
    ++closes;
    TMMDSPComponent::Close();
    if (throwOnClose) throw Exception("sink cannot close");
  }
  void Stop() override {
    ++stops;
    TMMDSPComponent::Stop();
  }

  void BufferReady(PMMWaveHdr h) override {
    const int push = ++FPushes;
    {
      std::unique_lock lock(FMutex);
      FInPush = true;
      FCv.notify_all();
      FCv.wait(lock, [this] { return !FHeld; });
    }
    if (delayMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
    if (failAtPush == push) {
      std::lock_guard lock(FMutex);
      FInPush = false;
      throw Exception("sink write failed");
    }
    std::lock_guard lock(FMutex);
    FData.insert(FData.end(), h->lpData, h->lpData + h->dwBytesRecorded);
    FSizes.push_back(h->dwBytesRecorded);
    FThreads.push_back(std::this_thread::get_id());
    FInPush = false;
    ++FDone;
    FCv.notify_all();
  }

  // Holds the next pushes until Release; WaitInPush waits until one is held.
  void Hold() {
    std::lock_guard lock(FMutex);
    FHeld = true;
  }
  void Release() {
    std::lock_guard lock(FMutex);
    FHeld = false;
    FCv.notify_all();
  }
  bool WaitInPush(int Ms = 5000) {
    std::unique_lock lock(FMutex);
    return FCv.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FInPush; });
  }

  std::vector<uint8_t> Data() const {
    std::lock_guard lock(FMutex);
    return FData;
  }
  std::vector<DWORD> Sizes() const {
    std::lock_guard lock(FMutex);
    return FSizes;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard lock(FMutex);
    return FThreads;
  }
  int Pushes() const { return FPushes; }
  int Done() const {
    std::lock_guard lock(FMutex);
    return FDone;
  }

  int failAtPush = 0;
  int delayMicros = 0;
  bool throwOnOpen = false;
  bool throwOnClose = false;
  int opens = 0;
  int closes = 0;
  int stops = 0;

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCv;
  bool FHeld = false;
  bool FInPush = false;
  int FDone = 0;
  std::atomic<int> FPushes{0};
  std::vector<uint8_t> FData;
  std::vector<DWORD> FSizes;
  std::vector<std::thread::id> FThreads;
};

inline void Link(std::initializer_list<TMMDSPComponent*> Elements) {
  TMMDSPComponent* prev = nullptr;
  for (TMMDSPComponent* e : Elements) {
    if (prev) prev->SetOutput(e);
    prev = e;
  }
}

// A chain thread that runs body.
class TChainWorker : public TMMDSPThread {
 public:
  using TMMDSPThread::TMMDSPThread;
  std::function<void()> body;

 protected:
  void Execute() override { body(); }
};

}  // namespace chaintest
