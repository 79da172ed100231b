#pragma once

#include "host/calendar/calendar_store_types.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/method_channel.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>

#include <memory>

namespace nolk {
class CalendarIcsStore;
}

namespace nolk::test {

// A calendar store in a fresh temporary folder, filled from the hand-written fixtures.
class CalendarStoreFolder final {
public:
    CalendarStoreFolder();

    QString path() const { return m_folder.path(); }
    QString filePath(const QString &fileName) const { return m_folder.filePath(fileName); }
    // Copies one file of the fixtures folder in.
    void addFixture(const QString &fileName);
    void write(const QString &fileName, const QByteArray &bytes);
    QByteArray read(const QString &fileName) const;
    // Names this folder as the store in the preferences.
    void makeCurrent() const;

private:
    QTemporaryDir m_folder;
};

// The calendar channel on a private pair of messenger ends, as one engine has it.
class CalendarChannelHarness final {
public:
    CalendarChannelHarness();
    ~CalendarChannelHarness();

    // The reply map of one call; empty (and the test failed) when none came.
    QVariantMap call(const QString &method, const QVariant &arguments = {});
    // The raw answer, for the not-implemented case.
    MethodResult rawCall(const QString &method, const QVariant &arguments = {});

private:
    BinaryMessenger m_app;
    BinaryMessenger m_platform;
    std::unique_ptr<MethodChannel> m_channel;
};

// Whole milliseconds of the store's seconds, and back.
qint64 millisOf(double seconds);
double secondsOf(qint64 millis);
// The starts of `events` in milliseconds, in their order.
QList<qint64> startsOf(const QList<CalendarStoreEvent> &events);
// Every field a read gave, as a write that changes nothing would send it back.
CalendarEventDraft draftOf(const CalendarStoreEvent &event);

// A new event saved while files may grow to 64 bytes only: its calendar's text cannot be written.
CalendarWriteResult saveWithoutRoom(CalendarIcsStore &store, const QString &calendarId,
                                    const CalendarEventDraft &draft);

// Milliseconds of a wall-clock time in an IANA zone.
qint64 calendarMillis(const char *zone, int year, int month, int day, int hour, int minute = 0);
// The wall-clock time in `zone` of an instant in milliseconds.
QDateTime calendarLocal(const char *zone, qint64 millis);

} // namespace nolk::test
