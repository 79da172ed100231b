/*
 * Gives the calendar tests real files, a working channel and conversions between the store's
 * seconds and the milliseconds that tests compare. A test fills a folder first, then opens a store
 * on it directly or makes it the current one and asks through the channel harness. The harness
 * links two messengers and waits for each answer, so a test can treat a call as synchronous.
 */
#include "tests/integration/host/calendar_test_support.h"

#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QFile>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

CalendarStoreFolder::CalendarStoreFolder() = default;

// Tests work on a copy, so the fixture itself stays unchanged. A failed ASSERT leaves only this
// helper, and the calling test runs on.
void CalendarStoreFolder::addFixture(const QString &fileName)
{
    QFile source(QStringLiteral(NOLK_CALENDAR_FIXTURES) + u'/' + fileName);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << fileName.toStdString();
    write(fileName, source.readAll());
}

void CalendarStoreFolder::write(const QString &fileName, const QByteArray &bytes)
{
    QFile file(filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A missing file and an empty one both give empty bytes.
QByteArray CalendarStoreFolder::read(const QString &fileName) const
{
    QFile file(filePath(fileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CalendarStoreFolder::makeCurrent() const
{
    const std::optional<bool> stored = nolk::test::waitFor(
        PreferencesStore::instance().setString(CalendarIcsStore::kFolderPreferenceKey.toString(), path()));
    ASSERT_TRUE(stored.value_or(false));
}

CalendarChannelHarness::CalendarChannelHarness()
{
    BinaryMessenger::link(m_app, m_platform);
    m_channel = DesktopCalendarChannel::registerWith(m_platform);
}

CalendarChannelHarness::~CalendarChannelHarness() = default;

// The answer lives in a shared pointer because the callback may still run after the wait has given
// up and this method has returned.
MethodResult CalendarChannelHarness::rawCall(const QString &method, const QVariant &arguments)
{
    auto result = std::make_shared<std::optional<MethodResult>>();
    m_app.send(DesktopCalendarChannel::kChannelName.toString(),
               StandardMethodCodec::encodeMethodCall({method, arguments}), [result](const QByteArray &envelope) {
                   EXPECT_FALSE(result->has_value()) << "answered twice";
                   *result = StandardMethodCodec::decodeEnvelope(envelope);
               });
    EXPECT_TRUE(waitUntil([result] { return result->has_value(); })) << method.toStdString();
    return result->value_or(MethodResult::error(u"timeout"_s, u"no answer"_s));
}

QVariantMap CalendarChannelHarness::call(const QString &method, const QVariant &arguments)
{
    const MethodResult result = rawCall(method, arguments);
    EXPECT_TRUE(result.isSuccess()) << method.toStdString();
    return result.value().toMap();
}

// Rounds because a product can land just below the whole number: 1.005 * 1000 is 1004.999...,
// which truncation would turn into 1004.
qint64 millisOf(double seconds)
{
    return qint64(std::llround(seconds * 1000));
}

double secondsOf(qint64 millis)
{
    return double(millis) / 1000.0;
}

QList<qint64> startsOf(const QList<CalendarStoreEvent> &events)
{
    QList<qint64> starts;
    for (const CalendarStoreEvent &event : events)
        starts.append(millisOf(event.startSeconds));
    return starts;
}

// Copies the event's values so that a test can change one and send the rest back as read. A
// missing title or zone becomes an empty string.
CalendarEventDraft draftOf(const CalendarStoreEvent &event)
{
    CalendarEventDraft draft;
    draft.title = event.title.value_or(QString());
    draft.notes = event.notes;
    draft.startSeconds = event.startSeconds;
    draft.endSeconds = event.endSeconds;
    draft.allDay = event.allDay;
    draft.timeZone = event.timeZone.value_or(QString());
    draft.location = event.location;
    draft.url = event.url;
    draft.alarmOffsets = event.alarmOffsets;
    draft.recurrence = event.recurrence;
    draft.availability = event.availability;
    return draft;
}

// Makes the write fail through the file size limit. The limit holds for the whole process, so it
// is put back straight after the save.
CalendarWriteResult saveWithoutRoom(CalendarIcsStore &store, const QString &calendarId, const CalendarEventDraft &draft)
{
    struct rlimit saved { };
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) {
        ADD_FAILURE() << "no file size limit";
        return {};
    }
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an error
    // instead, so this must come before the limit drops.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
    small.rlim_cur = 64;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const CalendarWriteResult result = store.save(calendarId, QString(), draft);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    return result;
}

qint64 calendarMillis(const char *zone, int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone(zone)).toMSecsSinceEpoch();
}

// The inverse of calendarMillis: the instant as wall-clock time in the zone.
QDateTime calendarLocal(const char *zone, qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, QTimeZone(zone));
}

} // namespace nolk::test
