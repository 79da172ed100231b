/*
 * Runs the meeting service's calls against a fake gateway and checks what was sent, what was read
 * back and which text the user would see on failure. A table of calls, each reduced to a coroutine
 * that yields only its error text, is replayed by the tests for a missing session, refused
 * replies, failed requests and odd HTTP statuses. The remaining tests look at single calls: exact
 * request bodies, trimming, paging, URL checks and the loose reading of replies. The fixture
 * builds a fresh service on the signed-out auth state for each test, so a test that needs a
 * session calls signIn() first and sets its gateway routes before the call they should answer.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using MeetingErrorTask = QCoro::Task<std::optional<QString>>;

// The error text of any result, so that one table covers every call.
template<typename R>
MeetingErrorTask meetingErrorOf(QCoro::Task<R> task)
{
    // The task comes in by value and is moved into the await, so this coroutine's frame owns it
    // until the result is there. R can be any result type whose resMessage converts to an optional
    // string; an empty optional means success.
    const R result = co_await std::move(task);
    co_return result.resMessage;
}

// MeetingTitleUpdate carries its message in error rather than resMessage, so the template above
// can't read it. This adapter lets the title call sit in the same table.
MeetingErrorTask meetingErrorOfTitle(QCoro::Task<MeetingTitleUpdate> task)
{
    const MeetingTitleUpdate result = co_await std::move(task);
    co_return result.error;
}

// One call of the service as the failure tables see it.
struct MeetingCall {
    // Printed after a failed expectation, since the tests loop over the rows and the line number
    // alone would not tell which call broke. One test also uses it to leave out updateTitle.
    const char *name;
    // Method and path together name the gateway route that the failure tests override. They must
    // match what the call really sends, or the override is never hit and the row tests the fake's
    // normal answer.
    QByteArray method;
    QString path;
    // Starts a new task each time it is invoked. The tests run one row several times with
    // different replies, and a task that has been awaited can't be used again.
    std::function<MeetingErrorTask(const MeetingService &)> call;
    // Expected text when nobody is signed in. Most rows name the expired session, but some calls
    // answer with their own failure text instead.
    QString noSession;
    QString fallback; // a refused reply without a message
    QString thrown; // a failed request (the 503 text where that differs)
    QString network; // a dropped connection; the thrown text when empty
};

// Builds the rows anew on each call. The initialisers are positional, so the order is name,
// method, path, call, noSession, fallback, thrown, network; the last four are plain strings, and
// swapping two of them compiles without complaint.
QList<MeetingCall> meetingCalls()
{
    const S s = S::current();
    const QString v2 = u"/pellax-meeting/v2/meeting/"_s;
    // Only fetchMeetings, fetchMeetingDetail and registerMeetingFromOss tell a 503 from other
    // failures, so only they use these two texts. The other rows leave network empty, which means
    // their thrown text also covers a 500 and a dropped connection.
    const QString network = s.meetingDetailNetworkError();
    const QString service = s.meetingDetailServiceError();
    return {
        {"fetchMeetings", "POST", MeetingService::kListPath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.fetchMeetings(1, 1)); }, s.meetingSessionExpired(),
         s.meetingListLoadFailed(), service, network},
        {"fetchMeetingDetail", "GET", u"/pellax-meeting/v0/meeting/m-1"_s,
         [](const MeetingService &m) { return meetingErrorOf(m.fetchMeetingDetail(u" m-1 "_s)); },
         s.meetingSessionExpired(), s.meetingDetailLoadFailed(), service, network},
        {"resolveAudioUrl",
         "GET",
         MeetingService::kExtendSignPath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.resolveAudioUrl(u"meetings/m-1.pcm"_s)); },
         s.meetingSessionExpired(),
         s.meetingAudioUrlFailed(),
         s.meetingAudioUrlFailed(),
         {}},
        {"updateTitle",
         "POST",
         MeetingService::kTitleUpdatePath.toString(),
         [](const MeetingService &m) { return meetingErrorOfTitle(m.updateTitle(u"m-1"_s, u"New"_s)); },
         s.meetingSessionExpired(),
         s.meetingActionFailed(),
         s.meetingActionFailed(),
         {}},
        {"deleteMeeting",
         "POST",
         MeetingService::kDeletePath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.deleteMeeting(u"m-1"_s)); },
         s.meetingSessionExpired(),
         s.meetingProcessingDeleteFailed(),
         s.meetingProcessingDeleteFailed(),
         {}},
        {"retryMeetingPipeline",
         "POST",
         MeetingService::kRetryPipelinePath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.retryMeetingPipeline(u"m-1"_s)); },
         s.meetingSessionExpired(),
         s.meetingPipelineRetryFailed(),
         s.meetingPipelineRetryFailed(),
         {}},
        {"registerMeetingFromOss", "POST", MeetingService::kRegisterFromOssPath.toString(),
         [](const MeetingService &m) {
             // No group id is given: it is optional, while a blank name or object key would be
             // refused before the request.
             return meetingErrorOf(m.registerMeetingFromOss(std::nullopt, u"a.m4a"_s, u"up/a.m4a"_s));
         },
         s.meetingSessionExpired(), s.meetingRegisterFailed(), service, network},
        {"regenerateMeetingModule",
         "POST",
         MeetingService::kRegenerateModulePath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.regenerateMeetingModule(u"m-1"_s, u"AI_INSIGHT"_s)); },
         s.meetingSessionExpired(),
         s.meetingRegenerateFailed(),
         s.meetingRegenerateFailed(),
         {}},
        {"editMeetingSummary",
         "POST",
         MeetingService::kSummaryEditPath.toString(),
         [](const MeetingService &m) {
             return meetingErrorOf(m.editMeetingSummary({{u"meetingId"_s, u"m-1"_s}, {u"todo"_s, QJsonArray {}}}));
         },
         s.meetingSessionExpired(),
         s.meetingRecordSaveFailed(),
         s.meetingRecordSaveFailed(),
         {}},
        {"updateIdentityJudgment",
         "POST",
         MeetingService::kIdentityJudgmentPath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.updateIdentityJudgment(u"PM"_s, u"m-1"_s)); },
         s.meetingSessionExpired(),
         s.meetingIdentitySaveFailedRetry(),
         s.meetingIdentitySaveFailedRetry(),
         {}},
        {"submitTemplateNoteTask",
         "POST",
         MeetingService::kTemplateNoteTasksPath.toString(),
         [](const MeetingService &m) {
             // This call has no fixed failure text of its own. The caller passes one in, so the
             // same string is expected for a blank refusal and for a failed request.
             return meetingErrorOf(m.submitTemplateNoteTask(
                 {.failureText = u"caller's text"_s, .meetingId = u"m-1"_s, .templateId = QJsonValue(7)}));
         },
         s.meetingSessionExpired(),
         u"caller's text"_s,
         u"caller's text"_s,
         {}},
        {"editTemplateNote",
         "POST",
         MeetingService::kTemplateNoteEditPath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.editTemplateNote(u"# a"_s, u"m-1"_s, 3)); },
         s.meetingSessionExpired(),
         s.meetingRecordSaveFailed(),
         s.meetingRecordSaveFailed(),
         {}},
        {"fetchVisibleMeetingTemplates",
         "GET",
         MeetingService::kTemplatesPath.toString(),
         [](const MeetingService &m) { return meetingErrorOf(m.fetchVisibleMeetingTemplates(u"m-1"_s)); },
         s.meetingSessionExpired(),
         s.meetingTemplateCatalogLoadFailed(),
         s.meetingTemplateCatalogLoadFailed(),
         {}},
        {"completeMeetingTodo",
         "POST",
         MeetingService::kTodoCompletePath.toString(),
         [](const MeetingService &m) {
             // From this row through createShareLink the missing session isn't named: the call
             // answers with the same text as for its other failures.
             return meetingErrorOf(m.completeMeetingTodo({.completed = true, .meetingId = u"m-1"_s, .todoId = u"t"_s}));
         },
         s.meetingActionFailed(),
         s.meetingActionFailed(),
         s.meetingActionFailed(),
         {}},
        {"fetchCandidateSpeakers",
         "GET",
         v2 + u"m-1/speakers"_s,
         [](const MeetingService &m) { return meetingErrorOf(m.fetchCandidateSpeakers(u" m-1 "_s)); },
         s.meetingSpeakerLoadFailed(),
         s.meetingSpeakerLoadFailed(),
         s.meetingSpeakerLoadFailed(),
         {}},
        {"addCandidateSpeaker",
         "POST",
         v2 + u"m-1/speaker/name"_s,
         [](const MeetingService &m) { return meetingErrorOf(m.addCandidateSpeaker(u"m-1"_s, u"Ann"_s)); },
         s.meetingAddContactFailed(),
         s.meetingAddContactFailed(),
         s.meetingAddContactFailed(),
         {}},
        {"updateMeetingSpeaker",
         "PUT",
         v2 + u"m-1/speaker"_s,
         [](const MeetingService &m) {
             // The speaker needs an id here, because the call refuses a default speaker before
             // sending. The meeting id ends up in the path and not in the body.
             return meetingErrorOf(m.updateMeetingSpeaker(
                 {.meetingId = u"m-1"_s, .segmentId = u"s-1"_s, .speaker = {u"sp-1"_s, u"Ann"_s, {}, {}}}));
         },
         s.meetingUpdateContactFailed(),
         s.meetingUpdateContactFailed(),
         s.meetingUpdateContactFailed(),
         {}},
        {"createShareLink",
         "POST",
         MeetingService::kSharePath.toString(),
         [](const MeetingService &m) {
             return meetingErrorOf(m.createShareLink(u"m-1"_s, {MeetingShareModule::transcript}));
         },
         s.meetingShareLinkFailed(),
         s.meetingShareLinkFailed(),
         s.meetingShareLinkFailed(),
         {}},
        {"submitMeetingFeedback",
         "POST",
         MeetingService::kFeedbackPath.toString(),
         [](const MeetingService &m) {
             return meetingErrorOf(
                 m.submitMeetingFeedback(u"m-1"_s, MeetingFeedbackTab::summary, MeetingFeedbackStatus::like));
         },
         s.meetingSessionExpired(),
         s.meetingFeedbackFailed(),
         s.meetingFeedbackFailed(),
         {}},
    };
}

// Shared ground for the tests: the base class supplies the gateway, the auth state and the
// sign-in, and the helpers here run a call to its end and look up what the gateway recorded.
class MeetingServiceTest : public AppStateTest {
protected:
    template<typename T>
    T run(QCoro::Task<T> task)
    {
        // waitFor gives back an empty optional when the task has not ended, which is kept apart
        // from a call that ended with an error.
        std::optional<T> result = test::waitFor(std::move(task));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be
        // used in a function that returns one. The test goes on with a default T, so T must be
        // default-constructible.
        EXPECT_TRUE(result.has_value()) << "the call did not end";
        return result ? std::move(*result) : T {};
    }
    std::optional<QString> errorOf(const MeetingCall &call) { return run(call.call(service)); }
    // Requests to the meeting endpoints and the storage signing.
    qsizetype serviceRequests() const
    {
        qsizetype count = 0;
        // Each comparison adds 0 or 1. Other traffic, such as the requests of a sign-in to other
        // endpoints, stays out of the count.
        for (const RecordedRequest &request : gateway.requests())
            count += request.path.startsWith(u"/pellax-meeting"_s) || request.path.contains(u"extend-sign"_s);
        return count;
    }
    RecordedRequest lastTo(const QString &path) const
    {
        // With no request to that path the caller gets a default one, so a wrong path shows up as
        // a failed comparison instead of a call to last() on an empty list.
        const QList<RecordedRequest> sent = gateway.requestsTo(path);
        return sent.isEmpty() ? RecordedRequest {} : sent.last();
    }
    QJsonObject lastBody(const QString &path) const { return lastTo(path).json().object(); }
    void answerList(const QJsonValue &content)
    {
        // Replaces the gateway's usual list reply, for content that the fake's stored rows could
        // not produce.
        gateway.routeEnvelope("POST", MeetingService::kListPath.toString(), content);
    }

    // Only a placeholder until SetUp assigns the real service; no call may be made on it before
    // that.
    MeetingService service {nullptr};
    S s = S::current();

    void SetUp() override
    {
        // The base must run first, since the service is then built on the auth member it leaves
        // behind.
        AppStateTest::SetUp();
        service = MeetingService(auth);
    }
};

// There is no signIn() here, so each call has to stop on its own. The table covers most of them;
// export, the draft save and the page fields have other result shapes and are checked one by one.
TEST_F(MeetingServiceTest, WithoutASessionNothingIsSent)
{
    for (const MeetingCall &call : meetingCalls())
        EXPECT_EQ(errorOf(call), call.noSession) << call.name;
    // Export reports failure through a Result with its own error type instead of resMessage, which
    // is why it isn't a row of the table.
    const Result<QJsonObject, MeetingExportFailure> exported
        = run(service.exportDocument({.meetingId = u"m-1"_s, .format = u"pdf"_s}));
    ASSERT_FALSE(exported.isSuccess());
    EXPECT_EQ(exported.error().message, s.meetingSessionExpired());
    // transport holds the error of a failed request. Nothing was sent, so it must be empty and
    // only the message is set.
    EXPECT_FALSE(exported.error().transport);
    // The draft save returns nothing to inspect; true only says that the coroutine ended.
    EXPECT_TRUE(test::waitFor(service.saveOrphanDraft()));

    const MeetingPage page = run(service.fetchMeetings(3, 1));
    // A failed page still keeps the number that was asked for: page 3, page size 20, no items, a
    // total of 0 and the message.
    EXPECT_EQ(page, (MeetingPage {{}, 3, 20, 0, s.meetingSessionExpired()}));
    // Having no session says nothing about whether the meeting exists, so the missing flag must
    // stay off.
    EXPECT_FALSE(run(service.fetchMeetingDetail(u"m-1"_s)).isMissing);
    // An absolute address needs no session and no request.
    const AudioUrlResult direct = run(service.resolveAudioUrl(u"  http://media.example.com/a/b.m4a?x=1  "_s));
    // The padding is cut and http becomes https for a remote host, while the path and the query
    // stay as they were.
    EXPECT_EQ(direct.url, u"https://media.example.com/a/b.m4a?x=1"_s);
    EXPECT_EQ(direct.resMessage, std::nullopt);
    // The count comes after settle(), so that a request started late would still be seen.
    settle();
    EXPECT_EQ(serviceRequests(), 0);
}

// Signed in, so the session can't be the reason for a refusal: the blank argument must be. The
// expected text shows which check answered.
TEST_F(MeetingServiceTest, BlankInputsAreRefusedBeforeAnyRequest)
{
    signIn();
    // The sign-in's own orphaned-draft save is in flight; it must not count as one of the calls below.
    ASSERT_TRUE(test::waitUntil([this] { return orphanDraftSaves().size() == 1; }));
    struct Case {
        const char *name;
        std::function<MeetingErrorTask(const MeetingService &)> call;
        QString text;
    };
    // Where a call takes several arguments, the others are usually filled in, so that the blank
    // one alone causes the refusal. Spaces, a tab, a null string and a zero note id are among the
    // bad values.
    const QList<Case> cases {
        {"resolve blank", [](const MeetingService &m) { return meetingErrorOf(m.resolveAudioUrl(u"  "_s)); },
         s.meetingNoRecording()},
        {"delete", [](const MeetingService &m) { return meetingErrorOf(m.deleteMeeting(u" "_s)); },
         s.meetingProcessingDeleteFailed()},
        {"retry", [](const MeetingService &m) { return meetingErrorOf(m.retryMeetingPipeline(QString())); },
         s.meetingPipelineRetryFailed()},
        {"register name",
         [](const MeetingService &m) { return meetingErrorOf(m.registerMeetingFromOss(u"g"_s, u" "_s, u"k"_s)); },
         s.meetingRegisterFailed()},
        {"register key",
         [](const MeetingService &m) { return meetingErrorOf(m.registerMeetingFromOss(u"g"_s, u"a"_s, u"\t"_s)); },
         s.meetingRegisterFailed()},
        {"regenerate",
         [](const MeetingService &m) { return meetingErrorOf(m.regenerateMeetingModule(u" "_s, u"KNOWLEDGE"_s)); },
         s.meetingRegenerateFailed()},
        {"summary without id",
         [](const MeetingService &m) {
             return meetingErrorOf(m.editMeetingSummary({{u"meetingId"_s, u" "_s}, {u"todo"_s, QJsonArray {}}}));
         },
         s.meetingRecordSaveFailed()},
        {"summary without changes",
         [](const MeetingService &m) {
             // Both ids are valid, but neither counts as a change, so this gets the text for an
             // unchanged summary and not the general save failure.
             return meetingErrorOf(m.editMeetingSummary({{u"meetingId"_s, u"m-1"_s}, {u"userId"_s, u"u-1001"_s}}));
         },
         s.meetingSummaryNoChanges()},
        {"identity", [](const MeetingService &m) { return meetingErrorOf(m.updateIdentityJudgment(u" "_s, u"m"_s)); },
         s.meetingIdentityRequired()},
        {"template id",
         [](const MeetingService &m) {
             // The template id is a JSON value and may be text or a number; text made only of
             // spaces counts as no id.
             return meetingErrorOf(m.submitTemplateNoteTask(
                 {.failureText = u"caller's text"_s, .meetingId = u"m-1"_s, .templateId = QJsonValue(u" "_s)}));
         },
         u"caller's text"_s},
        {"note id", [](const MeetingService &m) { return meetingErrorOf(m.editTemplateNote(u"x"_s, u"m"_s, 0)); },
         s.meetingRecordSaveFailed()},
        {"templates", [](const MeetingService &m) { return meetingErrorOf(m.fetchVisibleMeetingTemplates(u" "_s)); },
         s.meetingTemplateCatalogLoadFailed()},
        {"todo",
         [](const MeetingService &m) {
             return meetingErrorOf(m.completeMeetingTodo({.meetingId = u"m"_s, .todoId = u" "_s}));
         },
         s.meetingActionFailed()},
        {"speakers", [](const MeetingService &m) { return meetingErrorOf(m.fetchCandidateSpeakers(u" "_s)); },
         s.meetingSpeakerLoadFailed()},
        {"add speaker", [](const MeetingService &m) { return meetingErrorOf(m.addCandidateSpeaker(u"m"_s, u" "_s)); },
         s.meetingAddContactFailed()},
        {"speaker id",
         [](const MeetingService &m) {
             // The speaker is left at its default, so its id is empty although the meeting and the
             // segment are given.
             return meetingErrorOf(m.updateMeetingSpeaker({.meetingId = u"m"_s, .segmentId = u"s"_s}));
         },
         s.meetingUpdateContactFailed()},
        {"share", [](const MeetingService &m) { return meetingErrorOf(m.createShareLink(u" "_s, {})); },
         s.meetingShareLinkFailed()},
    };
    settle();
    // Sign-in has already sent requests of its own to the meeting endpoints, so the test compares
    // against this baseline instead of against zero. It is taken after settle(), so late sign-in
    // traffic doesn't land in the difference.
    const qsizetype before = serviceRequests();
    for (const Case &c : cases)
        EXPECT_EQ(run(c.call(service)), c.text) << c.name;
    settle();
    EXPECT_EQ(serviceRequests(), before);

    // The template list checks its id before the session.
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->signOut()));
    // With neither a session nor an id, the catalog text wins over the expired-session text. That
    // shows the order of the two checks, because the same call with a valid id reports the
    // session.
    EXPECT_EQ(run(service.fetchVisibleMeetingTemplates(u""_s)).resMessage, s.meetingTemplateCatalogLoadFailed());
}

// Three forms of refusal per call: one with a message, one with a null or blank message, and one
// with no message field. Only the first may reach the user as the server wrote it.
TEST_F(MeetingServiceTest, ARefusedReplyShowsItsMessageAndABlankOneTheFallback)
{
    signIn();
    for (const MeetingCall &call : meetingCalls()) {
        // Here 500 is the code inside the envelope and not the HTTP status, so this is a reply
        // that was read and refused, not a failed request.
        gateway.route(call.method, call.path, FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"refused here"_s));
        EXPECT_EQ(errorOf(call), u"refused here"_s) << call.name;
        // A message of spaces must count as none; otherwise the user would see an empty error.
        for (const QString &blank : {QString(), u"  "_s}) {
            gateway.route(call.method, call.path, FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s, blank));
            EXPECT_EQ(errorOf(call), call.fallback) << call.name << " with \"" << blank.toStdString() << '"';
        }
        // Plain JSON with nothing but the code, so the message field is absent rather than empty.
        gateway.route(call.method, call.path, FakeResponse::json(QJsonObject {{u"resCode"_s, u"FAIL"_s}}));
        EXPECT_EQ(errorOf(call), call.fallback) << call.name << " without a message";
    }
}

// Failures where no usable envelope comes back. The server's own words, such as "busy", must not
// be shown. For fetchMeetings a 503 gives the service text and a 500 or a drop the network text;
// deleteMeeting gives its delete text for all three.
TEST_F(MeetingServiceTest, FailedRequestsShowTheServiceOrNetworkText)
{
    signIn();
    for (const MeetingCall &call : meetingCalls()) {
        gateway.route(call.method, call.path, FakeResponse::error(503, u"busy"_s));
        EXPECT_EQ(errorOf(call), call.thrown) << call.name << " on 503";
        gateway.route(call.method, call.path, FakeResponse::error(500, u"broken"_s));
        // An empty network text means the row makes no difference between the kinds of failure, so
        // the thrown text is expected again.
        EXPECT_EQ(errorOf(call), call.network.isEmpty() ? call.thrown : call.network) << call.name << " on 500";
        gateway.route(call.method, call.path, FakeResponse {}.withDrop(FakeDrop::BeforeResponse));
        EXPECT_EQ(errorOf(call), call.network.isEmpty() ? call.thrown : call.network) << call.name << " dropped";
    }
}

// A 201 with an OK envelope still counts as refused for the table's calls, apart from updateTitle,
// which looks at the envelope and not at the status.
TEST_F(MeetingServiceTest, OnlyStatus200IsSuccessExceptForTheTitle)
{
    signIn();
    meetings->setItems(fakeMeetingRows(2));
    for (const MeetingCall &call : meetingCalls()) {
        // The view compares the characters; == on two const char pointers would compare addresses.
        if (QByteArrayView(call.name) == "updateTitle")
            continue;
        // The message is left empty on purpose, so the row's fallback text is what shows that the
        // 201 was refused.
        gateway.route(call.method, call.path,
                      FakeResponse::envelope(QJsonObject {}, u"OK"_s, QString()).withStatus(201));
        EXPECT_EQ(errorOf(call), call.fallback) << call.name;
    }
    const QString titlePath = MeetingService::kTitleUpdatePath.toString();
    gateway.route("POST", titlePath,
                  FakeResponse::envelope(QJsonObject {{u"title"_s, u" Renamed "_s}}, u"200"_s).withStatus(201));
    // Three different treatments of spaces meet here: the meeting id is sent as given, the typed
    // title is trimmed before sending, and the title in the reply is handed back untrimmed.
    const MeetingTitleUpdate renamed = run(service.updateTitle(u" m-1 "_s, u"  Renamed  "_s));
    EXPECT_EQ(renamed.title, u" Renamed "_s);
    EXPECT_EQ(renamed.error, std::nullopt);
    EXPECT_EQ(lastBody(titlePath),
              (QJsonObject {{u"userId"_s, u"u-1001"_s}, {u"meetingId"_s, u" m-1 "_s}, {u"title"_s, u"Renamed"_s}}));
    // Success needs a title that isn't blank. A blank one and content that is not a map both end
    // as a failure with no title, even though the envelope itself is fine.
    for (const QJsonValue &content : {QJsonValue(QJsonObject {{u"title"_s, u"  "_s}}), QJsonValue(u"t"_s)}) {
        gateway.route("POST", titlePath, FakeResponse::envelope(content));
        const MeetingTitleUpdate untitled = run(service.updateTitle(u"m-1"_s, u"x"_s));
        EXPECT_EQ(untitled.error, s.meetingActionFailed());
        EXPECT_EQ(untitled.title, std::nullopt);
    }
}

// Covers the list call both ways: first the request body and its filters, then replies whose
// fields are missing or of another type.
TEST_F(MeetingServiceTest, FetchMeetingsSendsItsFiltersAndReadsThePage)
{
    signIn();
    // 25 rows against a page size of 20, so that the first page is full and the total differs from
    // the number of items.
    meetings->setItems(fakeMeetingRows(25));
    const QString path = MeetingService::kListPath.toString();
    // The filter is only spaces, so it must be left out of the body. The comparison of the whole
    // object below would catch a blank key.
    const MeetingPage first = run(service.fetchMeetings(1, 1, {.recordingDeviceType = u"   "_s}));
    EXPECT_EQ(first.resMessage, std::nullopt);
    EXPECT_EQ(first.items.size(), 20);
    EXPECT_EQ(first.items.first().meetingId, u"m-0"_s);
    EXPECT_EQ(first.totalCount, 25);
    EXPECT_EQ(lastBody(path),
              (QJsonObject {{u"userId"_s, u"u-1001"_s},
                            {u"pageId"_s, 1},
                            {u"pageSize"_s, 20},
                            {u"sortField"_s, u"createdAt"_s},
                            {u"sortOrder"_s, u"desc"_s},
                            {u"summaryStatus"_s, 1}}));
    (void)run(service.fetchMeetings(2, 0, {.recordingDeviceType = u" MOBILE "_s, .recordingScene = u" CALL "_s}));
    // Filters are trimmed before they are sent, and the page number follows the first argument.
    const QJsonObject filtered = lastBody(path);
    EXPECT_EQ(filtered.value(u"recordingDeviceType"_s), u"MOBILE"_s);
    EXPECT_EQ(filtered.value(u"recordingScene"_s), u"CALL"_s);
    EXPECT_EQ(filtered.value(u"pageId"_s), 2);

    // Only maps become items, in order; numbers read loosely.
    answerList(QJsonObject {{u"pageContent"_s,
                             QJsonArray {QJsonObject {{u"meetingId"_s, u"a"_s}}, 3, u"x"_s, QJsonValue::Null,
                                         QJsonObject {{u"meetingId"_s, u"b"_s}}}},
                            {u"totalCount"_s, u"37"_s},
                            {u"pageId"_s, 4.8}});
    // Of the five entries only the two maps survive, a and b, so b moves up to index 1. The total
    // given as the text "37" is read as a number.
    const MeetingPage mixed = run(service.fetchMeetings(4, 1));
    ASSERT_EQ(mixed.items.size(), 2);
    EXPECT_EQ(mixed.items.at(1).meetingId, u"b"_s);
    EXPECT_EQ(mixed.totalCount, 37);
    EXPECT_EQ(mixed.pageId, 4);
    answerList(QJsonObject {{u"totalCount"_s, 37.9}});
    // Without page content the list is empty and that is no error. The page number falls back to
    // the 2 that was asked for, and 37.9 is cut to 37, not rounded to 38.
    EXPECT_EQ(run(service.fetchMeetings(2, 1)), (MeetingPage {{}, 2, 20, 37, std::nullopt}));
    answerList(QJsonValue::Null);
    // Null content is an empty page with a total of 0, again without a message.
    EXPECT_EQ(run(service.fetchMeetings(3, 1)), (MeetingPage {{}, 3, 20, 0, std::nullopt}));
}

// One bad row must not hide the rest of the page from the user. It is dropped and logged, and its
// neighbours keep their order.
TEST_F(MeetingServiceTest, AMeetingThatDoesNotReadCostsItsRowNotThePage)
{
    signIn();
    QJsonArray rows = fakeMeetingRows(3);
    QJsonObject broken = rows.at(1).toObject();
    // The tags are given as one string, which makes the row at index 1 unreadable while its id can
    // still be named in the log.
    broken.insert(u"topicTags"_s, u"a,b"_s);
    rows.replace(1, broken);
    meetings->setItems(rows);
    ScopedLogCapture log;
    const MeetingPage page = run(service.fetchMeetings(1, 1));
    EXPECT_EQ(page.resMessage, std::nullopt);
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items.at(0).meetingId, u"m-0"_s);
    EXPECT_EQ(page.items.at(1).meetingId, u"m-2"_s);
    // The total stays what the server said, 3, although only two rows could be read; it is not
    // recounted from the items.
    EXPECT_EQ(page.totalCount, 3);
    // Exactly one warning, for the one bad row. The text checked next gives its zero-based index
    // and its id, so the row can be found.
    EXPECT_EQ(log.count(LogLevel::Warning, u"MeetingService"), 1);
    EXPECT_TRUE(
        log.contains(LogLevel::Warning, u"MeetingService", u"fetchMeetings skipped an unreadable meeting at 1: m-1"));
}

// Tells apart three outcomes: a meeting found, an accepted reply without one (missing), and a
// refusal or failed request (not missing). The last two share a message in some cases, so the flag
// is what separates them.
TEST_F(MeetingServiceTest, TheDetailNeedsAMeetingInItsContent)
{
    signIn();
    QJsonObject meeting = fakeMeetingRows(1).at(0).toObject();
    // A space and a plus sign inside the id test the encoding of the path; the spaces around the
    // id in the call test the trimming.
    meeting.insert(u"meetingId"_s, u"a b+c"_s);
    meetings->setItems({meeting});
    const MeetingDetailResult found = run(service.fetchMeetingDetail(u" a b+c "_s));
    ASSERT_TRUE(found.detail);
    EXPECT_EQ(found.detail->meetingId, u"a b+c"_s);
    EXPECT_EQ(found.detail->title, meeting.value(u"title"_s).toString());
    EXPECT_EQ(found.resMessage, std::nullopt);
    // The recorded path is decoded, so the raw target has to be checked: the space becomes %20 and
    // the plus %2B, and only the outer spaces are gone.
    EXPECT_EQ(lastTo(u"/pellax-meeting/v0/meeting/a b+c"_s).target, "/pellax-meeting/v0/meeting/a%20b%2Bc");
    EXPECT_TRUE(lastTo(u"/pellax-meeting/v0/meeting/a b+c"_s).body.isEmpty()) << "no userId either";

    const QString path = u"/pellax-meeting/v0/meeting/m-1"_s;
    // The code is in lower case and still counts as OK for this call. The blank meeting id is what
    // makes the meeting missing.
    gateway.route("GET", path, FakeResponse::envelope(QJsonObject {{u"meetingId"_s, u"  "_s}}, u"ok"_s));
    const MeetingDetailResult missing = run(service.fetchMeetingDetail(u"m-1"_s));
    EXPECT_TRUE(missing.isMissing);
    EXPECT_EQ(missing.resMessage, s.meetingDetailLoadFailed());
    EXPECT_FALSE(missing.detail);
    EXPECT_TRUE(run(service.fetchMeetingDetail(u"unknown"_s)).isMissing) << "an OK answer without a meeting";
    // This content does hold a meeting, but the code refuses it. The code decides first, so
    // neither the detail nor the missing flag may come from such a reply.
    gateway.route("GET", path, FakeResponse::envelope(QJsonObject {{u"meetingId"_s, u"m-1"_s}}, u"E1"_s, QString()));
    const MeetingDetailResult refused = run(service.fetchMeetingDetail(u"m-1"_s));
    EXPECT_FALSE(refused.isMissing);
    EXPECT_EQ(refused.resMessage, s.meetingDetailLoadFailed());
    gateway.route("GET", path, FakeResponse::error(503));
    EXPECT_FALSE(run(service.fetchMeetingDetail(u"m-1"_s)).isMissing) << "a 503 is not a missing meeting";
}

// A stored path is exchanged for a signed address through the gateway, and that address is checked
// before it is handed out. A refused address gives the audio failure text and an empty url.
TEST_F(MeetingServiceTest, RecordingAddressesAreSignedAndOnlyRemoteOnesAreTaken)
{
    signIn();
    const QString path = MeetingService::kExtendSignPath.toString();
    const AudioUrlResult signedUrl = run(service.resolveAudioUrl(u" meetings/m 1.pcm "_s));
    EXPECT_EQ(signedUrl.resMessage, std::nullopt);
    // This machine's gateway keeps its plain http; a remote host's address is read over https (below).
    EXPECT_EQ(signedUrl.url, u"http://127.0.0.1:%1/meeting-audio/meetings/m%201.pcm"_s.arg(gateway.port()));
    // The padding is cut but the inner space stays; the query is decoded for the comparison, as it
    // is escaped on the wire.
    EXPECT_EQ(lastTo(path).query.queryItemValue(u"path"_s, QUrl::FullyDecoded), u"meetings/m 1.pcm"_s);
    EXPECT_FALSE(lastTo(path).query.hasQueryItem(u"userId"_s));

    // What the player would read must be a server's address, never a file here.
    for (const QString &given :
         {u"/etc/passwd"_s, u"file:///home/user/a.pcm"_s, u"meetings/a.pcm"_s, u"  "_s, u"ftp://host/a.pcm"_s}) {
        // The envelope is fine each time and only the address is wrong: a local path, a file
        // address, a relative path, a blank one and one with another scheme. The refusal must come
        // from the check of the address.
        gateway.routeEnvelope("GET", path, QJsonObject {{u"getUrl"_s, given}});
        const AudioUrlResult refused = run(service.resolveAudioUrl(u"meetings/a.pcm"_s));
        EXPECT_EQ(refused.resMessage, s.meetingAudioUrlFailed()) << given.toStdString();
        EXPECT_EQ(refused.url, QString());
    }
    gateway.routeEnvelope("GET", path, QJsonObject {{u"getUrl"_s, u" http://cdn.example.com/a.pcm?sig=1 "_s}});
    // A remote http address is trimmed and raised to https, and its query, which carries the
    // signature, is kept whole.
    EXPECT_EQ(run(service.resolveAudioUrl(u"meetings/a.pcm"_s)).url, u"https://cdn.example.com/a.pcm?sig=1"_s);
}

// The gateway's stored meetings change with these calls, so the test can check both the body that
// was sent and its effect.
TEST_F(MeetingServiceTest, LifecycleCallsSendTheirKeys)
{
    signIn();
    meetings->setItems(fakeMeetingRows(3));
    EXPECT_EQ(run(service.deleteMeeting(u" m-1 "_s)), MeetingActionResult::success());
    EXPECT_EQ(lastBody(MeetingService::kDeletePath.toString()),
              (QJsonObject {{u"userId"_s, u"u-1001"_s}, {u"meetingId"_s, u"m-1"_s}}));
    // Looking the meeting up again shows that the trimmed id matched a stored row; success alone
    // would not.
    EXPECT_TRUE(meetings->meeting(u"m-1"_s).isEmpty());
    EXPECT_EQ(run(service.retryMeetingPipeline(u"m-2 "_s)), MeetingActionResult::success());
    EXPECT_EQ(meetings->meeting(u"m-2"_s).value(u"status"_s), u"Transcribing"_s);

    const QString registerPath = MeetingService::kRegisterFromOssPath.toString();
    // A blank group id is treated like none and its key is left out, while the name and the object
    // key are sent trimmed. A real group id is trimmed as well, as the g-1 check below shows.
    EXPECT_EQ(run(service.registerMeetingFromOss(u"  "_s, u" call.m4a "_s, u" up/call.m4a "_s)),
              MeetingActionResult::success());
    EXPECT_EQ(lastBody(registerPath),
              (QJsonObject {
                  {u"userId"_s, u"u-1001"_s}, {u"ossUrlOrObjectKey"_s, u"up/call.m4a"_s}, {u"name"_s, u"call.m4a"_s}}));
    EXPECT_EQ(meetings->items().first().toObject().value(u"title"_s), u"call.m4a"_s);
    (void)run(service.registerMeetingFromOss(u" g-1 "_s, u"a"_s, u"k"_s));
    EXPECT_EQ(lastBody(registerPath).value(u"groupId"_s), u"g-1"_s);
}

// The caller never learns of a failure here: the coroutine ends normally in each case, and a debug
// line is the only trace.
TEST_F(MeetingServiceTest, TheOrphanDraftSaveOnlyLogsItsFailures)
{
    signIn();
    const QString path = MeetingService::kOrphanDraftPath.toString();
    EXPECT_TRUE(test::waitFor(service.saveOrphanDraft()));
    EXPECT_EQ(lastBody(path), (QJsonObject {{u"userId"_s, u"u-1001"_s}}));
    // The user id goes out twice, in the body and in the query, and both are checked.
    EXPECT_EQ(lastTo(path).query.queryItemValue(u"userId"_s), u"u-1001"_s);

    // Capturing starts after the first successful save, so that only the three replies below can
    // add lines.
    ScopedLogCapture log;
    // The status is not looked at: an OK envelope is a success.
    gateway.route("POST", path, FakeResponse::envelope(QJsonValue::Null).withStatus(202));
    EXPECT_TRUE(test::waitFor(service.saveOrphanDraft()));
    gateway.route("POST", path, FakeResponse::envelope(QJsonValue::Null, u"E42"_s));
    EXPECT_TRUE(test::waitFor(service.saveOrphanDraft()));
    gateway.route("POST", path, FakeResponse::error(503));
    EXPECT_TRUE(test::waitFor(service.saveOrphanDraft()));
    EXPECT_TRUE(log.contains(LogLevel::Debug, u"MEETING", u"save-orphan-draft failed: E42"));
    // Two lines from three replies: the 202 with an OK envelope logs nothing, while E42 and the
    // 503 log one each. The captured lines are printed if the count is off.
    EXPECT_EQ(log.count(LogLevel::Debug, u"MEETING"), 2) << log.lines().join(u'\n').toStdString();
}

// Export is stricter than the other calls: only the exact code OK with a remote download address
// passes, and the document is then returned unchanged.
TEST_F(MeetingServiceTest, ExportTakesExactlyOkAndARemoteDownload)
{
    signIn();
    const QString path = u"/pellax-meeting/v2/meeting/m 1/transcript/export"_s;
    const QJsonObject document {{u"downloadUrl"_s, u"https://cdn.example.com/m1.pdf"_s}, {u"fileName"_s, u"m1.pdf"_s}};
    gateway.routeEnvelope("GET", path, document);
    // The transcript flag picks the endpoint: set, it leads to transcript/export, and left at its
    // default to minutes/export.
    const MeetingExportArgs transcript {.meetingId = u"m 1"_s,
                                        .format = u"pdf"_s,
                                        .includeSpeaker = true,
                                        .includeTimestamp = false,
                                        .transcript = true};
    const Result<QJsonObject, MeetingExportFailure> exported = run(service.exportDocument(transcript));
    ASSERT_TRUE(exported.isSuccess());
    EXPECT_EQ(exported.value(), document);
    const QUrlQuery query = lastTo(path).query;
    EXPECT_EQ(query.queryItemValue(u"format"_s), u"pdf"_s);
    // A switched-off option is sent as the text "false" and not left out, so the server doesn't
    // have to assume a default.
    EXPECT_EQ(query.queryItemValue(u"includeTimestamp"_s), u"false"_s);
    EXPECT_EQ(query.queryItemValue(u"includeSpeaker"_s), u"true"_s);

    const QString minutesPath = u"/pellax-meeting/v2/meeting/m 1/minutes/export"_s;
    gateway.routeEnvelope("GET", minutesPath, document);
    ASSERT_TRUE(run(service.exportDocument({.meetingId = u"m 1"_s, .format = u"docx"_s})).isSuccess());
    // The speaker and timestamp options belong to the transcript; the minutes request must not
    // carry the speaker one.
    EXPECT_FALSE(lastTo(minutesPath).query.hasQueryItem(u"includeSpeaker"_s));

    struct Case {
        const char *name;
        FakeResponse response;
        QString message;
    };
    // The first three carry a valid document and fail on the code alone: "ok", "200" and a padded
    // " OK" are all refused. The rest have a good code but no usable address. The server's message
    // is shown where it isn't blank, as in the first case.
    const QList<Case> cases {
        {"ok in lower case", FakeResponse::envelope(document, u"ok"_s, u"lower"_s), u"lower"_s},
        {"200", FakeResponse::envelope(document, u"200"_s, QString()), s.meetingActionFailed()},
        {"padded", FakeResponse::envelope(document, u" OK"_s, u"  "_s), s.meetingActionFailed()},
        {"not a map", FakeResponse::envelope(u"x"_s), s.meetingActionFailed()},
        {"ftp", FakeResponse::envelope(QJsonObject {{u"downloadUrl"_s, u"ftp://h/a.pdf"_s}}), s.meetingActionFailed()},
        {"file", FakeResponse::envelope(QJsonObject {{u"downloadUrl"_s, u"file:///tmp/a.pdf"_s}}),
         s.meetingActionFailed()},
        {"bare path", FakeResponse::envelope(QJsonObject {{u"downloadUrl"_s, u"/tmp/a.pdf"_s}}),
         s.meetingActionFailed()},
    };
    for (const Case &c : cases) {
        gateway.route("GET", path, c.response);
        const Result<QJsonObject, MeetingExportFailure> failed = run(service.exportDocument(transcript));
        ASSERT_FALSE(failed.isSuccess()) << c.name;
        EXPECT_EQ(failed.error().message, c.message) << c.name;
        // A reply did arrive and was read, so there is no request error to pass on.
        EXPECT_FALSE(failed.error().transport) << c.name;
    }
    gateway.route("GET", path, FakeResponse::error(503));
    const Result<QJsonObject, MeetingExportFailure> unavailable = run(service.exportDocument(transcript));
    ASSERT_FALSE(unavailable.isSuccess());
    ASSERT_TRUE(unavailable.error().transport) << "the request's own error goes to the caller";
    // Unlike the other calls, export hands the failed request itself to the caller, who can still
    // see the 503.
    EXPECT_EQ(unavailable.error().transport->response->statusCode, 503);
}

// Checks which note ids in the reply count as a successful submission, and how the template id
// travels in both directions.
TEST_F(MeetingServiceTest, TemplateNotesTakeAPositiveNoteIdOrMinusOne)
{
    signIn();
    const QString path = MeetingService::kTemplateNoteTasksPath.toString();
    struct Case {
        QJsonValue noteId;
        bool success;
    };
    // The padded text " 8 " is read as 8 and passes. Zero, negatives other than -1, null and the
    // fraction 1.5 fail, although the rest of the reply is the same.
    const QList<Case> cases {{QJsonValue(-1), true},  {QJsonValue(12), true},  {QJsonValue(u" 8 "_s), true},
                             {QJsonValue(0), false},  {QJsonValue(-2), false}, {QJsonValue(), false},
                             {QJsonValue(1.5), false}};
    for (const Case &c : cases) {
        QJsonObject content {{u"status"_s, u" processing "_s}, {u"templateId"_s, 42}, {u"requestId"_s, u"r"_s}};
        if (!c.noteId.isUndefined())
            content.insert(u"noteId"_s, c.noteId);
        gateway.routeEnvelope("POST", path, content);
        const MeetingTemplateNoteSubmitResult result
            = run(service.submitTemplateNoteTask({.counterparty = u" ACME "_s,
                                                  .failureText = u"nope"_s,
                                                  .meetingId = u" m-1 "_s,
                                                  .projectId = u" "_s,
                                                  .templateId = QJsonValue(u" 42 "_s)}));
        // Success is the absence of a message. The reply is printed on failure, because the cases
        // have no names.
        EXPECT_EQ(result.resMessage == std::nullopt, c.success) << QJsonDocument(content).toJson().toStdString();
        if (c.success) {
            EXPECT_EQ(result.status, MeetingTemplateNoteStatus::processing);
            // The id is offered in two forms: as text, and as the JSON value with the type the
            // server used, here a number.
            EXPECT_EQ(result.templateId, u"42"_s);
            EXPECT_EQ(result.templateIdValue, QJsonValue(42));
        } else {
            EXPECT_EQ(result.resMessage, u"nope"_s);
        }
    }
    // The text " 42 " goes out as the number 42. The blank project id is dropped, the counterparty
    // is trimmed, and the failure text stays on this side.
    EXPECT_EQ(lastBody(path),
              (QJsonObject {{u"userId"_s, u"u-1001"_s},
                            {u"meetingId"_s, u"m-1"_s},
                            {u"templateId"_s, 42},
                            {u"counterparty"_s, u"ACME"_s}}));
    (void)run(service.submitTemplateNoteTask(
        {.failureText = u"nope"_s, .meetingId = u"m"_s, .templateId = QJsonValue(u" default "_s)}));
    // A template id that isn't a number is sent as trimmed text.
    EXPECT_EQ(lastBody(path).value(u"templateId"_s), u"default"_s);
}

// Goes through the calls of the detail page in turn, each with the body or query it sends and the
// least a reply must hold to be accepted.
TEST_F(MeetingServiceTest, DetailPageCallsSendTheirKeys)
{
    signIn();
    const QString v2 = u"/pellax-meeting/v2/meeting/"_s;
    gateway.routeEnvelope("POST", MeetingService::kTodoCompletePath.toString(), QJsonValue::Null);
    EXPECT_TRUE(
        run(service.completeMeetingTodo({.completed = true, .meetingId = u" m "_s, .todoId = u" t "_s})).isSuccess());
    // The flag is sent as the number 1 and not as true; both ids are trimmed.
    EXPECT_EQ(lastBody(MeetingService::kTodoCompletePath.toString()),
              (QJsonObject {
                  {u"userId"_s, u"u-1001"_s}, {u"meetingId"_s, u"m"_s}, {u"todoId"_s, u"t"_s}, {u"completed"_s, 1}}));

    gateway.routeEnvelope("PUT", v2 + u"m/speaker"_s, QJsonValue::Null);
    EXPECT_TRUE(run(service.updateMeetingSpeaker(
                        {.meetingId = u" m "_s, .segmentId = u" s-1 "_s, .speaker = {u"sp"_s, u"Ann"_s, {}, {}}}))
                    .isSuccess());
    // The meeting id is trimmed for the path, but the segment id is sent exactly as given, with
    // its spaces.
    EXPECT_EQ(lastBody(v2 + u"m/speaker"_s),
              (QJsonObject {{u"userId"_s, u"u-1001"_s},
                            {u"speakerId"_s, u"sp"_s},
                            {u"speakerName"_s, u"Ann"_s},
                            {u"segmentId"_s, u" s-1 "_s},
                            {u"type"_s, 0}}));

    gateway.routeEnvelope(
        "GET", v2 + u"m/speakers"_s,
        QJsonObject {
            {u"speakers"_s,
             QJsonArray {QJsonObject {{u"speakerId"_s, u" a "_s}, {u"speakerName"_s, u" Ann "_s}},
                         QJsonObject {{u"speakerId"_s, u"b"_s}}, 5, QJsonObject {{u"speakerName"_s, u"Cy"_s}}}}});
    const MeetingSpeakerListResult speakers = run(service.fetchCandidateSpeakers(u"m"_s));
    // Of four entries one is kept: the second has no name, the third is not a map and the last has
    // no id. The kept one is trimmed.
    EXPECT_EQ(speakers.candidates, (QList<MeetingSpeakerCandidate> {{u"a"_s, u"Ann"_s, {}, {}}}));

    gateway.routeEnvelope("POST", v2 + u"m/speaker/name"_s, QJsonObject {{u"speakerId"_s, u"n-1"_s}});
    const MeetingSpeakerCandidateResult added = run(service.addCandidateSpeaker(u"m"_s, u" Dee "_s));
    ASSERT_TRUE(added.candidate);
    EXPECT_EQ(added.candidate->speakerName, u"Dee"_s) << "the typed name when the reply has none";
    EXPECT_EQ(lastBody(v2 + u"m/speaker/name"_s).value(u"speakerName"_s), u"Dee"_s);
    // The other way round fails: a missing name can be filled from what was typed, but a missing
    // speaker id can't.
    gateway.routeEnvelope("POST", v2 + u"m/speaker/name"_s, QJsonObject {{u"speakerName"_s, u"Dee"_s}});
    EXPECT_EQ(run(service.addCandidateSpeaker(u"m"_s, u"Dee"_s)).resMessage, s.meetingAddContactFailed());

    const QString share = MeetingService::kSharePath.toString();
    gateway.routeEnvelope("POST", share,
                          QJsonObject {{u"shareUrl"_s, u" https://share.example.com/s/1 "_s},
                                       {u"shareId"_s, 77},
                                       {u"recentRecipientEmails"_s, QJsonArray {u" a@b.c "_s, u""_s}}});
    const MeetingShareResult shared
        = run(service.createShareLink(u" m "_s, {MeetingShareModule::transcript, MeetingShareModule::aiInsight}));
    EXPECT_TRUE(shared.isSuccess());
    // The address is trimmed, the numeric share id becomes text, and the empty entry among the
    // recipient emails is dropped.
    EXPECT_EQ(shared.shareUrl, u"https://share.example.com/s/1"_s);
    EXPECT_EQ(shared.shareId, u"77"_s);
    EXPECT_EQ(shared.recentRecipientEmails, QStringList {u"a@b.c"_s});
    // The modules are sent by their wire names, in the order the caller gave them.
    EXPECT_EQ(lastBody(share).value(u"modules"_s), QJsonValue(QJsonArray {u"TRANSCRIPT"_s, u"AI_INSIGHT"_s}));
    gateway.routeEnvelope("POST", share, QJsonObject {});
    // An accepted reply without a share address is still a failure, since there would be nothing
    // to share.
    EXPECT_EQ(run(service.createShareLink(u"m"_s, {})).resMessage, s.meetingShareLinkFailed());

    const QString templates = MeetingService::kTemplatesPath.toString();
    gateway.routeEnvelope("GET", templates, QJsonArray {QJsonObject {{u"templateBussinessType"_s, u"sales"_s}}});
    EXPECT_EQ(run(service.fetchVisibleMeetingTemplates(u" m "_s)).catalog.groups.size(), 1);
    // The trimmed meeting id is the whole query; no user id is added.
    EXPECT_EQ(lastTo(templates).query.toString(), u"meetingId=m"_s);
    gateway.routeEnvelope("GET", templates, QJsonObject {});
    const MeetingTemplateCatalogResult empty = run(service.fetchVisibleMeetingTemplates(u"m"_s));
    // Content that is not a list gives an empty catalog without a message, so it reads as no
    // templates and not as an error.
    EXPECT_EQ(empty.resMessage, std::nullopt);
    EXPECT_TRUE(empty.catalog.groups.isEmpty());

    const QString summary = MeetingService::kSummaryEditPath.toString();
    gateway.routeEnvelope("POST", summary, QJsonValue::Null);
    // The caller may name the user in the body. A blank id is replaced by the signed-in user's,
    // u-1001, while u-7 is kept.
    for (const QJsonValue &userId : {QJsonValue(u" "_s), QJsonValue(u"u-7"_s)}) {
        EXPECT_TRUE(run(service.editMeetingSummary(
                            {{u"meetingId"_s, u"m"_s}, {u"userId"_s, userId}, {u"detailedSummary"_s, u"s"_s}}))
                        .isSuccess());
        EXPECT_EQ(lastBody(summary).value(u"userId"_s), userId.toString() == u"u-7"_s ? u"u-7"_s : u"u-1001"_s);
    }
}

// The status shown after the call is the one in the reply, not simply the one sent. Each case
// sends like, so another status can only have come from the server.
TEST_F(MeetingServiceTest, FeedbackReadsTheStatusTheServerKept)
{
    signIn();
    const QString path = MeetingService::kFeedbackPath.toString();
    struct Case {
        const char *name;
        QJsonObject envelope;
        MeetingFeedbackStatus expected;
    };
    // The envelope's own status comes before the content, which may be a plain text or a map with
    // a status. Outer spaces are ignored but case is not: " dislike " is read, while "Dislike" is
    // unknown and falls back to the like that was sent, as does an empty map.
    const QList<Case> cases {
        {"content text", {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, u" dislike "_s}}, MeetingFeedbackStatus::dislike},
        {"empty map", {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, QJsonObject {}}}, MeetingFeedbackStatus::like},
        {"content status",
         {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, QJsonObject {{u"status"_s, u"cancel"_s}}}},
         MeetingFeedbackStatus::cancel},
        {"envelope first",
         {{u"resCode"_s, u"200"_s}, {u"status"_s, u"dislike"_s}, {u"resContent"_s, u"cancel"_s}},
         MeetingFeedbackStatus::dislike},
        {"case counts", {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, u"Dislike"_s}}, MeetingFeedbackStatus::like},
    };
    for (const Case &c : cases) {
        gateway.route("POST", path, FakeResponse::json(c.envelope));
        const MeetingFeedbackResult result
            = run(service.submitMeetingFeedback(u"m"_s, MeetingFeedbackTab::summary, MeetingFeedbackStatus::like));
        EXPECT_EQ(result.resMessage, std::nullopt) << c.name;
        EXPECT_EQ(result.status, c.expected) << c.name;
    }
    EXPECT_EQ(
        lastBody(path),
        (QJsonObject {
            {u"userId"_s, u"u-1001"_s}, {u"meetingId"_s, u"m"_s}, {u"tab"_s, u"summary"_s}, {u"type"_s, u"like"_s}}));
}

// Guards the sample data: it must be rich enough to fill the lists and must split over the two
// list queries without a gap.
TEST_F(MeetingServiceTest, TheDemoUserHasWeeksOfMeetingsInEveryState)
{
    signIn();
    // The same moment is used to build the meetings and to measure their age, so the result
    // doesn't depend on how long the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    const QJsonArray demo = fakeDemoMeetings(now);
    meetings->setItems(demo);
    QSet<QString> states;
    qint64 oldest = now.toMSecsSinceEpoch();
    for (const QJsonValue &value : demo) {
        const std::optional<MeetingListItem> item = MeetingListItem::fromJson(value.toObject());
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->title.trimmed().isEmpty());
        EXPECT_GT(item->totalDuration, 60'000);
        EXPECT_FALSE(item->topicTags.isEmpty());
        EXPECT_FALSE(value.toObject().value(u"speakers"_s).toArray().isEmpty());
        // Failure is tested first, so a failed meeting counts as failed whatever its summary
        // status is. Of the others, a summary status of 1 means done and anything else processing.
        states.insert(isMeetingProcessingFailed(item->status) ? u"failed"_s
                          : item->summaryStatus == 1          ? u"done"_s
                                                              : u"processing"_s);
        oldest = std::min(oldest, item->startTime);
    }
    EXPECT_GE(demo.size(), 24);
    EXPECT_EQ(states, (QSet<QString> {u"failed"_s, u"done"_s, u"processing"_s}));
    // 21 × 24 × 3,600,000 is 1,814,400,000 milliseconds, or 21 days between the oldest start time
    // and now.
    EXPECT_GE(now.toMSecsSinceEpoch() - oldest, 21LL * 24 * 3'600'000) << "several weeks";

    const MeetingPage done = run(service.fetchMeetings(1, 1));
    // More than 20 meetings are done, so the page is full and the total has to be used for the sum
    // below.
    EXPECT_EQ(done.items.size(), 20);
    EXPECT_GT(done.totalCount, 20);
    const MeetingPage processing = run(service.fetchMeetings(1, 0));
    // The second list also takes in the failed meetings. The sum uses its item count and not its
    // total, so it holds only while the meetings that aren't done fit on one page of 20.
    EXPECT_EQ(processing.items.size() + done.totalCount, demo.size());
}

} // namespace
} // namespace nolk::test
