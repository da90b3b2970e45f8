#include "PageLog.h"

#include "pages/common/ApiErrorText.h"

namespace kvpage {

void PageLog::ApiError(int code, int context) const {
  const QString text = ApiErrorText(code, context);
  if (!text.isEmpty()) line_(text);
}

void PageLog::Unsent(const QString& caption, const QString& who) const {
  line_(QStringLiteral("“%1”未发送: %2已断开").arg(caption, who));
}

std::nullopt_t PageLog::Refuse(const QString& why) const {
  (*this)(RefusalLines(why));
  return std::nullopt;
}

}  // namespace kvpage
