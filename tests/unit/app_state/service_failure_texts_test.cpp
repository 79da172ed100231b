/*
 * Makes services and page states fail one by one and compares the message a user would read with
 * the English catalogue. Each case in the table pairs an expected text with a function that sets
 * up the failure, runs the call and returns the message. The helpers turn different kinds of
 * result into a plain string, empty when there was no error. The cases share the gateway's routes
 * and the cached sign-in headers, so what one case sets is still there for the next and their
 * order matters.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_detail.h"
#include "app/network/http/api_http_manager.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/native_sign_in.h"
#include "app/services/calendar/focus_card_service.h"
#include "app/services/chat/conversation_service.h"
#include "app/services/connector/connector_api_service.h"
#include "app/services/media/desktop_camera_service.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/push/message_center_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat_history.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"
#include "tests/support/fake_host_channel.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kMeetingId = u"m-1"_s;

// The connection goes before any answer arrives, so the empty JSON body is never seen; this is how
// the cases imitate being offline.
FakeResponse dropped()
{
    return FakeResponse::json(QJsonObject()).withDrop(FakeDrop::BeforeResponse);
}

// A signed-in user in en_US; the gateway fails what each case asks of it.
class ServiceFailureTextsTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    }
    void TearDown() override
    {
        // The page was built on a reference to the container, so it has to go before the base
        // class takes its own state down.
        page.reset();
        // The loaded language is shared by the whole process, so it is set back to zh_CN for the
        // tests that follow. EXPECT is used and not ASSERT, so that the base class is still torn
        // down if this fails.
        EXPECT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
        AppStateHoldersTest::TearDown();
    }

    // A signed-out user's auth service: nothing stored, nothing restored.
    static std::shared_ptr<AuthService> signedOut()
    {
        return std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    }
    // Loads the meeting detail page anew and returns its error text. The caller sets the failing
    // route first, because the load begins inside this function.
    QString detailError()
    {
        // Each load starts from a fresh holder, with no snapshot of the case before.
        page.reset();
        makeContainer();
        signIn();
        const QString path = MeetingService::kDetailPathPrefix + kMeetingId;
        // Request counts add up over the cases, so the wait below looks for one more than there
        // were before this load.
        const qsizetype before = gateway.requestsTo(path).size();
        page = std::make_unique<MeetingDetailPageState>(*container, kMeetingId);
        page->start();
        // All three conditions are needed: a page that hasn't begun to load isn't loading either,
        // so the new request has to be seen before its outcome counts. If the wait gives up, the
        // message is empty.
        waitUntil([&] { return gateway.requestsTo(path).size() > before && !page->loading() && page->errorMessage(); });
        return page->errorMessage().value_or(QString());
    }
    // Returns the error text of a provider's first load. The route is made to fail before the
    // container exists, so no earlier value can hide the error.
    template<typename P>
    QString firstLoadError(const P &provider, QStringView path)
    {
        gateway.route("GET", path.toString(), dropped());
        makeContainer();
        // ASSERT can't be used in a function that returns a value, so a failed sign-in is recorded
        // and the function goes on.
        EXPECT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
        settle();
        const auto value = loaded(provider);
        return value.hasError() ? value.error()->message : QString();
    }
    // The request is the same in each case; only the user passed in and the gateway's route decide
    // how it fails.
    static QString messageCentre(std::shared_ptr<AuthService> user)
    {
        const MessageCenterService service(std::move(user));
        return test::waitFor(service.fetchMessages({})).value_or(MessageCenterResult {}).resMessage.value_or(QString());
    }
    static QString share(std::shared_ptr<AuthService> user, QStringList ids)
    {
        const ConversationService service(std::move(user));
        return test::waitFor(service.createMessageShare(std::move(ids)))
            .value_or(MessageShareCreateResult {})
            .resMessage.value_or(QString());
    }
    // The arguments other than the card id are filled in, so an empty id is the only thing that
    // makes the request incomplete.
    static QString scheduleCard(std::shared_ptr<AuthService> user, QString contentId)
    {
        const FocusCardService service(std::move(user));
        const auto result = test::waitFor(service.submitCardAction(contentId, u"c-1"_s, {u"s-1"_s}, u"a-1"_s,
                                                                   {u"r-1"_s}, ChatScheduleCardStatus::notCreated));
        return result ? result->message.value_or(QString()) : QString();
    }
    // A call that succeeds and one that never finishes both give an empty string, which the loop's
    // check for empty text then reports.
    template<typename T>
    static QString connectorError(QCoro::Task<Result<T, ConnectorApiException>> task)
    {
        const auto result = test::waitFor(std::move(task));
        return result && !result->isSuccess() ? result->error().message : QString();
    }

    // Kept in the fixture and not in detailError, so that TearDown can destroy it while the
    // container is still there.
    std::unique_ptr<MeetingDetailPageState> page;
};

TEST_F(ServiceFailureTextsTest, EachFailureAUserReadsIsTheEnglishCatalogueText)
{
    // Read after SetUp has loaded en_US, so the expected texts in the table are the English ones.
    const S en = S::current();
    const ConnectorApiService connector;
    const QString appsPath = ConnectorApiService::kAppsPath.toString();
    const QString detailPath = MeetingService::kDetailPathPrefix + kMeetingId;
    struct Case {
        const char *name;
        // A function and not a finished string, so that the failure is set up and run only when
        // the loop reaches the case, just after the one before it.
        std::function<QString()> shown;
        QString expected;
    };
    const std::vector<Case> cases {
        {"message centre, signed out", [] { return messageCentre(signedOut()); }, en.calendarSessionExpired()},
        {"message centre, no connection",
         [&] {
             gateway.route("GET", FakeMessageCenterService::kMessagesPath.toString(), dropped());
             return messageCentre(auth);
         },
         en.meetingDetailNetworkError()},
        {"message centre, refused without a reason",
         [&] {
             // An answer does arrive, but its resCode refuses the request and it gives no reason
             // to show, so the general text is used.
             gateway.route("GET", FakeMessageCenterService::kMessagesPath.toString(),
                           FakeResponse::json(QJsonObject {{u"resCode"_s, u"500"_s}}));
             return messageCentre(auth);
         },
         en.messageCenterLoadFailed()},
        {"share, signed out", [] { return share(signedOut(), {u"m"_s}); }, en.calendarSessionExpired()},
        {"share, nothing chosen", [&] { return share(auth, {u" "_s}); }, en.chatShareNothingChosen()},
        {"share, a broken answer",
         [&] {
             gateway.route("POST", FakeChatHistoryService::kSharePath.toString(), FakeResponse::malformedJson());
             return share(auth, {u"m"_s});
         },
         en.chatShareLinkCreateFailed()},
        {"schedule card, signed out", [] { return scheduleCard(signedOut(), u"card-1"_s); },
         en.calendarSessionExpired()},
        {"schedule card, incomplete", [&] { return scheduleCard(auth, QString()); },
         en.focusCardParametersIncomplete()},
        {"connectors, no connection",
         [&] {
             gateway.route("GET", appsPath, dropped());
             return connectorError(connector.listApps());
         },
         en.meetingDetailNetworkError()},
        {"connectors, a server error without a reason",
         [&] {
             // The body is HTML, so there is no reason to be read from it and the text is made
             // from the status: 500 goes into the message.
             gateway.route("GET", appsPath, FakeResponse::raw("<html></html>", "text/html", 500));
             return connectorError(connector.listApps());
         },
         en.connectorRequestFailedStatus(500)},
        {"connectors, a provider that names another path",
         [&] { return connectorError(connector.createAppSession(u"notion"_s, u".."_s, u"x://y"_s)); },
         en.connectorInvalidParameter()},
        {"connectors, no session id", [&] { return connectorError(connector.fetchSessionStatus(u" "_s)); },
         en.connectorMissingSessionId()},
        {"connectors, no account", [&] { return connectorError(connector.disconnect(u"gmail"_s, {}, QString())); },
         en.connectorMissingDisconnectParameters()},
        {"meeting detail, service unavailable",
         [&] {
             // The answer does carry the reason "busy", but a 503 shows the catalogue's own text
             // for an unavailable service.
             gateway.route("GET", detailPath, FakeResponse::error(503, u"busy"_s));
             return detailError();
         },
         en.meetingDetailServiceUnavailable()},
        {"meeting detail, refused without a reason",
         [&] {
             gateway.route("GET", detailPath, FakeResponse::json(QJsonObject {{u"resCode"_s, u"E500"_s}}));
             return detailError();
         },
         en.meetingDetailLoadFailed()},
        {"model settings, offline",
         [&] { return firstLoadError(modelSettingsProvider, FakeAppStateService::kModelSettingsPath); },
         en.settingsModelSettingsLoadFailed()},
        {"notification settings, offline",
         [&] { return firstLoadError(notificationSettingsProvider, FakeAppStateService::kNotificationSettingsPath); },
         en.settingsNotificationSettingsLoadFailed()},
        {"personalization settings, offline",
         [&] { return firstLoadError(personalizationSettingsProvider, FakeAppStateService::kCustomizePath); },
         en.settingsPersonalizationSettingsLoadFailed()},
        {"sign-in with Google",
         [] { return test::waitFor(GoogleSignInService::instance().authorize())->errorMessage.value_or(QString()); },
         en.authGoogleSignInUnavailable()},
        {"sign-in with Apple",
         [] { return test::waitFor(AppleSignInService::instance().authorize())->errorMessage.value_or(QString()); },
         en.authAppleSignInUnsupported()},
        {"sign-in link, an unreadable session",
         [&] {
             // The status says success, but only a user id comes with it, which is not enough to
             // build a session from.
             gateway.routeEnvelope("GET", u"/pellax-account/auth/magic/status"_s,
                                   QJsonObject {{u"status"_s, u"success"_s}, {u"userId"_s, u"u-9"_s}});
             return test::waitFor(signedOut()->pollEmailMagicLink(u"t"_s))->resMessage;
         },
         en.authLoginAnswerIncompleteLink()},
        {"camera, no host camera", [] { return test::waitFor(DesktopCameraService::capturePhoto())->error().message; },
         en.cameraUnsupported()},
        {"camera, a host error without a reason",
         [] {
             // The fake host lasts only as long as this function, so it answers this one capture
             // and is gone for later cases. Its error has a code but an empty message, which is
             // what brings up the general retry text.
             const FakeHostChannel host(DesktopCameraService::kChannelName.toString(), [](const MethodCall &) {
                 return MethodResult::error(u"CAMERA_NOT_READY"_s, QString());
             });
             return test::waitFor(DesktopCameraService::capturePhoto())->error().message;
         },
         en.cameraCaptureFailedRetry()},
        {"transcript, a segment nobody said", [] { return meetingSegmentSpeakerLabel(MeetingTranscriptSegment {}); },
         en.meetingSpeakerUnknown()},
        // Last: the user's cached headers go.
        {"connectors, signed out",
         [&] {
             // The connector service was built without a user, and emptying these shared headers
             // is what makes it count as signed out. An earlier place in the table would break the
             // connector cases after it.
             ApiHttpManager::replaceSyncHeaders({});
             return connectorError(connector.listApps());
         },
         en.connectorSignInFirst()},
    };
    // Matches any Chinese character. Comparing with the catalogue alone would miss an English
    // entry that was itself left in Chinese, since both sides would then be equal.
    const QRegularExpression han(u"\\p{Han}"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = c.shown();
        EXPECT_EQ(shown, c.expected);
        // The helpers return an empty string when no error came, so an empty catalogue text would
        // otherwise match a failure that never happened.
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_FALSE(han.match(shown).hasMatch()) << shown.toStdString();
    }
}

} // namespace
} // namespace nolk::test
