// The disk form of an agenda snapshot as text: written in key order straight
// into one buffer, and read back in one pass when it has the writer's layout.
// A month of schedules is tens of thousands of values; building JSON objects
// for them on the way out and in cost several times the work itself.
#include "app/services/calendar/calendar_agenda_snapshot.h"

#include "app/common/text/ordered_json.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace calendar_json;

namespace {

// ---- writing ----------------------------------------------------------------

char hexDigit(int value)
{
    // Takes 0 to 15 and gives lowercase letters, so 15 becomes f.
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// A text as Qt's JSON writer gives it: quotes, backslashes and controls
// escaped, everything else as UTF-8.
void appendText(QByteArray &out, QStringView text)
{
    // Marks where this text begins, so that a lone surrogate met halfway can undo it, opening
    // quote included, and leave earlier output as it was.
    const qsizetype start = out.size();
    out.reserve(start + text.size() * 3 + 2);
    out.append('"');
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                out.append(char(unit));
                continue;
            }
            out.append('\\');
            switch (unit) {
            case u'"': out.append('"'); break;
            case u'\\': out.append('\\'); break;
            case u'\b': out.append('b'); break;
            case u'\f': out.append('f'); break;
            case u'\n': out.append('n'); break;
            case u'\r': out.append('r'); break;
            case u'\t': out.append('t'); break;
            default:
                // The remaining controls take the six-character form. For 0x1f the backslash is
                // already out, then come u00, the high digit 1 and the low digit f.
                out.append("u00", 3);
                out.append(hexDigit(unit >> 4));
                out.append(hexDigit(unit & 0xf));
            }
        } else if (unit < 0x800) {
            // Five bits go in the lead byte and six in the next: U+00E9 becomes C3 A9.
            out.append(char(0xc0 | (unit >> 6)));
            out.append(char(0x80 | (unit & 0x3f)));
        } else if (!QChar::isSurrogate(unit)) {
            out.append(char(0xe0 | (unit >> 12)));
            out.append(char(0x80 | ((unit >> 6) & 0x3f)));
            out.append(char(0x80 | (unit & 0x3f)));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            // The increment consumes the low half, so the loop does not meet it again as a lone
            // surrogate. D83D DE00 combines to U+1F600 and is written as F0 9F 98 80.
            const char32_t code = QChar::surrogateToUcs4(unit, units[++i]);
            out.append(char(0xf0 | (code >> 18)));
            out.append(char(0x80 | ((code >> 12) & 0x3f)));
            out.append(char(0x80 | ((code >> 6) & 0x3f)));
            out.append(char(0x80 | (code & 0x3f)));
        } else {
            // A lone surrogate: whatever Qt makes of it.
            out.truncate(start);
            out += jsonValueText(QJsonValue(text.toString()));
            return;
        }
    }
    out.append('"');
}

void appendInteger(QByteArray &out, qint64 value)
{
    // The longest value, the smallest qint64, has 20 characters with its sign. to_chars writes no
    // terminator, so the length comes from the returned pointer.
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr - digits);
}

