// A sorted list of sample ranges. The wave object keeps the ranges it plays in one;
// a caller's list names the ranges to leave out. No range starts inside another.
#pragma once

#include <cstdint>
#include <vector>

#include "ripper/audio/mmobject.h"

struct TMMCutRange {
  int32_t Start = 0;  // samples
  int32_t StartBytes = 0;
  int32_t Length = 0;  // samples
  int32_t LengthBytes = 0;
  int32_t Reserved = 0;
};

class TMMCutList : public TMMObject {
 public:
  static constexpr int32_t MaxCount = 134217727;

  // Appends without an order check; returns the index.
  int Add(const TMMCutRange& Range);
  // False, and nothing added, when Range starts inside a held range; else inserted in
  // order of start.
  bool AddRange(const TMMCutRange& Range);
  void Insert(int Index, const TMMCutRange& Range);
  TMMCutRange GetItem(int Index) const;
  int Count() const { return FCount; }
  int Capacity() const { return static_cast<int>(FItems.size()); }
  void SetCapacity(int Value);
  void SetCount(int Value);

  virtual void Clear();
  virtual void AssignList(TMMCutList* Source);
  void Assign(TMMObject* Source) override;

  // -1 for an empty list; the count when the last range starts at or before Sample;
  // else the index of the first range that starts after Sample.
  int FindInsertIndex(int32_t Sample) const;
  // The range that holds Sample, or -1.
  int FindRange(int32_t Sample) const;
  bool IsFree(int32_t Sample) const { return FindRange(Sample) == -1; }

  // Nest; the outermost BeginUpdate fires OnChanging, the outermost EndUpdate OnChange.
  void BeginUpdate();
  void EndUpdate();

  TNotifyEvent OnChanging;

 protected:
  void Changed() override;
  virtual void Changing();
  [[noreturn]] virtual void Error(int Index) const;
  virtual void Grow();

 private:
  std::vector<TMMCutRange> FItems;  // the capacity; the first FCount are held
  int FCount = 0;
  int FUpdates = 0;
};
