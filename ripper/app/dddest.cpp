#include "ripper/app/dddest.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"

namespace {

std::vector<std::string> LocalFiles(const QMimeData* Drop) {
  std::vector<std::string> files;
  if (!Drop || !Drop->hasUrls()) return files;
  for (const QUrl& url : Drop->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

}  // namespace

int32_t GetDroppedFileCount(const QMimeData* Drop) {
  return static_cast<int32_t>(LocalFiles(Drop).size());
}

std::string GetDroppedFileName(const QMimeData* Drop, int32_t Index) {
  const std::vector<std::string> files = LocalFiles(Drop);
  return Index >= 0 && Index < static_cast<int32_t>(files.size()) ? files[Index] : std::string();
}

// Sees the events of every widget before it does (an application event filter), so that a
// child that takes text drops cannot take the window's files.
class TDnDForm::TWndProc : public QObject {
 public:
  explicit TWndProc(TDnDForm* Owner) : FOwner(Owner) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    return FOwner->WndProc(Watched, Event);
  }

 private:
  TDnDForm* FOwner;
};

TDnDForm::TDnDForm(QWidget* Form, TComponent* AOwner) : TCustomDnD(AOwner) {
  if (!Form || !Form->isWindow()) throw EInvalidCast("Invalid class typecast");
  FOwnerHandle = Form;
  FWndProcInstance = std::make_unique<TWndProc>(this);
  QCoreApplication::instance()->installEventFilter(FWndProcInstance.get());
  // The window going away ends the dropping.
  QObject::connect(Form, &QObject::destroyed, FWndProcInstance.get(), [this] { FActive = false; });
}

TDnDForm::~TDnDForm() = default;  // the filter leaves the application with its object

void TDnDForm::Loaded() {
  TCustomDnD::Loaded();
  if (FOwnerHandle) FOwnerHandle->setAcceptDrops(FActive);
}

void TDnDForm::SetActive(bool Value) {
  ASSERT_UI_THREAD();
  if (Value == FActive) return;
  FActive = Value;
  if (FOwnerHandle) FOwnerHandle->setAcceptDrops(Value);
}

bool TDnDForm::WndProc(QObject* Target, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* widget = qobject_cast<QWidget*>(Target);
  if (!widget || !FOwnerHandle || widget->window() != FOwnerHandle) return false;
  auto* drop = static_cast<QDropEvent*>(Event);
  std::vector<std::string> files = LocalFiles(drop->mimeData());
  if (files.empty()) return false;  // not files: the widgets' own business
  if (!FActive) {
    drop->ignore();  // no drop cursor anywhere on the window
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    const QPoint point = widget->mapTo(FOwnerHandle.data(), drop->position().toPoint());
    // Answer the drag first; the handlers may run long and show windows.
    QMetaObject::invokeMethod(
        FWndProcInstance.get(),
        [this, files = std::move(files), point]() mutable { DropFiles(std::move(files), point); },
        Qt::QueuedConnection);
  }
  return true;
}

void TDnDForm::DropFiles(std::vector<std::string> Files, QPoint Point) {
  ASSERT_UI_THREAD();
  if (OnDnDStart) OnDnDStart(this, static_cast<int32_t>(Files.size()), Point.x(), Point.y());
  if (OnDnDItem)
    for (const std::string& f : Files) OnDnDItem(this, f);
  if (OnDnDFinish) OnDnDFinish(this);
}
