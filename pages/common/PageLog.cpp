/*
 * Words the page's refusals and failures and passes each to line_, one call per line.
 */
#include "PageLog.h"

#include "pages/common/ApiErrorText.h"

namespace kvpage {

void PageLog::ApiError(int code, int context) const {
  const QString text = ApiErrorText(code, context);
  if (!text.isEmpty()) line_(text);
}

void PageLog::Unsent(const QString& caption, const QString& who) const {
  NotSent(caption, who + QStringLiteral("已断开"));
}

void PageLog::NotSent(const QString& caption, const QString& why) const {
  line_(QStringLiteral("“%1”未发送: %2").arg(caption, why));
}

std::nullopt_t PageLog::Refuse(const QString& why) const {
  (*this)(RefusalLines(why));
  // std::nullopt converts to any std::optional, so a read can return this call directly whatever
  // its request type.
  return std::nullopt;
}

}  // namespace kvpage
