#include "PageLog.h"

#include "pages/common/ApiErrorText.h"

namespace kvpage {

void PageLog::ApiError(int code, int context) const {
  const QString text = ApiErrorText(code, context);
  if (!text.isEmpty()) line_(text);
}

std::nullopt_t PageLog::Refuse(const QString& why) const {
  (*this)(RefusalLines(why));
  return std::nullopt;
}

}  // namespace kvpage
