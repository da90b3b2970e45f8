// A page's log: its Signal_SetTextLog line by line, with what every page
// writes alike — the text of a library result code and the refusal of bad
// input.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kvpage {

class PageLog {
 public:
  // line: emits the page's Signal_SetTextLog.
  explicit PageLog(std::function<void(const QString&)> line) : line_(std::move(line)) {}

  void operator()(const QString& line) const { line_(line); }
  void operator()(const QStringList& lines) const {
    for (const QString& l : lines) line_(l);
  }
  // The text of a result code in a context (ApiErrorText.h); nothing when
  // the pair has none.
  void ApiError(int code, int context) const;
  // "请检查所有设置", then why (the field or the choice, and what is wrong).
  // Returns nothing, for an operation's read: `return m_log.Refuse(why);`.
  std::nullopt_t Refuse(const QString& why) const;
  // A click that a disconnect ended before it sent anything:
  // "“caption”未发送: " and who went ("连接" for the page's rack, "EA电源").
  void Unsent(const QString& caption, const QString& who = QStringLiteral("连接")) const;
  // A click whose command did not go out, and why: "“caption”未发送: why".
  void NotSent(const QString& caption, const QString& why) const;

 private:
  std::function<void(const QString&)> line_;
};

}  // namespace kvpage
