/*
 * Reads a typed integer against a range and words the reason when it fails, the checks running
 * from empty to not an integer to out of range.
 */
#include "NumberField.h"

namespace kvpage {

NumberProblem ReadInteger(const QString& text, qint64 lo, qint64 hi, qint64* value) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return NumberProblem::kEmpty;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok, 10);
  // A number too large for 64 bits fails here too, so it counts as no integer rather than out of
  // range.
  if (!ok) return NumberProblem::kNotInteger;
  if (v < lo || v > hi) return NumberProblem::kOutOfRange;
  *value = v;
  return NumberProblem::kNone;
}

QString ProblemText(NumberProblem problem, qint64 lo, qint64 hi) {
  switch (problem) {
    case NumberProblem::kEmpty:
      return QString::fromUtf8("为空");
    case NumberProblem::kNotInteger:
      return QString::fromUtf8("不是整数");
    case NumberProblem::kOutOfRange:
      return QString::fromUtf8("须在%1到%2之间").arg(lo).arg(hi);
    case NumberProblem::kNone:
      break;
  }
  return QString();
}

}  // namespace kvpage
