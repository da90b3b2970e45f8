// A number typed into a field, read for a refusal that says why: the pages
// that refuse input name the field and the reason.
#pragma once

#include <QString>
#include <QtGlobal>

namespace kvpage {

enum class NumberProblem { kNone, kEmpty, kNotInteger, kOutOfRange };

// text (blanks around it allowed) as a decimal integer from lo to hi; the
// value goes to *value only when there is no problem.
NumberProblem ReadInteger(const QString& text, qint64 lo, qint64 hi, qint64* value);

// The reason after a field's name: "为空", "不是整数", "须在lo到hi之间";
// empty for kNone.
QString ProblemText(NumberProblem problem, qint64 lo, qint64 hi);

}  // namespace kvpage
