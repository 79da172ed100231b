#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/models/meeting/meeting_feedback.h"
#include "app/models/meeting/meeting_list_item.h"
#include "app/models/meeting/meeting_share_module.h"
#include "app/models/meeting/meeting_template_catalog.h"
#include "app/models/meeting/meeting_template_note.h"
#include "app/network/http/api_http_types.h"
#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;

// Every result carries the localised error text in `resMessage`, none on success.

// One page of the meeting list. A failed page has no items, the requested
// page id, page size 20 and total 0.
struct MeetingPage {
    QList<MeetingListItem> items;
    qint64 pageId = 1;
    qint64 pageSize = 20;
    qint64 totalCount = 0;
    std::optional<QString> resMessage;

    friend bool operator==(const MeetingPage &, const MeetingPage &) = default;
};

struct MeetingDetailResult {
    std::optional<MeetingDetail> detail;
    std::optional<QString> resMessage;
    // The backend answered OK but the content holds no meeting.
    bool isMissing = false;
};

struct AudioUrlResult {
    QString url; // a playable http(s) address
    std::optional<QString> resMessage;
};

struct MeetingActionResult {
    std::optional<QString> resMessage;

    static MeetingActionResult success() { return {}; }
    static MeetingActionResult failure(QString text) { return MeetingActionResult {std::move(text)}; }
    bool isSuccess() const { return !resMessage; }
    friend bool operator==(const MeetingActionResult &, const MeetingActionResult &) = default;
};

// Exactly one of the two is set.
struct MeetingTitleUpdate {
    std::optional<QString> error;
    std::optional<QString> title;
};

// One person that can be named as the speaker of transcript segments.
struct MeetingSpeakerCandidate {
    QString speakerId;
    QString speakerName;
    QString speakerAvatar;
    QString kind;

    static MeetingSpeakerCandidate fromJson(const QJsonObject &json);
    friend bool operator==(const MeetingSpeakerCandidate &, const MeetingSpeakerCandidate &) = default;
};

struct MeetingTemplateCatalogResult {
    MeetingTemplateCatalog catalog;
    std::optional<QString> resMessage;
};

struct MeetingFeedbackResult {
    std::optional<MeetingFeedbackStatus> status;
    std::optional<QString> resMessage;
};

struct MeetingShareResult {
    QString shareUrl;
    std::optional<QString> shareId;
    QStringList recentRecipientEmails;
    std::optional<QString> resMessage;

    bool isSuccess() const { return !resMessage && !shareUrl.trimmed().isEmpty(); }
};

struct MeetingSpeakerListResult {
    QList<MeetingSpeakerCandidate> candidates;
    std::optional<QString> resMessage;
};

struct MeetingSpeakerCandidateResult {
    std::optional<MeetingSpeakerCandidate> candidate;
    std::optional<QString> resMessage;
};

// Why an export gave no document: the text to show, and the transport's own
// error when the request itself failed.
struct MeetingExportFailure {
    QString message;
    std::optional<ApiHttpError> transport;
};

struct MeetingFetchArgs {
    std::optional<QString> recordingDeviceType;
    std::optional<QString> recordingScene;
};

struct MeetingTemplateNoteTaskArgs {
    std::optional<QString> counterparty;
    QString failureText; // the caller's text for every failure
    QString meetingId;
    std::optional<QString> projectId;
    QJsonValue templateId; // a number or a text
};

struct MeetingTodoArgs {
    bool completed = false;
    QString meetingId;
    QString todoId;
};

struct MeetingSpeakerUpdateArgs {
    QString meetingId;
    bool replaceAll = false;
    QString segmentId;
    MeetingSpeakerCandidate speaker;
};

struct MeetingExportArgs {
    QString meetingId;
    QString format; // "txt", "docx", "pdf", "markdown"
    bool includeSpeaker = false;
    bool includeTimestamp = false;
    bool transcript = false; // the transcript, else the minutes
};

