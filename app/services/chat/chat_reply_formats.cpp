/*
 * Turns raw fields of a chat reply into the short texts and addresses a view shows: durations,
 * file sizes, image and asset addresses, message times and schedule ranges. Numbers arrive as
 * loose JSON, so small readers first accept a number or a text of one, and the formatters build on
 * them. Unusable input ends as an empty result or a zero, not as an error. The functions keep no
 * state of their own; message and schedule times also depend on the current Clock.
 */
#include "app/services/chat/chat_reply_formats.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/utils/date_skeleton_format.h"
#include "runtime/clock/clock.h"

#include <QtCore/QJsonValue>
#include <QtCore/QStringList>

#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

std::optional<qint64> integralNumber(double number)
{
    // Drops the fraction toward zero, so 1.9 gives 1 and -1.9 gives -1. The range is tested before
    // the cast because converting an out-of-range double to an integer is undefined behaviour.
    // -2^63 itself fits, hence the strict comparison at the lower end.
    const double truncated = std::trunc(number);
    // 2^63 is the first double beyond qint64.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

std::optional<qint64> decimalInteger(const QString &text)
{
    bool ok = false;
    // Surrounding blanks are allowed, but the rest must be a whole number that fits qint64; 12.5
    // or an overflow gives none.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isIntegral(double number)
{
    return std::isfinite(number) && std::trunc(number) == number;
}

// An integer, or a text of one, as the media blocks read sizes and durations.
std::optional<qint64> integerOrDecimalText(const QJsonValue &value)
{
    if (value.isDouble() && isIntegral(value.toDouble()))
        return integralNumber(value.toDouble());
    if (value.isString())
        return decimalInteger(value.toString());
    return std::nullopt;
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

std::optional<QString> nonBlankText(const QJsonObject &extra, QLatin1StringView key)
{
    const QJsonValue value = extra.value(key);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> firstText(const QJsonObject &extra, QLatin1StringView key, QLatin1StringView fallbackKey)
{
    const QJsonValue value = extra.value(key);
    // An empty first text counts as missing, but the fallback is returned as it is, even empty.
    // Nothing is trimmed, unlike in nonBlankText.
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    const QJsonValue fallback = extra.value(fallbackKey);
    if (fallback.isString())
        return fallback.toString();
    return std::nullopt;
}

struct ImageAddresses {
    std::optional<QString> name;
    std::optional<QString> mimeType;
    std::optional<QString> url;
    std::optional<QString> thumbUrl;
};

ImageAddresses imageAddresses(const std::optional<QJsonObject> &extra)
{
    if (!extra)
        return {};
    return {
        .name = firstText(*extra, "name"_L1, "fileName"_L1),
        .mimeType = firstText(*extra, "type"_L1, "mimeType"_L1),
        .url = nonBlankText(*extra, "url"_L1),
        .thumbUrl = nonBlankText(*extra, "thumbUrl"_L1),
    };
}

} // namespace

std::optional<qint64> readThoughtTimestampMs(const QJsonValue &value)
{
    if (value.isDouble())
        return integralNumber(value.toDouble());
    if (value.isString())
        return decimalInteger(value.toString());
    return std::nullopt;
}

QString formatThoughtDurationMs(std::optional<qint64> startMs, qint64 endMs)
{
    // A missing start counts as the end, which gives 0s, as does an end that is not after the
    // start.
    const qint64 start = startMs.value_or(endMs);
    if (endMs < start + 1)
        return u"0s"_s;
    const double seconds = static_cast<double>(endMs - start) / 1000.0;
    // Exactly 60 seconds still shows as 60s. Above that the seconds are rounded before they are
    // split, so 119.6 becomes 120 and then 2min 0s, never 1min 60s.
    if (seconds > 60) {
        const auto whole = static_cast<qint64>(std::round(seconds));
        return QString::number(whole / 60) + "min "_L1 + QString::number(whole % 60) + u's';
    }
    // 1500 ms gives 1.5s. When the rounded text ends in .0 the whole number is shown: 2040 ms
    // becomes 2.0 and then 2s.
    const QString text = oneDecimal(seconds);
    if (text.endsWith(".0"_L1))
        return QString::number(std::llround(seconds)) + u's';
    return text + u's';
}

QString formatFileSize(const QJsonValue &value)
{
    qint64 bytes = 0;
    if (value.isDouble()) {
        // A fractional number gives no label, while a text that is not an integer counts as 0 and
        // gives 0 B.
        if (!isIntegral(value.toDouble()))
            return {};
        bytes = integralNumber(value.toDouble()).value_or(0);
    } else if (value.isString()) {
        bytes = decimalInteger(value.toString()).value_or(0);
    } else {
        return {};
    }
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes < kKiB)
        return QString::number(bytes) + " B"_L1;
    // Units step by 1024, so 1536 bytes give 1.5 KB. The unit is chosen before rounding, so
    // 1048575 bytes show as 1024.0 KB.
    if (bytes < kMiB)
        return oneDecimal(static_cast<double>(bytes) / kKiB) + " KB"_L1;
    if (bytes >= kGiB)
        return oneDecimal(static_cast<double>(bytes) / kGiB) + " GB"_L1;
    return oneDecimal(static_cast<double>(bytes) / kMiB) + " MB"_L1;
}

QString formatAudioDurationLabel(const QJsonValue &value)
{
    const qint64 milliseconds = integerOrDecimalText(value).value_or(0);
    if (milliseconds <= 0)
        return {};
    // Rounded to whole seconds first: 65500 ms give 66 and so 01:06. Minutes are not folded into
    // hours, so 3723000 ms show as 62:03. A length of 1 to 499 ms still gets a label, 00:00.
    const auto seconds = static_cast<qint64>(std::round(static_cast<double>(milliseconds) / 1000.0));
    const auto twoDigits = [](qint64 part) { return QString::number(part).rightJustified(2, u'0'); };
    return twoDigits(seconds / 60) + u':' + twoDigits(seconds % 60);
}

std::optional<QString> imageBlockOriginalUrl(const std::optional<QJsonObject> &extra)
{
    return imageAddresses(extra).url;
}

std::optional<QString> imageBlockThumbUrl(const std::optional<QJsonObject> &extra)
{
    return imageAddresses(extra).thumbUrl;
}

std::optional<QString> imagePreviewNetworkUrl(const std::optional<QJsonObject> &extra)
{
    const ImageAddresses image = imageAddresses(extra);
    return resolveChatImagePreviewUrl(image.name, image.mimeType, image.url, image.thumbUrl);
}

std::optional<QString> imageThumbNetworkUrl(const std::optional<QJsonObject> &extra)
{
    const ImageAddresses image = imageAddresses(extra);
    return resolveChatImageNetworkUrl(image.name, image.mimeType, image.url, image.thumbUrl);
}

std::optional<QString> resolveChatMarkdownAssetResource(const QString &source)
{
    // Only paths under assets/ become Qt resource paths: /assets/img/a.png turns into
    // :/assets/img/a.png. One leading slash is dropped, no more.
    QString path = source.trimmed();
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (!path.startsWith("assets/"_L1) || path.contains(u'\\'))
        return std::nullopt;
    const QStringList segments = path.split(u'/');
    for (const QString &segment : segments) {
        // Refusing . and .. keeps the path from climbing out of assets/. Empty segments are
        // refused too, so assets/ alone and assets//a.png give none.
        if (segment.isEmpty() || segment == "."_L1 || segment == ".."_L1)
            return std::nullopt;
        for (const QChar c : segment) {
            if (c.category() == QChar::Other_Control)
                return std::nullopt;
        }
    }
    return u":/"_s + path;
}

namespace {

QString chatWeekdayLabel(const S &texts, int weekday)
{
    // QDate numbers Monday 1 to Sunday 7, so Sunday lands in default, the text numbered 0.
    switch (weekday) {
    case 1: return texts.chatMessageWeekday1();
    case 2: return texts.chatMessageWeekday2();
    case 3: return texts.chatMessageWeekday3();
    case 4: return texts.chatMessageWeekday4();
    case 5: return texts.chatMessageWeekday5();
    case 6: return texts.chatMessageWeekday6();
    default: return texts.chatMessageWeekday0();
    }
}

QString formatChatTimestamp(const S &texts, const QDateTime &time, const QString &localeName, const QDateTime &now)
{
    const QString clock = formatIcuDatePattern(time, u"HH:mm"_s, localeName);
    const QDate day = time.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    // The tests run from the newest day back, and a day in the future also counts as today.
    if (day >= today)
        return texts.shellTodayTime(clock);
    if (day >= today.addDays(-1))
        return texts.shellYesterdayTime(clock);
    // The Monday of this week: on a Wednesday (3) it is today minus 2, so Monday shows as a
    // weekday and the Sunday before it as a date. The full-date pattern depends on the calendar
    // year, not on the distance: 30 December read on 10 January takes it.
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    QString date;
    if (day < weekStart) {
        const bool earlierYear = day < QDate(today.year(), 1, 1);
        date = formatIcuDatePattern(
            time, earlierYear ? texts.chatMessageFullDatePattern() : texts.chatMessageMonthDayPattern(), localeName);
    } else {
        date = chatWeekdayLabel(texts, day.dayOfWeek());
    }
    return texts.chatMessageDateWithTime(date, clock);
}

QString scheduleClock(const QDateTime &time, const QString &localeTag)
{
    return formatIcuDateSkeleton(time, u"Hm", localeTag);
}

QString scheduleDateTime(const S &texts, const QDateTime &time, const QDate &today, const QString &localeTag)
{
    QString day;
    switch (today.daysTo(time.date())) {
    case 0: day = texts.chatScheduleToday(); break;
    case 1: day = texts.chatScheduleTomorrow(); break;
    case -1: day = texts.chatScheduleYesterday(); break;
    default: day = formatIcuDateSkeleton(time, u"MMMEd", localeTag); break;
    }
    return day + u' ' + scheduleClock(time, localeTag);
}

} // namespace

ChatMessageTimeInfo formatChatMessageTime(const S &texts, const QDateTime &time, bool force, const QString &localeName,
                                          const std::optional<QDateTime> &previousTime)
{
    const QString text = formatChatTimestamp(texts, time, localeName, Clock::current().now());
    // Without force, a message with no predecessor gets no time, nor does one close to its
    // predecessor. The absolute value treats messages out of order alike, and a gap of 6 full
    // minutes is the first to show.
    if (!force) {
        if (!previousTime)
            return {};
        // Whole minutes, truncated toward zero: 5 min 59 s is still 5.
        const qint64 minutes = previousTime->msecsTo(time) / 60000;
        if (std::abs(minutes) <= 5)
            return {};
    }
    return {true, text};
}

QString formatScheduleTimeRange(const S &texts, const std::optional<QDateTime> &start,
                                const std::optional<QDateTime> &end, const QString &localeTag)
{
    if (!start)
        return {};
    // Read once, so that both ends are measured against the same day even around midnight.
    const QDate today = Clock::current().now().toLocalTime().date();
    QString range = scheduleDateTime(texts, *start, today, localeTag);
    if (end) {
        range += u" - "_s;
        // An end on the start's day needs only its clock time; an end on another day gets its own
        // day label.
        range += end->date() == start->date() ? scheduleClock(*end, localeTag)
                                              : scheduleDateTime(texts, *end, today, localeTag);
    }
    return range;
}

} // namespace nolk
