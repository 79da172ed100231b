#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk::test {

// The calendar-account endpoints under /pellax-focus/api/v2/schedule for one
// user: Google connected and Outlook expired, external calendars named in
// Chinese and English, the OAuth steps, sync and manage answers, the system
// calendars' registration and sys-sync, whose answer the test may script.
class FakeCalendarSyncService final {
public:
    static constexpr QStringView kPrefix = u"/pellax-focus/api/v2/schedule";

    static std::shared_ptr<FakeCalendarSyncService> install(FakeGateway &gateway,
                                                            const QString &userId = QStringLiteral("u-1001"));

    // The answer of the next uploads (each takes the next; the last repeats).
    // Unset: updates and deletes for what was uploaded (see demoSysSyncAnswer).
    void answerSysSyncWith(std::vector<FakeResponse> responses);
    // The uploads' bodies, in order.
    const QList<QJsonObject> &uploads() const { return m_uploads; }
    // The default answer to an upload: an update creating a "Follow-up" event
    // in the first uploaded calendar and one for the read-only one, the delete
    // of the first uploaded event, a delete without a calendar, and no mark.
    static QJsonObject demoSysSyncAnswer(const QJsonObject &upload);

private:
    FakeCalendarSyncService() = default;

    QList<QJsonObject> m_uploads;
    std::vector<FakeResponse> m_sysSyncAnswers;
    int m_sysSyncCalls = 0;
};

void addCalendarSyncDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
