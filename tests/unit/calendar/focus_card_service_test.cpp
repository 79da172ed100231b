/*
 * Checks how a calendar card action is sent and how its answer is read, using a fake gateway in
 * place of a server. The fixture routes POST requests under the card path to a handler that
 * records the request and returns a stored answer. A test signs in, replaces that answer if the
 * default will not do, submits an action and compares the result or the last recorded request. The
 * answer has to be set before submitting, because the handler reads it when the request arrives.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/focus_card_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A user id that only goes into the path percent-encoded.
constexpr QStringView kFocusUserId = u"u 10/01";

class FocusCardServiceTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        FakeAccountOptions options;
        options.user.userId = kFocusUserId.toString();
        account = FakeAccountService::install(gateway, options);
        gateway.routePrefix("POST", FocusCardService::kCardPathPrefix.toString(),
                            [this](const RecordedRequest &request) {
                                // The handler works on the fixture itself, so requests pile up
                                // over the submits of one test and a changed answer applies from
                                // the next submit on.
                                requests.append(request);
                                return answer;
                            });
    }

    // Fills in fixed ids, so a test passes just the arguments it varies. The service is a local
    // that lives until waitFor returns. The outer optional has to be checked before the result in
    // it is read.
    std::optional<FocusCardActionResult> submit(ChatScheduleCardStatus status, QStringList ids = {u"s-1"_s},
                                                QString contentId = u"card-1"_s)
    {
        const FocusCardService service(auth);
        return test::waitFor(service.submitCardAction(contentId, u"c-1"_s, ids, u"a-1"_s, {u"r-1"_s}, status));
    }

    FakeResponse answer = FakeResponse::envelope(QJsonValue::Null);
    QList<RecordedRequest> requests;
};

TEST_F(FocusCardServiceTest, NothingIsSentSignedOutOrWithAnEmptyArgument)
{
    // The arguments are complete here, so the missing sign-in is what refuses the action.
    const std::optional<FocusCardActionResult> signedOut = submit(ChatScheduleCardStatus::notCreated);
    ASSERT_TRUE(signedOut);
    EXPECT_FALSE(signedOut->ok);
    EXPECT_EQ(signedOut->message, S::current().calendarSessionExpired());

    signIn();
    // Both submits run while the list is built, before the first check. One has no ids, the other
    // an empty content id, and either gap is enough for a refusal.
    for (const auto &result : {submit(ChatScheduleCardStatus::notCreated, {}),
                               submit(ChatScheduleCardStatus::notCreated, {u"s-1"_s}, QString())}) {
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->message, S::current().focusCardParametersIncomplete());
    }
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(FocusCardServiceTest, AnAcceptedActionAnswersTheCalendarListOfItsKind)
{
    signIn();
    const QJsonArray updated {QJsonObject {{u"id"_s, u"u"_s}}};
    const QJsonArray deleted {QJsonObject {{u"id"_s, u"d"_s}}};
    // Both lists are in the answer to each case, so the submitted status decides which one comes
    // back, or that none does.
    answer
        = FakeResponse::envelope(QJsonObject {{u"updateCalendarList"_s, updated}, {u"deleteCalendarList"_s, deleted}});
    struct Case {
        ChatScheduleCardStatus status;
        int enterType;
        QJsonValue calendarList;
    };
    const Case cases[] = {
        {ChatScheduleCardStatus::pendingUpdate, 1, updated},
        {ChatScheduleCardStatus::pendingDelete, 2, deleted},
        {ChatScheduleCardStatus::notCreated, 0, QJsonValue::Null},
        {ChatScheduleCardStatus::query, 0, QJsonValue::Null},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enterType);
        const std::optional<FocusCardActionResult> result = submit(c.status);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok);
        EXPECT_EQ(result->calendarList, c.calendarList);
        EXPECT_EQ(requests.constLast().json().object().value(u"enterType"_s).toInt(), c.enterType);
    }
    // The last case was the query, hence enterType 0 in the body below. The space in the user id
    // becomes %20 and the slash %2F, which keeps the id a single path segment.
    EXPECT_EQ(requests.constLast().target, "/pellax-focus/api/v1/focus/card/u%2010%2F01");
    // The raw text is compared, so the key order counts, and it is not the sorted order in which a
    // QJsonObject writes its keys.
    EXPECT_EQ(requests.constLast().body,
              R"({"conversationId":"c-1","messageId":"a-1","contentId":"card-1",)"
              R"("idList":["s-1"],"ruleIdList":["r-1"],"focusType":0,"enterType":0})");
    EXPECT_EQ(requests.constLast().header("Content-Type"), "application/json");
}

TEST_F(FocusCardServiceTest, UnlikeTheCalendarClientTheCardTakesResCode200)
{
    signIn();
    // The code is trimmed and compared without regard to case, so " ok " passes like "OK".
    for (const QString &code : {u"200"_s, u" ok "_s, u"OK"_s}) {
        SCOPED_TRACE(code.toStdString());
        answer = FakeResponse::envelope(QJsonObject {{u"updateCalendarList"_s, QJsonArray {1}}}, code);
        const std::optional<FocusCardActionResult> result = submit(ChatScheduleCardStatus::pendingUpdate);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok);
        EXPECT_EQ(result->calendarList, QJsonArray {1});
    }
}

TEST_F(FocusCardServiceTest, ARefusalNamesTheServersMessageElseTheAction)
{
    signIn();
    struct Case {
        FakeResponse answer;
        ChatScheduleCardStatus status;
        QString message;
    };
    // A server message is trimmed and used; an empty one gives way to the word for the submitted
    // action. In the third case the code is OK, yet HTTP status 202 still makes it a refusal. A
    // body that cannot be parsed has no message to offer, so it ends in the action word too.
    const Case cases[] = {
        {FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"  busy  "_s), ChatScheduleCardStatus::notCreated,
         u"busy"_s},
        {FakeResponse::envelope(QJsonValue::Null, u"500"_s, QString()), ChatScheduleCardStatus::pendingDelete,
         u"delete"_s},
        {FakeResponse::envelope(QJsonValue::Null, u"OK"_s, QString()).withStatus(202),
         ChatScheduleCardStatus::pendingUpdate, u"modify"_s},
        {FakeResponse::malformedJson(), ChatScheduleCardStatus::notCreated, u"create"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        answer = c.answer;
        const std::optional<FocusCardActionResult> result = submit(c.status);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->message, c.message);
        EXPECT_TRUE(result->calendarList.isNull());
    }
}

} // namespace
} // namespace nolk::test
