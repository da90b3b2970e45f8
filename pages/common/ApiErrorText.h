#pragma once

#include <QString>
#include <QStringList>

namespace kvpage {

// Contexts of a result code: who called the library and what failed.
enum ApiContext : int {
  kContextGeneric = -1,
  kContextClock = 0,
  kContextSource = 1,
  kContextSink = 2,
  kContextBalance = 3,
  kContextOnOff = 4,
  kContextFileUpload = 5,
  kContextSystemConfig = 6,
  kContextCalibration = 7,
  kContextRawCode = 8,
  kContextResistance = 9,
};

// The log text of a library result code in a caller's context, or an empty
// text when the pair has none (the caller then logs nothing). Code -4 with
// the generic context is a page's own report of bad input.
QString ApiErrorText(int code, int context);
// Appends that text to lines, when there is one.
void AddCodeText(QStringList* lines, int code, int context);

// A refusal of bad input: the generic text ("请检查所有设置"), then `why`,
// which names the field or the choice and what is wrong with it.
QStringList RefusalLines(const QString& why);

// The lines of a resistance card's channel-error word (two bits per channel,
// channel 1 in bits 0-1): one bit set, the channel's table file was not
// found; both, its temperature is not in the table. Channels without an
// error give no line.
QStringList ResistanceChannelErrors(quint32 channelErrors);

}  // namespace kvpage
