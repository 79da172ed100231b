/*
 * Turns a flat message list into day sections and reads single pushed messages. Each row's
 * creation time is reduced to a calendar date, first by a cheap fixed-position scan and else by
 * the item's own parser. That date is compared with the caller's today to get a kind, which picks
 * the label, while the date itself is the key for grouping. Nothing is kept between calls, so
 * groups must be built again when the list or the day changes.
 */
#include "app/services/push/message_center_list.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/shared_model_json.h"
#include "app/services/push/silent_push_bus.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {

int messageCenterUnreadIn(const QList<MessageCenterItem> &items)
{
    return int(std::count_if(items.begin(), items.end(), [](const MessageCenterItem &item) { return !item.isRead(); }));
}

namespace {

// The date of a time written as "yyyy-MM-dd HH:mm[:ss[.zzz]]" (or with "T"),
// without a zone: a local time, so its date is the one written. Anything
// else (a zone, another form, an out-of-range field) is left to the full parse.
std::optional<QDate> messageCenterWrittenLocalDate(QStringView text)
{
    // Reads by position without a bounds check of its own; the length test below must come first.
    // A non-digit gives -1, which no real field can have.
    const auto digits = [text](qsizetype from, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const QChar c = text.at(i);
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    };
    const qsizetype length = text.size();
    // 16 characters end at the minutes, 19 at the seconds, and 21 to 23 add a point with one to
    // three digits. "2024-05-01T10:00:00Z" has 20 and so goes to the full parse.
    if (length != 16 && length != 19 && !(length >= 21 && length <= 23))
        return std::nullopt;
    if (text.at(4) != u'-' || text.at(7) != u'-' || (text.at(10) != u' ' && text.at(10) != u'T') || text.at(13) != u':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    if (length >= 19) {
        const int second = text.at(16) == u':' ? digits(17, 2) : -1;
        if (second < 0 || second > 59)
            return std::nullopt;
        if (length > 19 && (text.at(19) != u'.' || digits(20, length - 20) < 0))
            return std::nullopt;
    }
    // The digits may still name no real day: 2024-02-30 passes the scan and is dropped here.
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

} // namespace

MessageCenterDay messageCenterDayOf(const MessageCenterItem &item, QDate today)
{
    // Thousands of rows are grouped on every change: the common form skips the full parse.
    std::optional<QDate> written = messageCenterWrittenLocalDate(QStringView(item.createdAt).trimmed());
    if (!written) {
        if (const std::optional<QDateTime> at = item.createdDateTime())
            written = at->date();
    }
    if (!written)
        return {};
    const QDate date = *written;
    // Yesterday is tested before the year, so on 1 January a message of 31 December still reads as
    // yesterday. A later day than today falls under one of the year kinds.
    if (date == today)
        return {MessageCenterDayKind::today, date};
    if (date == today.addDays(-1))
        return {MessageCenterDayKind::yesterday, date};
    if (date.year() == today.year())
        return {MessageCenterDayKind::thisYear, date};
    return {MessageCenterDayKind::otherYear, date};
}

QString messageCenterDayLabel(const MessageCenterDay &day, const S &texts)
{
    switch (day.kind) {
    case MessageCenterDayKind::today: return texts.shellToday();
    case MessageCenterDayKind::yesterday: return texts.shellYesterday();
    case MessageCenterDayKind::thisYear: return texts.messageCenterMonthDay(day.date.month(), day.date.day());
    case MessageCenterDayKind::otherYear:
        return texts.messageCenterYearMonthDay(day.date.year(), day.date.month(), day.date.day());
    case MessageCenterDayKind::earlier: break;
    }
    return texts.messageCenterEarlier();
}

QString messageCenterTimeLabel(const MessageCenterItem &item)
{
    const std::optional<QDateTime> at = item.createdDateTime();
    if (!at)
        return {};
    const QTime time = at->time();
    return u"%1:%2"_s.arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QList<MessageCenterGroup> messageCenterGroups(const QList<MessageCenterItem> &items, QDate today)
{
    // Groups are found by index, since an append may move the list's storage. Rows dated A, B, A
    // give two groups: A with rows 0 and 2, B with row 1.
    QList<MessageCenterGroup> groups;
    // Days by their Julian number; the unparsed ones share one group.
    QHash<qint64, qsizetype> groupOfDay;
    qsizetype earlierGroup = -1;
    for (qsizetype row = 0; row < items.size(); ++row) {
        const MessageCenterDay day = messageCenterDayOf(items.at(row), today);
        qsizetype group = -1;
        if (day.kind == MessageCenterDayKind::earlier) {
            if (earlierGroup < 0) {
                earlierGroup = groups.size();
                groups.append({day, {}});
            }
            group = earlierGroup;
        } else {
            const auto it = groupOfDay.constFind(day.date.toJulianDay());
            if (it != groupOfDay.constEnd()) {
                group = *it;
            } else {
                group = groups.size();
                groupOfDay.insert(day.date.toJulianDay(), group);
                groups.append({day, {}});
            }
        }
        groups[group].rows.append(row);
    }
    return groups;
}

std::optional<MessageCenterPushedMessage> messageCenterPushedMessage(const SilentPushEvent &event)
{
    if (event.kind != u"message"_s)
        return std::nullopt;
    QJsonObject data = event.params;
    // The total is taken out of the copy, so the item is built from the message fields alone; the
    // event keeps its parameters unchanged.
    const QJsonValue total = data.take(u"totalUnread"_s);
    MessageCenterPushedMessage pushed {MessageCenterItem::fromJson(data), std::nullopt};
    if (pushed.item.messageId.trimmed().isEmpty())
        return std::nullopt;
    // kNone is both the fallback and the mark for no total, so 0 stays a real count. Otherwise the
    // count is clamped to int: -3 becomes 0 and 3000000000 becomes 2147483647.
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    const qint64 count = shared_model_json::isAbsent(total) ? kNone : shared_model_json::readInteger(total, kNone);
    if (count != kNone)
        pushed.totalUnread = int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    return pushed;
}

} // namespace nolk
