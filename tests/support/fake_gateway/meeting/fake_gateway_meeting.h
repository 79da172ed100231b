#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk::test {

class FakeGateway;

// The meeting service's list, detail and lifecycle endpoints over one list of
// meetings (server objects): the list pages the meetings whose summaryStatus,
// device type and scene match those asked for; the detail answers a meeting
// by id; title updates, deletion, pipeline retries, feedback and
// registrations change the list, module regenerations are acknowledged; the storage signing answers an address on this
// gateway; the orphan-draft save is only counted.
class FakeMeetingService final {
public:
    static constexpr QStringView kListPath = u"/pellax-meeting/v0/meeting/list";
    static constexpr QStringView kDetailPrefix = u"/pellax-meeting/v0/meeting/";
    static constexpr QStringView kExtendSignPath = u"/pellax-management/api/v0/storage/extend-sign";
    static constexpr QStringView kTitleUpdatePath = u"/pellax-meeting/v2/meeting/title/update";
    static constexpr QStringView kDeletePath = u"/pellax-meeting/v2/meeting/delete";
    static constexpr QStringView kRetryPipelinePath = u"/pellax-meeting/v2/meeting/import/retry-pipeline";
    static constexpr QStringView kRegisterFromOssPath = u"/pellax-meeting/v1/meeting/import/register-from-oss";
    static constexpr QStringView kOrphanDraftPath = u"/pellax-meeting/v2/meeting/realtime-recording/save-orphan-draft";
    static constexpr QStringView kRegenerateModulePath = u"/pellax-meeting/v2/meeting/regenerate-module";
    static constexpr QStringView kFeedbackPath = u"/pellax-meeting/v2/meeting/feedback";
    static constexpr QStringView kTodoCompletePath = u"/pellax-meeting/v0/meeting/todo/complete";
    static constexpr QStringView kSummaryEditPath = u"/pellax-meeting/v2/meeting/summary/edit";
    // Where the signed recording addresses point.
    static constexpr QStringView kSignedAudioPrefix = u"/meeting-audio/";

    static std::shared_ptr<FakeMeetingService> install(FakeGateway &gateway, QJsonArray meetings = {});

    // The meetings of the next answers; the list's total is the matching
    // count unless set here.
    void setItems(QJsonArray items, int totalCount = -1);
    // The list answers a server error (resCode "500") instead of the page.
    void setFailing(bool failing) { m_failing = failing; }
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // Deleting this meeting answers a server error; the meeting stays.
    void refuseDeletion(const QString &meetingId) { m_refusedDeletions.insert(meetingId); }
    void acceptDeletions() { m_refusedDeletions.clear(); }
    const QJsonArray &items() const { return m_items; }
    // The meeting with this id; an empty object when there is none.
    QJsonObject meeting(const QString &meetingId) const;
    // The minutes a row starts from when it holds none of its own (the
    // demo's details); an edit or a ticked task is then kept on the row.
    void setSummarySeed(std::function<QJsonObject(const QJsonObject &row)> seed) { m_summarySeed = std::move(seed); }
    QJsonObject summaryOf(const QJsonObject &row) const;
    // What another service adds to every detail answered (the template notes).
    using DetailFilter = std::function<QJsonObject(const QString &meetingId, QJsonObject detail)>;
    void setDetailFilter(DetailFilter filter) { m_detailFilter = std::move(filter); }
    QJsonObject filterDetail(const QString &meetingId, QJsonObject detail) const
    {
        return m_detailFilter ? m_detailFilter(meetingId, std::move(detail)) : detail;
    }

private:
    FakeMeetingService() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeMeetingService> &service);

    QJsonArray m_items;
    int m_totalCount = -1;
    int m_registered = 0;
    bool m_failing = false;
    std::chrono::milliseconds m_delay {0};
    QSet<QString> m_refusedDeletions;
    std::function<QJsonObject(const QJsonObject &row)> m_summarySeed;
    DetailFilter m_detailFilter;
};

// `count` transcribed meeting rows with ids "m-0" … and a title that carries `tag`.
QJsonArray fakeMeetingRows(int count, const QString &tag = QStringLiteral("t"));

// The demo user's meetings: a few dozen over the last weeks, newest first,
// in every state (processing, transcribed, failed).
QJsonArray fakeDemoMeetings(const QDateTime &now);
// The meeting routes over the demo user's meetings.
void addMeetingDemoRoutes(FakeGateway &gateway);
// A recording the demo's record window saved: on top of the demo's list, transcribing.
void addSavedDemoMeeting(const QString &meetingId, qint64 durationMs);

} // namespace nolk::test