// Whole numbers as integers, others in their shortest form, as Qt writes them.
void appendReal(QByteArray &out, double value)
{
    // JSON has no spelling for NaN or infinity. The null written here is not accepted by readReal,
    // so such a text is read back through the general reader.
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    // This is 2 to the power 53, up to which a double holds whole numbers exactly. The bound also
    // keeps the cast to qint64 in range. 116.0 is written as 116, while 116.5 goes on to the
    // shortest form.
    constexpr double kMaxSafeInteger = 9007199254740992.0;
    if (value == std::trunc(value) && std::abs(value) <= kMaxSafeInteger) {
        appendInteger(out, qint64(value));
        return;
    }
    out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Epoch milliseconds of local times with one zone look-up per day instead of
// one per time (each costs a stat of the zone file). A day whose offset
// changes, and a time not in local time, take Qt's own conversion.
class EpochMilliseconds final {
public:
    // Computes the instant by arithmetic once the offset of the day is known. With an offset of
    // one hour, 2 January 1970 at 08:00 gives 1 * 86400000 + 28800000 - 3600000 = 111600000.
    qint64 operator()(const QDateTime &time)
    {
        if (time.timeSpec() != Qt::LocalTime || !time.isValid())
            return time.toMSecsSinceEpoch();
        const QDate date = time.date();
        const qint64 day = date.toJulianDay();
        auto found = m_dayOffsets.constFind(day);
        if (found == m_dayOffsets.cend()) {
            // The offsets at the first and the last millisecond of the day are compared. If they
            // agree, that offset is used for the whole day; if not, an empty entry is stored, so
            // the day is not probed again.
            const int first = QDateTime(date, QTime(0, 0)).offsetFromUtc();
            const int last = QDateTime(date, QTime(23, 59, 59, 999)).offsetFromUtc();
            found = m_dayOffsets.insert(day, first == last ? std::optional(first) : std::nullopt);
        }
        // An empty entry marks a day whose offset changes, where the right offset depends on the
        // time of day.
        if (!*found)
            return time.toMSecsSinceEpoch();
        constexpr qint64 kMsPerDay = 86'400'000;
        return (day - kEpochJulianDay) * kMsPerDay + time.time().msecsSinceStartOfDay() - qint64(**found) * 1000;
    }

private:
    static constexpr qint64 kEpochJulianDay = 2'440'588; // 1970-01-01
    // Keyed by Julian day; the value is the offset from UTC in seconds, or empty for a day without
    // a single offset.
    QHash<qint64, std::optional<int>> m_dayOffsets;
};

void appendBool(QByteArray &out, bool value)
{
    out.append(value ? "true" : "false");
}

// The keys and their order are a contract with readSchedule, which expects exactly this sequence.
// A key added, dropped or moved here alone makes the one-pass reader give up on any text that
// holds a schedule. calendarAgendaSnapshotEquals compares this text too, so a field that is not
// written here cannot, by itself, make two snapshots differ.
void appendSchedule(QByteArray &out, const CalendarSchedule &s, EpochMilliseconds &epochMs)
{
    out.append("{\"scheduleId\":");
    appendText(out, s.scheduleId);
    out.append(",\"scheduleRuleId\":");
    appendText(out, s.scheduleRuleId);
    out.append(",\"title\":");
    appendText(out, s.title);
    out.append(",\"type\":");
    appendInteger(out, s.type);
    out.append(",\"startTime\":");
    // An instant has one number whatever zone the QDateTime is in, so the same moment given in two
    // zones encodes alike.
    appendInteger(out, epochMs(s.startTime));
    out.append(",\"endTime\":");
    appendInteger(out, epochMs(s.endTime));
    out.append(",\"status\":");
    appendInteger(out, s.status);
    out.append(",\"tag\":");
    appendInteger(out, s.tag);
    out.append(",\"icon\":");
    appendText(out, s.icon);
    out.append(",\"isDaily\":");
    appendBool(out, s.isDaily);
    out.append(",\"isRemind\":");
    appendBool(out, s.isRemind);
    out.append(",\"isRepeat\":");
    appendBool(out, s.isRepeat);
    out.append(",\"repeatTime\":[");
    for (qsizetype i = 0; i < s.repeatTime.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendText(out, s.repeatTime[i]);
    }
    out.append("],\"repeatUnit\":");
    appendText(out, s.repeatUnit);
    out.append(",\"remindTime\":");
    appendInteger(out, s.remindTime);
    out.append(",\"remindUnit\":");
    appendText(out, s.remindUnit);
    out.append(",\"isCreateAiSuggestion\":");
    appendBool(out, s.isCreateAiSuggestion);
    out.append(",\"participant\":");
    appendText(out, s.participant);
    out.append(",\"remark\":");
    appendText(out, s.remark);
    out.append(",\"isSysSync\":");
    appendBool(out, s.isSysSync);
    out.append(",\"isReadOnly\":");
    appendBool(out, s.isReadOnly);
    out.append(",\"hasConflict\":");
    appendBool(out, s.hasConflict);
    out.append(",\"conflictSuggestion\":");
    appendText(out, s.conflictSuggestion);
    out.append(",\"auxiliaryInfo\":");
    appendText(out, s.auxiliaryInfo);
    out.append(",\"aiSuggestion\":");
    appendText(out, s.aiSuggestion);
    // The place as CalendarLocationInfo::toJson writes it.
    out.append(",\"locationInfo\":{\"name\":");
    // Trimming here matches what the reader does to the name, so writing a snapshot again after
    // reading it does not change this text.
    appendText(out, s.locationInfo.name.trimmed());
    out.append(",\"location\":");
    appendText(out, s.locationInfo.location.trimmed());
    out.append(",\"longitude\":");
    appendReal(out, s.locationInfo.longitude);
    out.append(",\"latitude\":");
    appendReal(out, s.locationInfo.latitude);
    out.append("}}");
}

// readTasks expects these keys in this order, so both have to change together.
void appendTask(QByteArray &out, const CalendarTask &t, EpochMilliseconds &epochMs)
{
    out.append("{\"taskId\":");
    appendText(out, t.taskId);
    out.append(",\"title\":");
    appendText(out, t.title);
    out.append(",\"endTime\":");
    appendInteger(out, epochMs(t.endTime));
    out.append(",\"status\":");
    appendInteger(out, t.status);
    out.append(",\"isRemind\":");
    appendBool(out, t.isRemind);
    out.append(",\"remindTime\":");
    appendInteger(out, t.remindTime);
    out.append(",\"remindUnit\":");
    appendText(out, t.remindUnit);
    out.append(",\"isCreateAiSuggestion\":");
    appendBool(out, t.isCreateAiSuggestion);
    out.append(",\"aiSuggestion\":");
    appendText(out, t.aiSuggestion);
    out.append(",\"participant\":");
    appendText(out, t.participant);
    out.append(",\"remark\":");
    appendText(out, t.remark);
    out.append('}');
}

// Puts the comma before every item but the first, so an empty list gives [] and there is no
// trailing comma. The writer is called with the buffer and the item.
template<typename T, typename Write>
void appendArray(QByteArray &out, const QList<T> &items, Write write)
{
    out.append('[');
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out.append(',');
        write(out, items[i]);
    }
    out.append(']');
}