// The client of the meeting endpoints for one auth service. It keeps no
// state of its own, so callers make one where they need it. No call fails
// outside its result; the export alone reports a failure as its error.
class MeetingService final {
public:
    static constexpr QStringView kListPath = u"/pellax-meeting/v0/meeting/list";
    static constexpr QStringView kDetailPathPrefix = u"/pellax-meeting/v0/meeting/";
    static constexpr QStringView kExtendSignPath = u"/pellax-management/api/v0/storage/extend-sign";
    static constexpr QStringView kTitleUpdatePath = u"/pellax-meeting/v2/meeting/title/update";
    static constexpr QStringView kDeletePath = u"/pellax-meeting/v2/meeting/delete";
    static constexpr QStringView kRetryPipelinePath = u"/pellax-meeting/v2/meeting/import/retry-pipeline";
    static constexpr QStringView kRegisterFromOssPath = u"/pellax-meeting/v1/meeting/import/register-from-oss";
    static constexpr QStringView kOrphanDraftPath = u"/pellax-meeting/v2/meeting/realtime-recording/save-orphan-draft";
    static constexpr QStringView kRegenerateModulePath = u"/pellax-meeting/v2/meeting/regenerate-module";
    static constexpr QStringView kSummaryEditPath = u"/pellax-meeting/v2/meeting/summary/edit";
    static constexpr QStringView kIdentityJudgmentPath = u"/pellax-meeting/v1/meeting/identity-judgment/update";
    static constexpr QStringView kTemplateNoteTasksPath = u"/pellax-meeting/v2/meeting/template-note/tasks";
    static constexpr QStringView kTemplateNoteEditPath = u"/pellax-meeting/v2/meeting/template-note/edit";
    static constexpr QStringView kTemplatesPath = u"/pellax-meeting/v2/meeting/templates";
    static constexpr QStringView kTodoCompletePath = u"/pellax-meeting/v0/meeting/todo/complete";
    static constexpr QStringView kV2MeetingPathPrefix = u"/pellax-meeting/v2/meeting/";
    static constexpr QStringView kSharePath = u"/pellax-meeting/v2/meeting/share";
    static constexpr QStringView kFeedbackPath = u"/pellax-meeting/v2/meeting/feedback";
    static constexpr int kPageSize = 20;

    explicit MeetingService(std::shared_ptr<AuthService> authService);

    // List, detail and lifecycle.
    [[nodiscard]] QCoro::Task<MeetingPage> fetchMeetings(int pageId, int summaryStatus,
                                                         MeetingFetchArgs args = {}) const;
    [[nodiscard]] QCoro::Task<MeetingDetailResult> fetchMeetingDetail(QString meetingId) const;
    // The playable address of a stored recording reference (an address or an object key).
    [[nodiscard]] QCoro::Task<AudioUrlResult> resolveAudioUrl(QString reference) const;
    [[nodiscard]] QCoro::Task<MeetingTitleUpdate> updateTitle(QString meetingId, QString title) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> deleteMeeting(QString meetingId) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> retryMeetingPipeline(QString meetingId) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> registerMeetingFromOss(std::optional<QString> groupId, QString name,
                                                                          QString ossUrlOrObjectKey) const;
    // Asks the backend to keep a live draft that no window saved; only logs a failure.
    [[nodiscard]] QCoro::Task<> saveOrphanDraft() const;

    // Operations of the meeting detail page.
    [[nodiscard]] QCoro::Task<MeetingActionResult> regenerateMeetingModule(QString meetingId, QString module) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> editMeetingSummary(QJsonObject body) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> updateIdentityJudgment(QString description, QString meetingId) const;
    [[nodiscard]] QCoro::Task<MeetingTemplateNoteSubmitResult>
    submitTemplateNoteTask(MeetingTemplateNoteTaskArgs args) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> editTemplateNote(QString markdownContent, QString meetingId,
                                                                    qint64 noteId) const;
    [[nodiscard]] QCoro::Task<MeetingTemplateCatalogResult> fetchVisibleMeetingTemplates(QString meetingId) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> completeMeetingTodo(MeetingTodoArgs args) const;
    [[nodiscard]] QCoro::Task<MeetingSpeakerListResult> fetchCandidateSpeakers(QString meetingId) const;
    [[nodiscard]] QCoro::Task<MeetingSpeakerCandidateResult> addCandidateSpeaker(QString meetingId,
                                                                                 QString speakerName) const;
    [[nodiscard]] QCoro::Task<MeetingActionResult> updateMeetingSpeaker(MeetingSpeakerUpdateArgs args) const;
    [[nodiscard]] QCoro::Task<MeetingShareResult> createShareLink(QString meetingId,
                                                                  QList<MeetingShareModule> modules) const;
    // The reply's content (with `downloadUrl` and `fileName`), or why there is none.
    [[nodiscard]] QCoro::Task<Result<QJsonObject, MeetingExportFailure>> exportDocument(MeetingExportArgs args) const;
    [[nodiscard]] QCoro::Task<MeetingFeedbackResult> submitMeetingFeedback(QString meetingId, MeetingFeedbackTab tab,
                                                                           MeetingFeedbackStatus type) const;

    // Integers as they are, other numbers truncated, else a decimal text; the fallback otherwise.
    static qint64 _integer(const QJsonValue &value, qint64 fallback);

private:
    // The signed-in user's id; none without a session.
    std::optional<QString> sessionUserId() const;

    std::shared_ptr<AuthService> m_authService;
};

} // namespace nolk
