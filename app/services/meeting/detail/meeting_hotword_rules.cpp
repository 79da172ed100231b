/*
 * Normalises a hotword spelling and decides whether it may be used. Both steps work on code points
 * instead of UTF-16 units, so a character outside the basic plane counts once and is never split.
 * The check runs its rules in a fixed order and reports the first that fails, always along with
 * the normalised text.
 */
#include "app/services/meeting/detail/meeting_hotword_rules.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <algorithm>
#include <string>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kMaxCodePoints = 64;
constexpr int kMaxNonAsciiCodePoints = 15;
constexpr int kMaxAsciiWords = 7;

// The Unicode White_Space property and the byte-order mark: what trimming removes.
bool isTrimmedAway(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000
        || c == 0xFEFF;
}

// The white space of a regular expression's "\s" (the ECMAScript set), which runs collapse.
bool isCollapsed(char32_t c)
{
    // U+0085 is removed at the ends of a spelling but stays as it is between other characters.
    return isTrimmedAway(c) && c != 0x85;
}

} // namespace

QString meetingHotwordIssueName(MeetingHotwordIssue issue)
{
    // There is no default case, so compilers can warn when a new issue has no name here.
    switch (issue) {
    case MeetingHotwordIssue::control: return u"control"_s;
    case MeetingHotwordIssue::empty: return u"empty"_s;
    case MeetingHotwordIssue::comma: return u"comma"_s;
    case MeetingHotwordIssue::invalid: return u"invalid"_s;
    case MeetingHotwordIssue::tooLong: return u"tooLong"_s;
    case MeetingHotwordIssue::nonAscii: return u"nonAscii"_s;
    case MeetingHotwordIssue::ascii: return u"ascii"_s;
    }
    return {};
}

QString normalizeMeetingHotword(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = points.size();
    while (begin < end && isTrimmedAway(points.at(begin)))
        ++begin;
    while (end > begin && isTrimmedAway(points.at(end - 1)))
        --end;
    std::u32string out;
    bool inRun = false;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = points.at(i);
        if (isCollapsed(c)) {
            // Only the first white space of a run writes a space: "  a \t b " is cut to "a \t b"
            // and comes out as "a b".
            if (!inRun)
                out.push_back(U' ');
            inRun = true;
            continue;
        }
        inRun = false;
        out.push_back(c);
    }
    return QString::fromStdU32String(out);
}

// The order decides the answer when several rules fail: a lone tab is "control" although it
// normalises to nothing, and 65 Chinese characters are "tooLong", while 16 are "nonAscii".
MeetingHotwordCheck checkMeetingHotword(const QString &text)
{
    const QString normalized = normalizeMeetingHotword(text);
    const auto refused = [&normalized](MeetingHotwordIssue issue) { return MeetingHotwordCheck {normalized, issue}; };
    const QList<uint> raw = text.toUcs4();
    // Before normalising: a tab or a line break is refused, not made a space.
    if (std::any_of(raw.begin(), raw.end(), [](uint c) { return c < 32; }))
        return refused(MeetingHotwordIssue::control);
    if (normalized.isEmpty())
        return refused(MeetingHotwordIssue::empty);
    if (normalized.contains(u',') || normalized.contains(u'\uFF0C'))
        return refused(MeetingHotwordIssue::comma);
    const QList<uint> points = normalized.toUcs4();
    // Punctuation or symbols alone, such as "--", are refused here.
    if (std::none_of(points.begin(), points.end(), [](uint c) { return QChar::isLetterOrNumber(char32_t(c)); }))
        return refused(MeetingHotwordIssue::invalid);
    if (points.size() > kMaxCodePoints)
        return refused(MeetingHotwordIssue::tooLong);
    // A single non-ASCII character puts the whole spelling under the limit of 15 code points, and
    // words are then not counted. Pure ASCII is limited by words instead: "a b c d e f g h" has
    // eight and is refused, though it is only 15 characters long.
    if (std::any_of(points.begin(), points.end(), [](uint c) { return c > 127; })) {
        if (points.size() > kMaxNonAsciiCodePoints)
            return refused(MeetingHotwordIssue::nonAscii);
    } else if (normalized.split(u' ', Qt::SkipEmptyParts).size() > kMaxAsciiWords) {
        return refused(MeetingHotwordIssue::ascii);
    }
    return MeetingHotwordCheck {normalized, std::nullopt};
}

} // namespace nolk