void appendAgenda(QByteArray &out, const CalendarAgenda &agenda)
{
    // One offset cache serves both schedule lists and the tasks, which tend to fall on the same
    // days. It lives for this call only, so a later change of the system's zone does not meet
    // stale offsets.
    EpochMilliseconds epochMs;
    const auto schedule = [&epochMs](QByteArray &to, const CalendarSchedule &s) { appendSchedule(to, s, epochMs); };
    const auto task = [&epochMs](QByteArray &to, const CalendarTask &t) { appendTask(to, t, epochMs); };
    out.append('{');
    // The briefing is the one optional member here. It brings its own trailing comma, which is
    // valid because scheduleList is written in any case.
    if (agenda.briefing) {
        // Tips and load values stay out: the agenda views draw neither.
        out.append("\"dailyBriefing\":{\"title\":");
        appendText(out, agenda.briefing->title);
        out.append(",\"summaryText\":");
        appendText(out, agenda.briefing->summaryText);
        out.append(",\"description\":");
        appendText(out, agenda.briefing->description);
        out.append("},");
    }
    out.append("\"scheduleList\":");
    appendArray(out, agenda.scheduleList, schedule);
    out.append(",\"dailyScheduleList\":");
    appendArray(out, agenda.dailyScheduleList, schedule);
    out.append(",\"taskList\":");
    appendArray(out, agenda.taskList, task);
    out.append('}');
}

void appendMonthDay(QByteArray &out, const CalendarMonthDaySummary &day)
{
    out.append("{\"date\":");
    // Unlike the schedule times, this is local wall-clock text without an offset: midnight on 2
    // June 2025 local time gives 2025-06-02T00:00:00.000. The conversion comes first, so a date
    // held in UTC is written as the local time it stands for.
    appendText(out, day.date.toLocalTime().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s));
    out.append(",\"totalCount\":");
    appendInteger(out, day.totalCount);
    out.append(",\"items\":[");
    for (qsizetype i = 0; i < day.items.size(); ++i) {
        out.append(i > 0 ? ",{\"scheduleId\":" : "{\"scheduleId\":");
        appendText(out, day.items[i].scheduleId);
        out.append(",\"title\":");
        appendText(out, day.items[i].title);
        out.append('}');
    }
    out.append("]}");
}

// ---- reading ----------------------------------------------------------------

// What asString makes of a text: trimmed, "null" read as nothing.
void settleText(QString &text, const QString &fallback = {})
{
    // Trimming comes before both tests, so blanks around the word null still give the fallback.
    // Without a fallback the text becomes empty.
    text = text.trimmed();
    if (text.isEmpty() || text == u"null")
        text = fallback;
}

