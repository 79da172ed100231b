/*
 * Keeps each user's consent in two places, a set in memory and a bool in the preferences under
 * kKeyPrefix plus the trimmed id. hasConfirmed asks the set first and the preferences on a miss;
 * markConfirmed writes to both, and clearAll empties both.
 */
#include "app/services/meeting/meeting_recording_compliance_store.h"

#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_recording_compliance_store_internal {

QSet<QString> &confirmedMeetingUserIds()
{
    // Never deleted, so the returned reference stays valid during static destruction.
    static QSet<QString> *const ids = new QSet<QString>;
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] { ids->clear(); });
    return *ids;
}

QString meetingComplianceKey(const QString &userId)
{
    return MeetingRecordingComplianceStore::kKeyPrefix.toString() + userId;
}

} // namespace meeting_recording_compliance_store_internal

QCoro::Task<bool> MeetingRecordingComplianceStore::hasConfirmed(QString userId)
{
    const QString id = userId.trimmed();
    if (id.isEmpty())
        co_return false;
    if (confirmedMeetingUserIds().contains(id))
        co_return true;
    // Another engine may have written it.
    PreferencesStore &prefs = PreferencesStore::instance();
    static_cast<void>(co_await prefs.reload());
    const bool confirmed = prefs.getBool(meetingComplianceKey(id)).value_or(false);
    // Only a yes is remembered: after a no, the next call reads the preferences again and can find
    // a consent given since.
    if (confirmed)
        confirmedMeetingUserIds().insert(id);
    co_return confirmed;
}

QCoro::Task<> MeetingRecordingComplianceStore::markConfirmed(QString userId)
{
    const QString id = userId.trimmed();
    if (id.isEmpty())
        co_return;
    // Comes before the await, so a hasConfirmed call made while the write is pending already
    // returns true.
    confirmedMeetingUserIds().insert(id);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QString key = meetingComplianceKey(id);
    static_cast<void>(co_await PreferencesStore::instance().setBool(std::move(key), true));
}

QCoro::Task<> MeetingRecordingComplianceStore::clearAll()
{
    confirmedMeetingUserIds().clear();
    PreferencesStore &prefs = PreferencesStore::instance();
    // Reloaded first so that keys written by other engines are in the list too.
    static_cast<void>(co_await prefs.reload());
    // A list of its own, so removing entries does not disturb the loop.
    const QStringList keys = prefs.keys();
    for (const QString &key : keys) {
        if (key.startsWith(kKeyPrefix)) {
            QString removed = key;
            static_cast<void>(co_await prefs.remove(std::move(removed)));
        }
    }
}

} // namespace nolk
