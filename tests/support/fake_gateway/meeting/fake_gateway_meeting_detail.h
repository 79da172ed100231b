#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace nolk::test {

class FakeGateway;
class FakeMeetingService;

// The hotword extraction of meetings: an extraction runs for a few reads of
// the items, then proposes the terms given for the meeting; a confirmation
// keeps the chosen spelling, a cancellation forgets the run.
class FakeMeetingHotwordService final {
public:
    static constexpr QStringView kExtractPath = u"/pellax-meeting/v2/meeting/asr-hotword-items/extract";
    static constexpr QStringView kItemsPath = u"/pellax-meeting/v2/meeting/asr-hotword-items";
    static constexpr QStringView kConfirmPath = u"/pellax-meeting/v2/meeting/asr-hotword-items/confirm";
    static constexpr QStringView kCancelPath = u"/pellax-meeting/v2/meeting/asr-hotword-items/cancel";
    // Reads of the items an extraction takes before its terms are there.
    static constexpr int kReadsWhileExtracting = 2;

    static std::shared_ptr<FakeMeetingHotwordService> install(FakeGateway &gateway);

    // The terms an extraction of this meeting proposes: objects with
    // detectedTerm and candidateTerms.
    void setProposals(const QString &meetingId, QJsonArray terms);
    // 0 none, 1 extracting, 2 unread, 3 read.
    int status(const QString &meetingId) const;

private:
    struct Run {
        int status = 0;
        int reads = 0;
        QJsonArray terms;
    };
    FakeMeetingHotwordService() = default;

    QHash<QString, QJsonArray> m_proposals;
    QHash<QString, Run> m_runs;
};

// The demo meetings' details: minutes, transcript, insight, knowledge,
// real-time interpretation, template notes and hotword proposals, varied by
// meeting; a meeting still being produced finishes after a few reads. Over
// the meetings of `meetings`, whose list row each detail starts from.
void addMeetingDetailDemoRoutes(FakeGateway &gateway, std::shared_ptr<FakeMeetingService> meetings);
// The whole-meeting translation of the demo details, line by line; installed
// after the default translation routes, which it replaces.
void addMeetingDetailDemoTranslationRoutes(FakeGateway &gateway);

// The demo content behind those routes.
// The detail of a demo meeting's list row, as far as its status has come.
QJsonObject fakeDemoMeetingDetail(const QJsonObject &row);
// A demo segment in `target` (an API code); empty for an unknown segment.
QString fakeDemoSegmentTranslation(const QString &segmentId, const QString &target);
QStringList fakeDemoSegmentIds(const QString &meetingId);
// The language a demo meeting was already translated into.
QString fakeDemoTranslationTarget(const QString &meetingId);
QJsonArray fakeDemoHotwordProposals(const QString &meetingId);

} // namespace nolk::test
