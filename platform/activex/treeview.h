// The tree of the small rippers over a Qt tree widget: flat nodes added in order, each
// with a key, a text, a picture of the image list and a check box, and in-place label
// editing whose result the program may refuse (OnAfterLabelEdit). UI thread only.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

class QIcon;

namespace activex {

class TTreeView : public QTreeWidget {
 public:
  explicit TTreeView(QWidget* Parent = nullptr);

  // Pictures counted from 1, as the nodes name them; 0 is none.
  void SetImageList(std::vector<QIcon> Images);

  void ClearNodes();
  // A node without a check box cannot be chosen (a placeholder text).
  void AddNode(const std::string& Key, const std::string& Text, int Picture, bool Checkable = true);
  int NodeCount() const;
  // Nodes count from 1 in the order of adding.
  std::string NodeKey(int Index) const;
  std::string NodeText(int Index) const;
  bool NodeChecked(int Index) const;
  void SetNodeChecked(int Index, bool Checked);

  // An edit of node Index to NewText, as the editor commits it: OnAfterLabelEdit is asked
  // first; the text changes only when it does not cancel.
  void CommitLabelEdit(int Index, const std::string& NewText);

  // Set Cancel to keep the old text.
  std::function<void(bool& Cancel, const std::string& NewString)> OnAfterLabelEdit;

 private:
  QTreeWidgetItem* Node(int Index) const;
  std::vector<QIcon> FImages;
};

}  // namespace activex
