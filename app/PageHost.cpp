#include "PageHost.h"

#include <QScrollArea>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include "BatTest.h"
#include "BatteryEA.h"
#include "ErrorCardWidget.h"
#include "LogPane.h"

namespace {

// One line per page.
const struct {
  const char* name;
  QWidget* (*create)();
} kPages[] = {
    {"errorcard", [] { return static_cast<QWidget*>(new ErrorCardWidget()); }},
    {"stress", [] { return static_cast<QWidget*>(new BatTest()); }},
    {"dual", [] { return static_cast<QWidget*>(new BatteryEA()); }},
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
  for (const auto& p : kPages)
    if (name == QLatin1String(p.name)) page_ = p.create();
  if (page_) {
    // A page taller than the screen scrolls instead of making the window
    // taller; a dialog page becomes a part of this window.
    auto* scroll = new QScrollArea(splitter);
    scroll->setObjectName(QStringLiteral("scrollArea_page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page_);
    splitter->addWidget(scroll);
    setWindowTitle(page_->windowTitle());
    connect(page_, SIGNAL(Signal_SetTextLog(QString)), this, SLOT(Slot_SetTextLog(QString)));
  }
  log_ = new QTextEdit(splitter);
  log_->setObjectName(QStringLiteral("textEdit_log"));
  log_->setReadOnly(true);
  log_->document()->setMaximumBlockCount(kMaxLogLines);
  splitter->addWidget(log_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  connect(splitter, &QSplitter::splitterMoved, this, [this] { userSized_ = true; });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);
}

// The page gets the height it asks for where the window allows, the log pane
// the rest (at least its minimum); once the user drags the divider, the
// splitter keeps what the user chose.
void PageHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!page_ || userSized_) return;
  const int total = splitter_->height() - splitter_->handleWidth();
  const int logMin = log_->minimumSizeHint().height();
  const int pageHeight = qMax(0, qMin(page_->sizeHint().height(), total - logMin));
  splitter_->setSizes({pageHeight, total - pageHeight});
}

void PageHost::Slot_SetTextLog(QString sLog) { kvlog::AppendLine(log_, sLog); }
