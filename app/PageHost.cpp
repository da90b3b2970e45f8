#include "PageHost.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include "pages/stress/BatTest.h"
#include "pages/easupply/BatteryEA.h"
#include "pages/errorcard/ErrorCardWidget.h"
#include "LogPane.h"

namespace {

// One line per page. A tall, narrow page has the log beside it rather than
// below, so that it shows whole on a 1366x768 screen.
const struct {
  const char* name;
  QWidget* (*create)();
  Qt::Orientation arrangement;
} kPages[] = {
    {"errorcard", [] { return static_cast<QWidget*>(new ErrorCardWidget()); }, Qt::Vertical},
    {"stress", [] { return static_cast<QWidget*>(new BatTest()); }, Qt::Horizontal},
    {"dual", [] { return static_cast<QWidget*>(new BatteryEA()); }, Qt::Vertical},
};

}  // namespace

QStringList PageHost::PageNames() {
  QStringList names;
  for (const auto& p : kPages) names << QString::fromLatin1(p.name);
  return names;
}

PageHost::PageHost(const QString& name, QWidget* parent) : QWidget(parent) {
  splitter_ = new QSplitter(Qt::Vertical, this);
  QSplitter* splitter = splitter_;
  for (const auto& p : kPages) {
    if (name != QLatin1String(p.name)) continue;
    page_ = p.create();
    splitter->setOrientation(p.arrangement);
  }
  if (page_) {
    // A page taller than the screen scrolls instead of making the window
    // taller; a dialog page becomes a part of this window.
    auto* scroll = new QScrollArea(splitter);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("scrollArea_page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Room beyond what the page asks for stays below it.
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page_);
    column->addStretch(1);
    scroll->setWidget(holder);
    splitter->addWidget(scroll);
    setWindowTitle(page_->windowTitle());
    connect(page_, SIGNAL(Signal_SetTextLog(QString)), this, SLOT(Slot_SetTextLog(QString)));
  }
  log_ = new QTextEdit(splitter);
  log_->setObjectName(QStringLiteral("textEdit_log"));
  log_->setReadOnly(true);
  kvlog::SetUpPane(log_);
  splitter->addWidget(log_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  connect(splitter, &QSplitter::splitterMoved, this, [this] { userSized_ = true; });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);
}

// The page gets the height (with the log beside it: the width) it asks for
// where the window allows, the log pane the rest (at least its minimum);
// once the user drags the divider, the splitter keeps what the user chose.
void PageHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!page_ || userSized_) return;
  const bool beside = splitter_->orientation() == Qt::Horizontal;
  const QSize hint = page_->sizeHint(), logMin = log_->minimumSizeHint();
  int wanted = hint.height(), total = splitter_->height(), least = logMin.height();
  if (beside) {
    wanted = hint.width();
    total = splitter_->width();
    least = logMin.width();
    // Room for the scroll bar where the window is lower than the page.
    if (hint.height() > splitter_->height()) wanted += scroll_->verticalScrollBar()->sizeHint().width();
  }
  total -= splitter_->handleWidth();
  const int pageSize = qMax(0, qMin(wanted, total - least));
  splitter_->setSizes({pageSize, total - pageSize});
}

void PageHost::Slot_SetTextLog(QString sLog) { kvlog::AppendLine(log_, sLog); }
