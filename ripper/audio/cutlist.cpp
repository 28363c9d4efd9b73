/*
 * Keeps cut ranges in a vector whose size is the capacity, while FCount says how many leading
 * entries are in use. AddRange places a range by its Start; Add and Insert put it where they are
 * told. FindInsertIndex relies on ascending Starts, whereas FindRange scans in any order. Changes
 * are framed by OnChanging and OnChange, and an outer BeginUpdate and EndUpdate merge several into
 * one pair.
 */
#include "ripper/audio/cutlist.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"

void TMMCutList::Error(int Index) const {
  throw EListError(Format("List index out of bounds (%d)", Index));
}

void TMMCutList::Changed() {
  if (FUpdates == 0 && OnChange) OnChange(this);
}

void TMMCutList::Changing() {
  if (FUpdates == 0 && OnChanging) OnChanging(this);
}

void TMMCutList::BeginUpdate() {
  if (FUpdates == 0 && OnChanging) OnChanging(this);
  ++FUpdates;
}

void TMMCutList::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored, so the counter cannot go below zero.
  if (FUpdates == 0) return;
  if (--FUpdates == 0 && OnChange) OnChange(this);
}

void TMMCutList::Grow() {
  const int cap = Capacity();
  // From empty the capacity runs 4, 8, 16, 32, then on in steps of 16.
  const int delta = cap > 8 ? 16 : (cap > 4 ? 8 : 4);
  SetCapacity(std::min<int64_t>(static_cast<int64_t>(cap) + delta, MaxCount));
}

void TMMCutList::SetCapacity(int Value) {
  if (Value < FCount || Value > MaxCount) Error(Value);
  FItems.resize(static_cast<size_t>(Value));
}

void TMMCutList::SetCount(int Value) {
  if (Value < 0 || Value > MaxCount) Error(Value);
  if (Value > Capacity()) SetCapacity(Value);
  // Slots past the old count may hold ranges from before a shrink, so they are blanked.
  for (int i = FCount; i < Value; ++i) FItems[static_cast<size_t>(i)] = TMMCutRange{};
  FCount = Value;
}

int TMMCutList::Add(const TMMCutRange& Range) {
  const int index = FCount;
  Insert(index, Range);
  return index;
}

void TMMCutList::Insert(int Index, const TMMCutRange& Range) {
  if (Index < 0 || Index > FCount) Error(Index);
  Changing();
  if (FCount == Capacity()) Grow();
  // Moves from the end down, so no entry is overwritten before it is copied.
  for (int i = FCount; i > Index; --i)
    FItems[static_cast<size_t>(i)] = FItems[static_cast<size_t>(i) - 1];
  FItems[static_cast<size_t>(Index)] = Range;
  ++FCount;
  Changed();
}

bool TMMCutList::AddRange(const TMMCutRange& Range) {
  if (!IsFree(Range.Start)) return false;
  const int index = FindInsertIndex(Range.Start);
  if (index < 0 || index >= FCount) {
    Add(Range);
  } else {
    Insert(index, Range);
  }
  return true;
}

TMMCutRange TMMCutList::GetItem(int Index) const {
  if (Index < 0 || Index >= FCount) Error(Index);
  return FItems[static_cast<size_t>(Index)];
}

void TMMCutList::Clear() {
  Changing();
  FItems.clear();
  FItems.shrink_to_fit();
  FCount = 0;
  Changed();
}

void TMMCutList::AssignList(TMMCutList* Source) {
  // Must come first: clearing the list would empty the source too.
  if (Source == this) return;
  BeginUpdate();
  try {
    Clear();
    if (Source) {
      for (int i = 0; i < Source->Count(); ++i) Add(Source->GetItem(i));
    }
  } catch (...) {
    // Keeps the update counter balanced; otherwise later changes would stay silent.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMMCutList::Assign(TMMObject* Source) {
  if (!Source) {
    AssignList(nullptr);
  } else if (auto* list = dynamic_cast<TMMCutList*>(Source)) {
    AssignList(list);
  } else {
    TMMObject::Assign(Source);
  }
}

int TMMCutList::FindInsertIndex(int32_t Sample) const {
  if (FCount == 0) return -1;
  // Equal Starts go behind existing ones: with 10, 20, 30, sample 20 gives 2.
  if (FItems[static_cast<size_t>(FCount) - 1].Start <= Sample) return FCount;
  int lo = 0, hi = FCount - 1;  // the answer lies in lo..hi
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (FItems[static_cast<size_t>(mid)].Start > Sample) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

int TMMCutList::FindRange(int32_t Sample) const {
  for (int i = 0; i < FCount; ++i) {
    const TMMCutRange& r = FItems[static_cast<size_t>(i)];
    // Start 100 with Length 50 covers 100 to 149. The 64-bit sum cannot overflow, and a Length of
    // 0 matches nothing.
    if (r.Start <= Sample &&
        static_cast<int64_t>(Sample) <= static_cast<int64_t>(r.Start) + r.Length - 1)
      return i;
  }
  return -1;
}