// A one-pass reader of the layout the writer above gives (and gave before it
// wrote text itself). It gives up at the first thing it does not expect; the
// general reader then has the final word.
class SnapshotTextReader final {
public:
    // Holds pointers into the caller's bytes and copies nothing, so the buffer must outlive the
    // reader. Keys are views into it as well; texts are decoded into strings of their own.
    explicit SnapshotTextReader(QByteArrayView text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    // The variable key holds the name of the member whose value comes next, and is empty once the
    // object has closed. A part may be missing but not out of order: with monthDays first, the
    // agenda test is passed over, and an agenda after it ends the read. Nothing is returned unless
    // the whole text was understood.
    std::optional<CalendarAgendaSnapshot> read()
    {
        CalendarAgendaSnapshot snapshot;
        if (!punct('{'))
            return std::nullopt;
        if (!punct('}')) {
            std::string_view key;
            if (!readKey(key))
                return std::nullopt;
            if (key == "agenda") {
                if (!readAgenda(snapshot) || !nextKey(key))
                    return std::nullopt;
            }
            if (key == "monthDays") {
                if (!readMonthDays(snapshot) || !nextKey(key))
                    return std::nullopt;
            }
            if (key == "yearBusy") {
                if (!readYearBusy(snapshot) || !nextKey(key))
                    return std::nullopt;
            }
            if (key == "errorMessage") {
                QString error;
                if (!readText(error) || !nextKey(key))
                    return std::nullopt;
                // Handled as fromJson does it, so both routes agree that a blank message is none.
                error = error.trimmed();
                if (!error.isEmpty())
                    snapshot.errorMessage = std::move(error);
            }
            // Anything after the last known key, or keys out of order.
            if (!key.empty())
                return std::nullopt;
        }
        skipSpace();
        // Only whitespace may follow the closing brace; a second value or stray bytes refuse the
        // text.
        if (m_at != m_end)
            return std::nullopt;
        return snapshot;
    }

private:
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // Moves past the character only when it matches, so callers can also use it to ask whether a
    // list or object ends here. Leading whitespace is consumed either way.
    bool punct(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // A key without escapes and its colon.
    bool readKey(std::string_view &key)
    {
        if (!punct('"'))
            return false;
        // The key stays a view of the buffer, so no string is built for it. A backslash stops the
        // scan and fails the read, since an escaped key would not compare equal to a plain name.
        const char *start = m_at;
        while (m_at != m_end && *m_at != '"' && *m_at != '\\')
            ++m_at;
        if (m_at == m_end || *m_at != '"')
            return false;
        key = std::string_view(start, size_t(m_at - start));
        ++m_at;
        return punct(':');
    }

    // After a member: the next key, or an empty one at the object's end.
    bool nextKey(std::string_view &key)
    {
        // Fails when neither a closing brace nor a comma with another key follows.
        if (punct('}')) {
            key = {};
            return true;
        }
        return punct(',') && readKey(key);
    }

    // Demands one particular key next, with the comma before it unless it is the object's first.
    // The position is not restored on a mismatch; that is fine because a failure ends the whole
    // read.
    bool member(std::string_view name, bool first = false)
    {
        if (!first && !punct(','))
            return false;
        std::string_view key;
        return readKey(key) && key == name;
    }

    bool readText(QString &text)
    {
        if (!punct('"'))
            return false;
        // The plain case is one scan and one conversion. Bytes below 0x80 mean the same in Latin-1
        // and UTF-8, so pure ASCII takes the Latin-1 route and the rest is decoded as UTF-8. A raw
        // control character is refused, as JSON requires it to be escaped. A text that really
        // holds U+FFFD is refused too and left to the general reader.
        const char *start = m_at;
        bool ascii = true;
        while (m_at != m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                text = ascii ? QString::fromLatin1(start, m_at - start) : QString::fromUtf8(start, m_at - start);
                ++m_at;
                // Qt refuses text that is not UTF-8; so does this reader.
                return ascii || !text.contains(QChar::ReplacementCharacter);
            }
            if (c == '\\')
                return readEscapedText(start, text);
            if (c < 0x20)
                return false;
            ascii = ascii && c < 0x80;
            ++m_at;
        }
        return false;
    }

    // The rest of a text with escapes in it, from its first byte.
    bool readEscapedText(const char *start, QString &text)
    {
        // Copies what was scanned before the first backslash; the loop then starts at that
        // backslash. Escapes are turned into UTF-8 bytes and other bytes are copied as they are,
        // so the whole text is decoded once, at the closing quote.
        QByteArray utf8(start, m_at - start);
        while (m_at != m_end) {
            const char c = *m_at++;
            if (c == '"') {
                text = QString::fromUtf8(utf8);
                return !text.contains(QChar::ReplacementCharacter);
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                utf8.append(c);
                continue;
            }
            if (m_at == m_end)
                return false;
            switch (*m_at++) {
            case '"': utf8.append('"'); break;
            case '\\': utf8.append('\\'); break;
            case '/': utf8.append('/'); break;
            case 'b': utf8.append('\b'); break;
            case 'f': utf8.append('\f'); break;
            case 'n': utf8.append('\n'); break;
            case 'r': utf8.append('\r'); break;
            case 't': utf8.append('\t'); break;
            case 'u': {
                char16_t unit = 0;
                if (!readHexUnit(unit))
                    return false;
                if (QChar::isSurrogate(unit)) {
                    char16_t low = 0;
                    // A lone half is left to the general reader.
                    if (!QChar::isHighSurrogate(unit) || m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                        return false;
                    m_at += 2;
                    if (!readHexUnit(low) || !QChar::isLowSurrogate(low))
                        return false;
                    const char16_t pair[2] = {unit, low};
                    utf8 += QStringView(pair, 2).toUtf8();
                } else {
                    utf8 += QStringView(&unit, 1).toUtf8();
                }
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    bool readHexUnit(char16_t &unit)
    {
        if (m_end - m_at < 4)
            return false;
        unsigned value = 0;
        // The parse may stop early at a character that is no hex digit, so all four must have been
        // used: 00e9 gives 0xe9, while 00g9 stops after two and fails. An unsigned target also
        // rules out a minus sign.
        const std::from_chars_result read = std::from_chars(m_at, m_at + 4, value, 16);
        if (read.ptr != m_at + 4)
            return false;
        m_at += 4;
        unit = char16_t(value);
        return true;
    }

    // An integer without fraction or exponent.
    bool readInteger(qint64 &value)
    {
        skipSpace();
        const std::from_chars_result read = std::from_chars(m_at, m_end, value);
        // Covers a missing number, the end of the buffer and a value too large for 64 bits. Past
        // this check there is at least one character, so the look at the sign below stays inside
        // the buffer.
        if (read.ec != std::errc() || read.ptr == m_at)
            return false;
        // JSON has no leading zeros.
        const char *digits = *m_at == '-' ? m_at + 1 : m_at;
        // A single 0 spans one digit and passes, as does -0; 007 spans three and is refused.
        if (*digits == '0' && read.ptr - digits > 1)
            return false;
        // Without this, 12.5 would be taken as 12 with the rest left over, and 1e3 as 1.
        if (read.ptr != m_end && (*read.ptr == '.' || *read.ptr == 'e' || *read.ptr == 'E'))
            return false;
        m_at = read.ptr;
        return true;
    }

    bool readInt(int &value)
    {
        qint64 wide = 0;
        // The range is checked before narrowing, so 3000000000 is refused and not wrapped to a
        // negative number.
        if (!readInteger(wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            return false;
        value = int(wide);
        return true;
    }

    bool readReal(double &value)
    {
        skipSpace();
        const char *start = m_at;
        while (m_at != m_end
               && (std::isdigit(static_cast<unsigned char>(*m_at)) || *m_at == '-' || *m_at == '+' || *m_at == '.'
                   || *m_at == 'e' || *m_at == 'E'))
            ++m_at;
        bool ok = false;
        value = QByteArrayView(start, m_at - start).toDouble(&ok);
        return ok && std::isfinite(value);
    }

    bool readBool(bool &value)
    {
        skipSpace();
        // Only the start of the rest is compared. The callers look for a comma next, so a longer
        // word such as trueish still fails.
        const std::string_view rest(m_at, size_t(m_end - m_at));
        if (rest.starts_with("true")) {
            value = true;
            m_at += 4;
            return true;
        }
        if (rest.starts_with("false")) {
            value = false;
            m_at += 5;
            return true;
        }
        return false;
    }

    // The end of the value here, brackets and texts followed, nothing checked.
    bool skipValue()
    {
        // Finds where a value ends so that its bytes can be handed on; Qt's parser judges them
        // afterwards. In [{"a":"]"}] the depth goes 1, 2, 1, 0, and the bracket inside the text
        // does not count because texts are skipped whole.
        skipSpace();
        int depth = 0;
        while (m_at != m_end) {
            const char c = *m_at++;
            if (c == '"') {
                // A backslash takes the next byte with it, so an escaped quote does not end the
                // text. The length test keeps the step from passing the end of the buffer.
                while (m_at != m_end && *m_at != '"')
                    m_at += *m_at == '\\' && m_end - m_at > 1 ? 2 : 1;
                if (m_at == m_end)
                    return false;
                ++m_at;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // A closing bracket with none open means that there is no value here.
                if (--depth < 0)
                    return false;
            }
            // Depth zero after the first character means a text or a scalar; later it means that
            // the outermost bracket has closed. After a text or bracket the inner loop stops at
            // once, and only a scalar runs on.
            if (depth == 0) {
                // A scalar runs to the next delimiter.
                while (c != '"' && c != '}' && c != ']' && m_at != m_end && *m_at != ',' && *m_at != '}'
                       && *m_at != ']')
                    ++m_at;
                return true;
            }
        }
        return false;
    }

    // The few small parts go through Qt's reader and the general decoders.
    std::optional<QJsonDocument> readSmallValue()
    {
        skipSpace();
        const char *start = m_at;
        if (!skipValue())
            return std::nullopt;
        QJsonParseError error;
        // The array borrows the bytes in place and does not copy them. Whether the value is of the
        // expected kind is for the callers to check.
        QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(start, m_at - start), &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        return document;
    }

    bool readMonthDays(CalendarAgendaSnapshot &snapshot)
    {
        const std::optional<QJsonDocument> days = readSmallValue();
        if (!days || !days->isArray())
            return false;
        // Wrapping the list in a one-member object sends it through fromJson, so the rule for
        // elements that are no objects is kept in one place.
        const CalendarAgendaSnapshot read = CalendarAgendaSnapshot::fromJson({{u"monthDays"_s, days->array()}});
        snapshot.monthDays = read.monthDays;
        return true;
    }

    bool readYearBusy(CalendarAgendaSnapshot &snapshot)
    {
        const std::optional<QJsonDocument> busy = readSmallValue();
        // Any other kind, null included, is refused here, and the general reader then decides what
        // it means.
        if (!busy || !busy->isObject())
            return false;
        snapshot.yearBusy = CalendarYearBusyMap::fromJson(busy->object());
        return true;
    }

    bool readAgenda(CalendarAgendaSnapshot &snapshot)
    {
        CalendarAgenda agenda;
        if (!punct('{'))
            return false;
        std::string_view key;
        if (!readKey(key))
            return false;
        if (key == "dailyBriefing") {
            const std::optional<QJsonDocument> briefing = readSmallValue();
            if (!briefing || !briefing->isObject())
                return false;
            CalendarBriefing read = CalendarBriefing::fromJson(briefing->object());
            // A briefing without content is left out, so the agenda looks as if none had been
            // written.
            if (read.hasContent())
                agenda.briefing = std::move(read);
            if (!punct(',') || !readKey(key))
                return false;
        }
        if (key != "scheduleList")
            return false;
        // A timed entry marked all-day joins the all-day list, after the
        // all-day list's own entries, as the general reader orders them.
        QList<CalendarSchedule> markedDaily;
        // These run parallel to the lists: entry i is the start in milliseconds of schedule i. The
        // sorts below get them with the lists, so whatever appends a schedule must append its
        // start too.
        std::vector<qint64> timedStarts;
        std::vector<qint64> markedDailyStarts;
        std::vector<qint64> dailyStarts;
        // The && chain fixes the reading order, which is the order appendAgenda writes. Only the
        // timed list gets a place for marked entries; the all-day list keeps all its own.
        if (!readSchedules(agenda.scheduleList, timedStarts, &markedDaily, &markedDailyStarts)
            || !member("dailyScheduleList") || !readSchedules(agenda.dailyScheduleList, dailyStarts, nullptr, nullptr)
            || !member("taskList") || !readTasks(agenda.taskList) || !punct('}'))
            return false;
        // The starts are joined in the same order as the schedules, otherwise the two would no
        // longer match by index. Both joins have to come before the sort.
        agenda.dailyScheduleList += std::move(markedDaily);
        dailyStarts.insert(dailyStarts.end(), markedDailyStarts.begin(), markedDailyStarts.end());
        sortSchedulesByStart(agenda.scheduleList, timedStarts);
        sortSchedulesByStart(agenda.dailyScheduleList, dailyStarts);
        sortTasksByEnd(agenda.taskList);
        // Stored last, so a failure in the middle leaves the snapshot without half an agenda.
        snapshot.agenda = std::move(agenda);
        return true;
    }

    template<typename ReadOne>
    bool readArray(ReadOne readOne)
    {
        if (!punct('['))
            return false;
        // The empty list is settled first because the loop below expects at least one element. A
        // trailing comma fails: the element reader runs again and finds the closing bracket.
        if (punct(']'))
            return true;
        do {
            if (!readOne())
                return false;
        } while (punct(','));
        return punct(']');
    }

    bool readSchedules(QList<CalendarSchedule> &into, std::vector<qint64> &starts, QList<CalendarSchedule> *daily,
                       std::vector<qint64> *dailyStarts)
    {
        // A schedule goes to exactly one list, together with its start, or to neither when it has
        // no id, so lists and starts stay the same length. The two daily pointers are given
        // together or both null; with null, entries marked all-day stay in the first list.
        return readArray([&] {
            CalendarSchedule s;
            qint64 startMs = 0;
            if (!readSchedule(s, startMs))
                return false;
            // Without an id the general reader skips it too.
            if (s.scheduleId.isEmpty())
                return true;
            if (s.isDaily && daily) {
                daily->append(std::move(s));
                dailyStarts->push_back(startMs);
            } else {
                into.append(std::move(s));
                starts.push_back(startMs);
            }
            return true;
        });
    }

    // A time as the general reader takes epoch milliseconds. Each new one
    // costs a zone look-up; a month's schedules share many times.
    std::optional<QDateTime> timeOf(qint64 ms)
    {
        // Schedules and tasks share this cache for the life of the reader. A time that turns out
        // invalid is not stored and gives nothing, so the caller picks the replacement.
        const auto known = m_times.constFind(ms);
        if (known != m_times.cend())
            return *known;
        QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
        if (!time.isValid())
            return std::nullopt;
        m_times.insert(ms, time);
        return time;
    }

    bool readSchedule(CalendarSchedule &s, qint64 &startMs)
    {
        qint64 endMs = 0;
        // One chain of && reads the keys in the order appendSchedule writes them and stops at the
        // first that differs. Texts arrive raw and are settled only after the whole object has
        // been read. Numbers and flags are strict: a quoted number or a missing key sends the text
        // to the general reader.
        bool ok = punct('{') && member("scheduleId", true) && readText(s.scheduleId) && member("scheduleRuleId")
            && readText(s.scheduleRuleId) && member("title") && readText(s.title) && member("type") && readInt(s.type)
            && member("startTime") && readInteger(startMs) && member("endTime") && readInteger(endMs)
            && member("status") && readInt(s.status) && member("tag") && readInt(s.tag) && member("icon")
            && readText(s.icon) && member("isDaily") && readBool(s.isDaily) && member("isRemind")
            && readBool(s.isRemind) && member("isRepeat") && readBool(s.isRepeat) && member("repeatTime")
            && readArray([&] {
                      QString text;
                      if (!readText(text))
                          return false;
                      // Entries that are blank or say null are dropped, so the list can be shorter
                      // than the array in the text.
                      settleText(text);
                      if (!text.isEmpty())
                          s.repeatTime.append(std::move(text));
                      return true;
                  })
            && member("repeatUnit") && readText(s.repeatUnit) && member("remindTime") && readInt(s.remindTime)
            && member("remindUnit") && readText(s.remindUnit) && member("isCreateAiSuggestion")
            && readBool(s.isCreateAiSuggestion) && member("participant") && readText(s.participant) && member("remark")
            && readText(s.remark) && member("isSysSync") && readBool(s.isSysSync) && member("isReadOnly")
            && readBool(s.isReadOnly) && member("hasConflict") && readBool(s.hasConflict)
            && member("conflictSuggestion") && readText(s.conflictSuggestion) && member("auxiliaryInfo")
            && readText(s.auxiliaryInfo) && member("aiSuggestion") && readText(s.aiSuggestion) && member("locationInfo")
            && punct('{') && member("name", true) && readText(s.locationInfo.name) && member("location")
            && readText(s.locationInfo.location) && member("longitude") && readReal(s.locationInfo.longitude)
            && member("latitude") && readReal(s.locationInfo.latitude) && punct('}') && punct('}');
        if (!ok)
            return false;
        // What the general reader makes of the same values.
        for (QString *text :
             {&s.scheduleId, &s.scheduleRuleId, &s.title, &s.icon, &s.repeatUnit, &s.participant, &s.remark,
              &s.conflictSuggestion, &s.auxiliaryInfo, &s.aiSuggestion, &s.locationInfo.name, &s.locationInfo.location})
            settleText(*text);
        // A missing unit becomes MM and not an empty text, which is why this field is not in the
        // loop above.
        settleText(s.remindUnit, u"MM"_s);
        // Not stored as a key of its own but derived from the place, so the name and location must
        // be settled before this.
        s.location = s.locationInfo.displayText();
        // Not value_or: the epoch's local time is a zone look-up of its own.
        if (std::optional<QDateTime> start = timeOf(startMs)) {
            s.startTime = std::move(*start);
        } else {
            s.startTime = epochDateTime();
            // The caller sorts by this number, so it has to follow the replaced time and not the
            // unusable one from the text.
            startMs = s.startTime.toMSecsSinceEpoch();
        }
        // Equal times share the start's value and skip the look-up. An end that gives no valid
        // time also falls back to the start, so the schedule then has no length.
        if (endMs == startMs)
            s.endTime = s.startTime;
        else
            s.endTime = timeOf(endMs).value_or(s.startTime);
        return true;
    }

    bool readTasks(QList<CalendarTask> &into)
    {
        return readArray([&] {
            CalendarTask t;
            qint64 endMs = 0;
            // The same strict chain as for schedules, in the order of appendTask.
            const bool ok = punct('{') && member("taskId", true) && readText(t.taskId) && member("title")
                && readText(t.title) && member("endTime") && readInteger(endMs) && member("status") && readInt(t.status)
                && member("isRemind") && readBool(t.isRemind) && member("remindTime") && readInt(t.remindTime)
                && member("remindUnit") && readText(t.remindUnit) && member("isCreateAiSuggestion")
                && readBool(t.isCreateAiSuggestion) && member("aiSuggestion") && readText(t.aiSuggestion)
                && member("participant") && readText(t.participant) && member("remark") && readText(t.remark)
                && punct('}');
            if (!ok)
                return false;
            for (QString *text : {&t.taskId, &t.title, &t.aiSuggestion, &t.participant, &t.remark})
                settleText(*text);
            settleText(t.remindUnit, u"MM"_s);
            std::optional<QDateTime> end = timeOf(endMs);
            // A task has no start to fall back on, so an unusable end becomes the epoch time.
            t.endTime = end ? std::move(*end) : epochDateTime();
            // A task without an id is read to its end and then dropped, which does not fail the
            // array.
            if (!t.taskId.isEmpty())
                into.append(std::move(t));
            return true;
        });
    }

    // The next unread byte. It only moves forward, and m_end is one past the last byte and is not
    // to be read.
    const char *m_at;
    const char *m_end;
    // Valid times already converted, keyed by epoch milliseconds.
    QHash<qint64, QDateTime> m_times;
};

} // namespace

// Writes the parts in the order SnapshotTextReader::read expects, leaving out absent ones; an
// empty snapshot gives {}. Calling it twice on equal data gives the same bytes, which the
// comparison of snapshots relies on.
QByteArray CalendarAgendaSnapshot::toJsonText() const
{
    QByteArray out;
    const qsizetype schedules = agenda ? agenda->scheduleList.size() + agenda->dailyScheduleList.size() : 0;
    // A size estimate that spares regrowing the buffer, not a limit: 100 schedules reserve 512 +
    // 64000 = 64512 bytes.
    out.reserve(512 + schedules * 640);
    out.append('{');
    // A length above 1 means that something follows the opening brace, so a comma is due. This
    // works only for the outermost object, where the buffer began empty.
    const auto separate = [&out] {
        if (out.size() > 1)
            out.append(',');
    };
    if (agenda) {
        out.append("\"agenda\":");
        appendAgenda(out, *agenda);
    }
    if (monthDays) {
        separate();
        out.append("\"monthDays\":");
        appendArray(out, *monthDays, appendMonthDay);
    }
    if (yearBusy) {
        QStringList days(yearBusy->days.begin(), yearBusy->days.end());
        // A set has no order of its own; the encoding must have one.
        std::sort(days.begin(), days.end());
        separate();
        out.append("\"yearBusy\":{");
        for (qsizetype i = 0; i < days.size(); ++i) {
            if (i > 0)
                out.append(',');
            // The days become keys with the value true, in an object and not a list, which is the
            // kind readYearBusy checks for.
            appendText(out, days[i]);
            out.append(":true");
        }
        out.append('}');
    }
    // A message of blanks only is written as it stands but comes back as none, since both readers
    // trim it.
    if (errorMessage) {
        separate();
        out.append("\"errorMessage\":");
        appendText(out, *errorMessage);
    }
    out.append('}');
    return out;
}

std::optional<CalendarAgendaSnapshot> CalendarAgendaSnapshot::fromJsonText(QByteArrayView text)
{
    // Each call starts a reader of its own, so nothing half-read from a refused text reaches the
    // general route. That route takes keys in any order and tolerates missing parts, at the price
    // of building the JSON objects.
    if (std::optional<CalendarAgendaSnapshot> read = SnapshotTextReader(text).read())
        return read;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &error);
    // An empty object still gives a snapshot with all parts absent; only broken JSON or another
    // kind of value gives none.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

} // namespace nolk
