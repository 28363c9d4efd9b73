/*
 * Keeps a flat list of keyed nodes in a Qt tree widget, numbered from 1 in the order of adding.
 * The accessors look nodes up through Node, which gives null for a number out of range, so reads
 * then return empty or false and writes do nothing. An in-place edit does not reach the item
 * directly: the delegate queues it, and CommitLabelEdit asks the handler before storing the text.
 */
#include "platform/activex/treeview.h"

#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include "platform/rtl/dispatcher.h"

namespace activex {

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;

// Hands an edit to the tree instead of writing it: the tree's handler may show message
// boxes, which must not open while the editor is still committing (the editor would lose
// its focus and commit a second time).
class TLabelDelegate : public QStyledItemDelegate {
 public:
  explicit TLabelDelegate(TTreeView* Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}

  void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
    auto* edit = qobject_cast<QLineEdit*>(Editor);
    if (!edit) return;
    // The editor and the index may be gone when the timer fires, so the text and the node number
    // are taken now; row 0 becomes node 1.
    const std::string text = edit->text().toStdString();
    const int row = Index.row() + 1;
    QPointer<TTreeView> tree = FTree;
    QTimer::singleShot(0, FTree, [tree, row, text] {
      if (tree) tree->CommitLabelEdit(row, text);
    });
  }

 private:
  TTreeView* FTree;
};

}  // namespace

TTreeView::TTreeView(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setItemDelegate(new TLabelDelegate(this));
}

void TTreeView::SetImageList(std::vector<QIcon> Images) { FImages = std::move(Images); }

void TTreeView::ClearNodes() { clear(); }

void TTreeView::AddNode(const std::string& Key, const std::string& Text, int Picture,
                        bool Checkable) {
  auto* item = new QTreeWidgetItem(this);
  item->setText(0, QString::fromStdString(Text));
  item->setData(0, kKeyRole, QString::fromStdString(Key));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The check box and label editing come together: a node without the box cannot be renamed
  // either.
  if (Checkable) {
    flags |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    item->setCheckState(0, Qt::Unchecked);
  }
  item->setFlags(flags);
  // Picture 1 is FImages[0]; a number outside the list leaves the node without an icon. The icon
  // is taken here, so the image list must be set before the nodes are added.
  if (Picture >= 1 && Picture <= static_cast<int>(FImages.size()))
    item->setIcon(0, FImages[static_cast<size_t>(Picture - 1)]);
}

int TTreeView::NodeCount() const { return topLevelItemCount(); }

QTreeWidgetItem* TTreeView::Node(int Index) const {
  return Index >= 1 && Index <= topLevelItemCount() ? topLevelItem(Index - 1) : nullptr;
}

std::string TTreeView::NodeKey(int Index) const {
  const QTreeWidgetItem* n = Node(Index);
  return n ? n->data(0, kKeyRole).toString().toStdString() : std::string();
}

std::string TTreeView::NodeText(int Index) const {
  const QTreeWidgetItem* n = Node(Index);
  return n ? n->text(0).toStdString() : std::string();
}

bool TTreeView::NodeChecked(int Index) const {
  const QTreeWidgetItem* n = Node(Index);
  return n && (n->flags() & Qt::ItemIsUserCheckable) && n->checkState(0) == Qt::Checked;
}

void TTreeView::SetNodeChecked(int Index, bool Checked) {
  QTreeWidgetItem* n = Node(Index);
  // Setting a check state on a node without a box would make Qt draw one.
  if (n && (n->flags() & Qt::ItemIsUserCheckable))
    n->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

void TTreeView::CommitLabelEdit(int Index, const std::string& NewText) {
  ASSERT_UI_THREAD();
  if (!Node(Index)) return;
  bool cancel = false;
  // Called through a copy, so the handler may replace OnAfterLabelEdit while it runs. Without a
  // handler the edit is accepted.
  if (auto edit = OnAfterLabelEdit) edit(cancel, NewText);
  // The handler's boxes ran nested; the node may be gone since.
  if (QTreeWidgetItem* n = Node(Index); n && !cancel)
    n->setText(0, QString::fromStdString(NewText));
}

}  // namespace activex
