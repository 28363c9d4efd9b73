/*
 * Builds a small fixed-size dialog that lists the mask codes above a description text. The
 * constructor does all the work: it makes the controls, fills the list once and nests the layouts.
 * The list never changes afterwards, while the caller sets lDesc and the title through the public
 * members. Qt's parent links own the controls, so there is nothing to free by hand.
 */
#include "ripper/app/legend.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

TFLegend::TFLegend(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FLegend");
  setWindowTitle("Filename Mask");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(246, 306);

  Label5 = new QLabel("Legend", this);
  Label5->setObjectName("Label5");
  QFont bold = Label5->font();
  bold.setBold(true);
  Label5->setFont(bold);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ListView2 = new QTreeWidget(Panel1);
  ListView2->setObjectName("ListView2");
  ListView2->setFrameStyle(QFrame::NoFrame);
  ListView2->setRootIsDecorated(false);
  ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView2->setSortingEnabled(false);
  ListView2->setHeaderLabels({"Key", "Value"});
  // With sorting off as well, the rows stay in the order of the table below.
  ListView2->header()->setSectionsClickable(false);
  ListView2->setColumnWidth(0, 40);
  ListView2->setColumnWidth(1, 100);
  const char* const rows[][2] = {
      {"%O", "Output Dir"}, {"%Z", "Zero Filled Track"}, {"%T", "Track #"},
      {"%A", "Artist"},     {"%S", "Song Title"},        {"%L", "Album Title"},
  };
  // The item's constructor adds it to the tree, which then owns it; the bare new is not a leak.
  for (const auto& r : rows) new QTreeWidgetItem(ListView2, QStringList{r[0], r[1]});
  auto* list = new QVBoxLayout(Panel1);
  list->setContentsMargins(1, 1, 1, 1);
  list->addWidget(ListView2);

  gbSaving_Descr = new QGroupBox("Description", this);
  gbSaving_Descr->setObjectName("gbSaving_Descr");
  Panel7 = new QFrame(gbSaving_Descr);
  Panel7->setObjectName("Panel7");
  lDesc = new QLabel(Panel7);
  lDesc->setObjectName("lDesc");
  // Text set by the caller is shown literally, even where it looks like markup.
  lDesc->setTextFormat(Qt::PlainText);
  lDesc->setWordWrap(true);
  lDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* desc = new QVBoxLayout(Panel7);
  desc->setContentsMargins(10, 10, 10, 10);
  desc->addWidget(lDesc);
  auto* group = new QVBoxLayout(gbSaving_Descr);
  group->setContentsMargins(2, 2, 2, 2);
  group->addWidget(Panel7);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label5);
  // Spare height is shared 3 to 2 between the list and the description.
  layout->addWidget(Panel1, 3);
  layout->addWidget(gbSaving_Descr, 2);
}
