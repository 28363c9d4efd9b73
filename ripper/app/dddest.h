// TDnDForm turns a window into a target for files dragged from the desktop. While Active,
// local files dropped anywhere on the window (its child widgets included) are reported as
// one OnDnDStart (count and drop point in the window's coordinates), one OnDnDItem a file
// in the order of the drag, then OnDnDFinish. The events come from the event loop after
// the drop has been answered, never inside the drag. Drops that carry no local file are
// left alone. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/classes.h"

class QEvent;
class QMimeData;

using TDnDStartEvent = std::function<void(TObject* Sender, int32_t Count, int32_t X, int32_t Y)>;
using TDnDItemEvent = std::function<void(TObject* Sender, const std::string& Item)>;

class TCustomDnD : public TComponent {
 public:
  using TComponent::TComponent;

  TDnDStartEvent OnDnDStart;
  TDnDItemEvent OnDnDItem;
  TNotifyEvent OnDnDFinish;

 protected:
  QPointer<QWidget> FOwnerHandle;  // the window; null once it is gone
  bool FActive = false;
};

class TDnDForm : public TCustomDnD {
 public:
  // Form is the window whose drops are reported: a top-level widget, else EInvalidCast.
  // AOwner frees this component (none: the caller frees it).
  explicit TDnDForm(QWidget* Form, TComponent* AOwner = nullptr);
  ~TDnDForm() override;

  bool Active() const { return FActive; }
  void SetActive(bool Value);

 protected:
  void Loaded() override;

 private:
  class TWndProc;
  // The drag events of the window and its children; true when the event was handled here.
  bool WndProc(QObject* Target, QEvent* Event);
  void DropFiles(std::vector<std::string> Files, QPoint Point);

  std::unique_ptr<QObject> FWndProcInstance;
};

// The local files a drag carries, in its order: their count, and the name at Index (the
// whole path; empty for an index out of range).
int32_t GetDroppedFileCount(const QMimeData* Drop);
std::string GetDroppedFileName(const QMimeData* Drop, int32_t Index);
