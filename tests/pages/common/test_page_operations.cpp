// A page's operations as a person meets them: the clicked button is out of
// use from the click until its operation ends — refused, failed, forgotten
// or shown — and usable after; the next one clicked meanwhile runs then.
// The keyboard focus never lands on a button nobody chose: while the
// clicked one is out of use it rests on the page, and it comes back after.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "pages/common/PageOperations.h"
#include "base/Finisher.h"
#include "qt_page_test.h"

namespace {

using namespace std::chrono_literals;

// A page with the buttons of a connection bar: what Qt hands the focus to
// next when 断开 goes out of use is 强制断开.
class Page : public QWidget {
 public:
  Page() {
    auto* row = new QHBoxLayout(this);
    for (QPushButton** b : {&disconnect, &force, &config}) {
      *b = new QPushButton(this);
      (*b)->setFocusPolicy(Qt::StrongFocus);
      row->addWidget(*b);
    }
    disconnect->setText(QStringLiteral("断开"));
    force->setText(QStringLiteral("强制断开"));
    config->setText(QStringLiteral("配置"));
    for (QPushButton* b : {disconnect, force, config})
      connect(b, &QPushButton::clicked, this, [this] { clicked(sender()); });
  }
  QPushButton* disconnect = nullptr;
  QPushButton* force = nullptr;
  QPushButton* config = nullptr;
  std::function<void(QObject*)> clicked = [](QObject*) {};
  std::unique_ptr<kvpage::PageOperations> ops = std::make_unique<kvpage::PageOperations>(this);
};

class PageOperationsTest : public ::testing::Test {
 protected:
  PageOperationsTest() {
    page->show();
    QApplication::setActiveWindow(page.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
  }
  ~PageOperationsTest() override {
    page.reset();
    kvpage::FinishAll();
  }
  std::unique_ptr<Page> page = std::make_unique<Page>();
  QStringList shown;
};

// Clicked in a row: a refusal, a failing call, a call that works. Each
// button is out of use until its own operation ended; each next one runs
// after the one before, also after a refusal or a failure.
TEST_F(PageOperationsTest, EachEndGivesTheButtonBackAndLetsTheNextRun) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  page->clicked = [&](QObject* sender) {
    const QString name = static_cast<QPushButton*>(sender)->text();
    page->ops->Start(
        sender,
        [this, name]() -> std::optional<QString> {
          if (name == QStringLiteral("断开")) {
            shown << name + QStringLiteral(" refused");
            return std::nullopt;
          }
          return name;
        },
        [released](QString& request) {
          released.wait();  // a rack that takes its time
          return request == QStringLiteral("强制断开") ? -3 : 0;
        },
        [this, name](int rc) { shown << name + QStringLiteral(" rc=%1").arg(rc); });
  };
  page->force->click();
  page->disconnect->click();
  page->config->click();
  for (QPushButton* b : {page->force, page->disconnect, page->config})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString() << " usable while its operation waits";
  release.set_value();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !page->ops->Busy() && page->ops->Waiting() == 0; }));
  EXPECT_EQ(shown, (QStringList{"强制断开 rc=-3", "断开 refused", "配置 rc=0"}));
  for (QPushButton* b : {page->force, page->disconnect, page->config})
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString() << " not usable after its operation";
}

// A disconnect during one operation and with another waiting: both end,
// their buttons usable, nothing shown; the page goes during a third: its
// work does not hold the window and nothing of it arrives.
TEST_F(PageOperationsTest, ForgettingOrGoingEndsThem) {
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  page->clicked = [&](QObject* sender) {
    page->ops->Start(
        sender, [] { return std::optional<int>(1); },
        [&, released](int&, kvpage::Job& job) {
          if (first.exchange(false)) reached.set_value();
          released.wait();
          job.Pause(10ms);
        },
        [this] { shown << QStringLiteral("shown"); });
  };
  page->config->click();
  page->force->click();
  reached.get_future().wait();
  page->ops->Forget();
  EXPECT_TRUE(page->config->isEnabled());
  EXPECT_TRUE(page->force->isEnabled());
  page->disconnect->click();
  EXPECT_FALSE(page->disconnect->isEnabled());
  release.set_value();
  page.reset();  // the page goes while the work may still run
  kvpage::FinishAll();
  QTest::qWait(0);
  EXPECT_TRUE(shown.isEmpty()) << shown.join(',').toStdString();
}

