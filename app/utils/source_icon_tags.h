#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <functional>

namespace nolk {

// How a reply's private source-icon tag starts, in any letter case.
inline constexpr QStringView kSourceIconTagPrefix = u"<source-icon";

// Where the next source-icon tag at or after from starts, or -1: "<source-icon"
// in any case, not followed by a letter, digit or "_".
qsizetype findChatMarkdownSourceIconTagStart(QStringView text, qsizetype from);

// The text with each source-icon tag cut out up to where tagEnd(start) ends
// the one at start (the index after it); a "<" it ends nowhere (-1) stays.
QString cutSourceIconTags(const QString &text, const std::function<qsizetype(qsizetype start)> &tagEnd);

// The text as it is copied or read aloud: each source-icon tag cut from its
// start to the first "/>" after it; one with no "/>" after it stays. (The
// markdown view ends a tag as HTML does, outside quotes.)
QString stripPlainTextSourceIcons(const QString &text);

} // namespace nolk
