#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;

// The meeting backend's backfill of realtime gaps: each accepted post lists
// the gaps of a meeting with their audio positions and piece URLs. Tests
// script refusals (a business code or an HTTP status) for the next posts.
class FakeBackfillService final {
public:
    static constexpr QStringView kPath = u"/pellax-meeting/v2/meeting/realtime-recording/backfill-audio";

    struct Post {
        QString meetingId;
        QJsonArray audioList;
        bool accepted = false;
    };

    static std::shared_ptr<FakeBackfillService> install(FakeGateway &gateway);

    // The next `count` posts (every one when negative) answer this resCode with status 200.
    void refuseWithCode(const QString &resCode, int count = -1);
    // The next `count` posts (every one when negative) answer this HTTP status.
    void refuseWithStatus(int status, int count = -1);
    void acceptAll();
    // The next `count` posts the server would accept are taken (listed as
    // accepted) but their answer is held at `kHeldAnswer` until the gateway
    // releases it: a client killed meanwhile never learns they were taken.
    static constexpr QStringView kHeldAnswer = u"backfill-answer";
    void takeWithoutAnswering(int count) { m_takeUnanswered = count; }

    const QList<Post> &posts() const { return m_posts; }
    QList<Post> acceptedPosts() const;
    // Every gap of the meeting the server accepted, in order.
    QJsonArray acceptedGaps(const QString &meetingId) const;

private:
    FakeBackfillService() = default;

    QList<Post> m_posts;
    std::optional<QString> m_refuseCode;
    int m_refuseStatus = 0;
    int m_refuseRemaining = 0;
    int m_takeUnanswered = 0;
};

} // namespace nolk::test