// 断开 pressed from the keyboard: while it is out of use the focus rests on
// the page, not on 强制断开 next to it; it gets the focus back at its end.
TEST_F(PageOperationsTest, TheFocusRestsOnThePageAndComesBack) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  page->clicked = [&](QObject* sender) {
    page->ops->Start(
        sender, [] { return std::optional<int>(1); }, [released](int&) { released.wait(); }, [] {});
  };
  page->disconnect->setFocus();
  ASSERT_TRUE(page->disconnect->hasFocus());
  QTest::keyClick(page->disconnect, Qt::Key_Space);
  ASSERT_FALSE(page->disconnect->isEnabled());
  EXPECT_FALSE(page->force->hasFocus()) << "the focus went to 强制断开";
  EXPECT_EQ(QApplication::focusWidget(), page.get());
  release.set_value();
  ASSERT_TRUE(kvtest::WaitFor([&] { return page->disconnect->isEnabled(); }));
  EXPECT_TRUE(page->disconnect->hasFocus());

  // A button the page itself takes out of use does the same.
  kvpage::SetUsable(page->disconnect, false, page.get());
  EXPECT_EQ(QApplication::focusWidget(), page.get());
  // One that has no focus leaves the focus where it is.
  page->config->setFocus();
  kvpage::SetUsable(page->force, false, page.get());
  EXPECT_TRUE(page->config->hasFocus());
}

// A run that holds an area and a button inside it, the button pressed from
// the keyboard (the dual page's linked ON holds its card page and the ON
// button on it), beside a button that was already out of use: each comes
// back as it was, and the focus comes back to the pressed button, not to
// the area that holds it. A second lock on a widget keeps it out of use
// until it goes too.
TEST_F(PageOperationsTest, ALockGivesBackEachWidgetsOwnStateAndTheFocusToWhoHadIt) {
  auto* area = new QWidget(page.get());
  auto* inner = new QPushButton(QStringLiteral("ON"), area);
  inner->setFocusPolicy(Qt::StrongFocus);
  page->layout()->addWidget(area);
  page->config->setEnabled(false);  // already out of use, by someone else
  inner->setFocus();
  ASSERT_TRUE(inner->hasFocus());
  {
    kvpage::SenderButtonLock lock({area, inner, page->config}, page.get());
    EXPECT_FALSE(area->isEnabled());
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), page.get()) << "the focus rests on the page meanwhile";
  }
  EXPECT_TRUE(area->isEnabled());
  EXPECT_TRUE(inner->isEnabled()) << "the button inside the held area stayed out of use";
  EXPECT_FALSE(page->config->isEnabled()) << "a widget out of use before the lock came back usable";
  EXPECT_TRUE(inner->hasFocus()) << "the focus did not come back to the pressed button";

  auto first = std::make_unique<kvpage::SenderButtonLock>(QList<QWidget*>{page->force}, page.get());
  auto second = std::make_unique<kvpage::SenderButtonLock>(QList<QWidget*>{page->force, area}, page.get());
  first.reset();
  EXPECT_FALSE(page->force->isEnabled()) << "the first lock to go gave back a widget the second still holds";
  EXPECT_FALSE(area->isEnabled());
  second.reset();
  EXPECT_TRUE(page->force->isEnabled());
  EXPECT_TRUE(area->isEnabled());
}

// A person who moved the focus while the button was out of use keeps it
// where they put it.
TEST_F(PageOperationsTest, TheFocusStaysWhereThePersonMovedIt) {
  page->disconnect->setFocus();
  {
    kvpage::SenderButtonLock lock({page->disconnect}, page.get());
    ASSERT_EQ(QApplication::focusWidget(), page.get());
    page->config->setFocus();
  }
  EXPECT_TRUE(page->disconnect->isEnabled());
  EXPECT_TRUE(page->config->hasFocus()) << "the lock took the focus back from where the person put it";
}

// The log names a click by its button's text as it shows: a mnemonic's '&'
// is not part of it, "&&" is an ampersand.
TEST_F(PageOperationsTest, AClickIsNamedByItsCaptionAsItShows) {
  const struct {
    const char* text;
    const char* caption;
  } kCases[] = {{"&OK", "OK"},           {"Sa&ve", "Save"},         {"&&Save", "&Save"},
                {"A && &B", "A & B"},    {"&&&Quit", "&Quit"},      {"End&", "End"},
                {"配置(&C)", "配置(C)"}, {"断开", "断开"},           {"", ""}};
  QPushButton button;
  for (const auto& k : kCases) {
    button.setText(QString::fromUtf8(k.text));
    EXPECT_EQ(kvpage::ClickCaption(&button), QString::fromUtf8(k.caption)) << k.text;
  }
  EXPECT_EQ(kvpage::ClickCaption(nullptr), QString());
}

// A slot called directly (no button sent it) holds nothing and still runs
// in its turn.
TEST_F(PageOperationsTest, ADirectCallHoldsNothing) {
  page->ops->Start(
      nullptr, [] { return std::optional<int>(2); }, [](int& n) { return n; },
      [this](int n) { shown << QString::number(n); });
  ASSERT_TRUE(kvtest::WaitFor([&] { return !shown.isEmpty(); }));
  EXPECT_EQ(shown, QStringList{"2"});
}

}  // namespace
