// The look of the page beyond its form: the card pages and the rack view sit
// in scroll areas, so that at any window size every widget keeps at least
// its minimum size; the rack view takes the width the card pages leave.
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>

#include "Ravomatic.h"
#include "pages/common/WheelGuard.h"

namespace {

// Puts w into a scroll area that takes w's cell of grid.
QScrollArea* WrapInScrollArea(QGridLayout* grid, QWidget* w, const char* name) {
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(grid->indexOf(w), &row, &column, &rows, &columns);
  grid->removeWidget(w);
  auto* area = new QScrollArea(w->parentWidget());
  area->setObjectName(QString::fromLatin1(name));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(w);
  grid->addWidget(area, row, column, rows, columns);
  return area;
}

// Labels of a fixed width that their text does not fit on one line (the
// form's widths were chosen for a font this system does not have) wrap it.
void WrapFixedLabels(QWidget* top) {
  for (QLabel* label : top->findChildren<QLabel*>()) {
    const bool fixedWidth = label->minimumWidth() == label->maximumWidth();
    if (fixedWidth && label->fontMetrics().horizontalAdvance(label->text()) > label->maximumWidth())
      label->setWordWrap(true);
  }
}

}  // namespace

void Ravomatic::ArrangeLayout() {
  auto* grid = qobject_cast<QGridLayout*>(layout());
  if (!grid) return;

  // The total-voltage limits share one row in the form, which leaves each
  // field too narrow for a limit of five digits: one row each.
  ui.horizontalLayout_5->removeItem(ui.horizontalLayout_4);
  ui.verticalLayout_5->insertLayout(ui.verticalLayout_5->indexOf(ui.horizontalLayout_5) + 1, ui.horizontalLayout_4);
  ui.label_42->setFixedWidth(ui.label_41->maximumWidth());
  ui.label_42->setAlignment(ui.label_41->alignment());
  WrapFixedLabels(ui.stackedWidget);
  // The load page places its groups at fixed positions made for another
  // font: stacked by a layout they take the height their contents need.
  auto* load = new QVBoxLayout(ui.page_4);
  for (QWidget* w : {static_cast<QWidget*>(ui.groupBox_6), static_cast<QWidget*>(ui.groupBox_22),
                     static_cast<QWidget*>(ui.groupBox_ProgramLoadSet),
                     static_cast<QWidget*>(ui.pushButton_ProgramLoadConfig),
                     static_cast<QWidget*>(ui.pushButton_ProgramLoadStart)})
    load->addWidget(w);
  load->addStretch(1);

  // The logo is scaled to its label: its picture's size asks for nothing.
  ui.label_logo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

  // Card pages: as wide as the widest page needs (and the form allows), with
  // a vertical scroll bar where the window is too low.
  // The form's 334 px hold its pages in the font it was drawn for; in a
  // larger one the column keeps its width whatever the window's, but as
  // wide as the widest page needs.
  ui.stackedWidget->setMaximumWidth(qMax(ui.stackedWidget->maximumWidth(), ui.stackedWidget->minimumSizeHint().width()));
  QScrollArea* cards = WrapInScrollArea(grid, ui.stackedWidget, "scrollArea_cardPages");
  m_cardPages = cards;
  cards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int width = qMin(ui.stackedWidget->minimumSizeHint().width(), ui.stackedWidget->maximumWidth());
  cards->setMinimumWidth(width + bar);
  cards->setMaximumWidth(ui.stackedWidget->maximumWidth() + bar);
  cards->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // Scrolling the card pages with the wheel must not turn the mode and
  // state boxes it passes over.
  kvpage::KeepWheelForScrolling(ui.stackedWidget);

  // Rack view, card table and logo: scrolled both ways where the window is
  // smaller than eight slot widgets.
  QScrollArea* information = WrapInScrollArea(grid, ui.stackedWidget_information, "scrollArea_information");
  information->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}
