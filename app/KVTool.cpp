#include "KVTool.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>

#include "pages/cardtest/DigitTest.h"
#include "LogPane.h"
#include "pages/simulator/Ravomatic.h"
#include "pages/serial/ResistanceTest.h"
#include "VUVAAbout.h"
#include "Version.h"
#include <kvdevice.h>

namespace {
const char kIconPath[] = ":/Ravomat2.0/Resources/set3.png";
const char kSeparatorName[] = "label_toolSeparator";
constexpr int kSeparatorHeight = 60;
}

KVTool::KVTool(QWidget* parent, kvpage::PageEnvironment env) : QMainWindow(parent), m_env(std::move(env)) {
  ui.setupUi(this);
  kvlog::SetUpPane(ui.textEdit);
  setWindowIcon(QIcon(QPixmap(kIconPath)));
  setWindowTitle(QString("%1-%2").arg(kvversion::ProductCode, kvversion::VersionText));
  CreatePages();
  CreateToolBar();
  ArrangeSplitter();
  if (!m_pages.isEmpty()) ShowPage(m_pages.first());
  connect(ui.action, &QAction::triggered, this, &KVTool::Slot_About);
  Slot_SetTextLog(QString::fromUtf8("DLL版本信息：") + QString::fromUtf8(GetDllVersionInfo()));
}

KVTool::~KVTool() { DeletePages(); }

void KVTool::AddPage(QWidget* page, QString title, QString iconPath) {
  m_pages.append(page);
  m_titles.append(title);
  m_iconPaths.append(iconPath);
  connect(page, SIGNAL(Signal_SetTextLog(QString)), this, SLOT(Slot_SetTextLog(QString)));
}

void KVTool::CreatePages() {
  AddPage(new Ravomatic(nullptr, m_env), QString::fromUtf8("电池模拟器"), kIconPath);
  AddPage(new DigitTest(this), QString::fromUtf8("功能板卡"), kIconPath);
  AddPage(new ResistanceTest(this), QString::fromUtf8("串口调试"), kIconPath);
  // Taller than the room above the log on a small screen in a large font:
  // there it scrolls instead of being cut off by the log pane.
  ScrollPage(m_pages.last());
}

void KVTool::ScrollPage(QWidget* page) {
  auto* area = new QScrollArea();
  area->setObjectName(QStringLiteral("scrollArea_") + page->objectName());
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(page);
  m_frames.insert(page, area);
}

QWidget* KVTool::FrameOf(QWidget* page) const { return m_frames.value(page, page); }

void KVTool::CreateToolBar() {
  auto* toolBar = new QToolBar();
  toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QFont font;
  font.setFamily(QString::fromUtf8("黑体"));
  font.setPointSize(15);
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (int i = 0; i < m_pages.size(); ++i) {
    auto* action = new QAction(QIcon(QPixmap(m_iconPaths[i])), m_titles[i], this);
    action->setCheckable(true);
    action->setFont(font);
    group->addAction(action);

    auto* separator = new QLabel();
    separator->setObjectName(QString::fromLatin1(kSeparatorName));
    separator->setMinimumWidth(30);
    separator->setFixedHeight(kSeparatorHeight);
    separator->setStyleSheet("border-image: url(:/Ravomat2.0/Resources/toolline.png);");
    toolBar->addWidget(separator);
    toolBar->addAction(action);

    ui.gridLayout->addWidget(FrameOf(m_pages[i]));
    connect(action, &QAction::triggered, this, &KVTool::Slot_UpdateWidget);
    m_actionPage[action] = m_pages[i];
  }
  auto* spacer = new QLabel();
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolBar->addWidget(spacer);
  ui.horizontalLayout->addWidget(toolBar, 0);
  FitToolBar(toolBar);
}

// 60 px separators do not fit the form's 52 px bar with the tool bar's
// margins, and were cut: they take the height the bar holds (at most 60),
// and the bar grows only where its buttons need more.
void KVTool::FitToolBar(QToolBar* toolBar) {
  const QMargins margins = toolBar->layout()->contentsMargins();
  const int room = ui.widget_toolBar->maximumHeight() - margins.top() - margins.bottom();
  for (QLabel* separator : toolBar->findChildren<QLabel*>(QString::fromLatin1(kSeparatorName)))
    separator->setFixedHeight(qBound(1, room, kSeparatorHeight));
  ui.widget_toolBar->setFixedHeight(qMax(ui.widget_toolBar->maximumHeight(), toolBar->sizeHint().height()));
}

// Neither pane can be dragged away: the log keeps five lines and its button,
// the page its minimum size; the page takes what the log does not need.
void KVTool::ArrangeSplitter() {
  QTextEdit* log = ui.textEdit;
  const int lines = 5 * log->fontMetrics().lineSpacing() +
                    2 * int(log->document()->documentMargin()) + 2 * log->frameWidth();
  log->setMinimumHeight(lines);
  // The form's fixed minimum would let the splitter cut the pane's contents.
  ui.groupBox_2->setMinimumHeight(ui.groupBox_2->minimumSizeHint().height());
  ui.splitter->setChildrenCollapsible(false);
  ui.splitter->setStretchFactor(0, 1);
  ui.splitter->setStretchFactor(1, 0);
  // Proportions: the log starts at its minimum whatever the window's size.
  ui.splitter->setSizes({1 << 20, 1});
}

void KVTool::DeletePages() {
  for (QWidget* page : qAsConst(m_pages)) FrameOf(page)->deleteLater();
  m_pages.clear();
  m_frames.clear();
}

void KVTool::ShowPage(QWidget* page) {
  for (QWidget* p : qAsConst(m_pages)) FrameOf(p)->setVisible(p == page);
}

void KVTool::Slot_UpdateWidget() {
  auto* action = qobject_cast<QAction*>(sender());
  ShowPage(m_actionPage[action]);
}

void KVTool::Slot_SetTextLog(QString sLog) { kvlog::AppendLine(ui.textEdit, sLog); }

void KVTool::Slot_About() {
  auto* about = new VUVAAbout();
  about->exec();
  delete about;
}

void KVTool::closeEvent(QCloseEvent* event) {
  DeletePages();
  event->accept();
}
