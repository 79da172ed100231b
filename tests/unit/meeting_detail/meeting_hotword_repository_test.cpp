/*
 * Runs MeetingHotwordRepository against a scripted gateway and checks both directions: how replies
 * turn into a value or a message, and what the requests carry. The tests route a reply for a path,
 * wait for the call with test::waitFor, then compare the result or the recorded request. Two
 * layers of optional are in play: the outer one belongs to the wait, the inner value to the call.
 * An absent message and an empty one also differ, since a failure without usable text is expected
 * to give an empty string.
 */
#include "app/services/meeting/detail/meeting_hotword_repository.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QJsonObject envelope(const char *json)
{
    // A literal that does not parse gives an empty object here, so a typo shows up later as a
    // missing field and not as a parse error.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class MeetingHotwordRepositoryTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders();
    }

    QJsonObject lastBody(QStringView path) const
    {
        // The list is tested before constLast because that needs an element; with no request sent,
        // the empty object makes the body comparison fail cleanly.
        const QList<RecordedRequest> sent = gateway.requestsTo(path.toString());
        return sent.isEmpty() ? QJsonObject() : sent.constLast().json().object();
    }

    MeetingHotwordRepository repository;
};

TEST_F(MeetingHotwordRepositoryTest, ExtractFindsTheTaskIdWhereverTheServerPutsIt)
{
    struct Case {
        const char *name;
        FakeResponse response;
        std::optional<QString> taskId;
        std::optional<QString> message;
    };
    // The id is looked for under taskId, then task_id, as the content itself, and beside
    // resContent; " t-1 " is trimmed and the number 42 becomes "42". On failure the server's text
    // is kept trimmed, except where it reads as success ("请求成功", "Success"): that becomes an empty
    // message, so a failed call does not report success.
    const QList<Case> cases {
        {"taskId", FakeResponse::json(envelope(R"({"resCode": "OK", "resContent": {"taskId": " t-1 "}})")), u"t-1"_s,
         std::nullopt},
        {"task_id number", FakeResponse::json(envelope(R"({"resCode": "OK", "resContent": {"task_id": 42}})")), u"42"_s,
         std::nullopt},
        {"content text", FakeResponse::json(envelope(R"({"resCode": "200", "resContent": " t-2 "})")), u"t-2"_s,
         std::nullopt},
        {"envelope's own", FakeResponse::json(envelope(R"({"resCode": "OK", "resContent": null, "taskId": "t-3"})")),
         u"t-3"_s, std::nullopt},
        {"none anywhere", FakeResponse::json(envelope(R"({"resCode": "OK", "resContent": {}})")), std::nullopt,
         QString()},
        {"success-like message", FakeResponse::json(envelope(R"({"resCode": "E1", "resMessage": "请求成功"})")),
         std::nullopt, QString()},
        {"refused", FakeResponse::json(envelope(R"({"resCode": "E1", "resMessage": " 点数不足 "})")), std::nullopt,
         u"点数不足"_s},
        {"HTTP error with a message", FakeResponse::error(500, u"服务繁忙"_s), std::nullopt, u"服务繁忙"_s},
        {"HTTP error saying success", FakeResponse::error(500, u"Success"_s), std::nullopt, QString()},
        {"dropped", FakeResponse::json({}).withDrop(FakeDrop::BeforeResponse), std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        gateway.route("POST", MeetingHotwordRepository::kExtractPath.toString(), c.response);
        const std::optional<MeetingHotwordCall<QString>> call
            = test::waitFor(repository.extract(u" m-1 "_s, u" u-1 "_s));
        ASSERT_TRUE(call) << c.name;
        EXPECT_EQ(call->value, c.taskId) << c.name;
        EXPECT_EQ(call->message, c.message) << c.name;
    }
    // The ids went in padded as " m-1 " and " u-1 ", so this also proves they are trimmed before
    // sending. The loop passes the same arguments each time, so it does not matter which case was
    // recorded last.
    EXPECT_EQ(lastBody(MeetingHotwordRepository::kExtractPath),
              (QJsonObject {{u"userId"_s, u"u-1"_s}, {u"meetingId"_s, u"m-1"_s}}));
}

TEST_F(MeetingHotwordRepositoryTest, TheItemsPageReadsTermsLeniently)
{
    // Three of the six entries survive. The id "7" is read as a number and 8.9 is cut to 8, while
    // "x", a missing id and a bare string drop the entry. Candidates may be a list or a list
    // encoded as text; blanks go and 3 becomes "3". A selectedTerm of "NULL" counts as not
    // selected, and a missing sortOrder is 0.
    gateway.routeEnvelope("GET", MeetingHotwordRepository::kItemsPath.toString(), envelope(R"({
        "terms": [
            {"id": "7", "detectedTerm": " 诺克 ", "candidateTerms": "[\"Nolk\", \" 诺克 \", \"\"]", "selectedTerm": "NULL"},
            {"id": 8.9, "detectedTerm": "kube", "candidateTerms": ["Kubernetes", 3], "selectedTerm": " K8s ", "sortOrder": "2"},
            {"id": "x", "detectedTerm": "dropped"},
            {"detectedTerm": "no id"},
            "not an object",
            {"id": 9, "candidateTerms": 5, "selectedTerm": "  "}
        ],
        "consumedPoints": "12", "hotword_extract_status": 2})"));
    const std::optional<MeetingHotwordCall<MeetingAsrHotwordItemsPage>> call
        = test::waitFor(repository.fetchItems(u"m-1"_s, u"u-1"_s));
    ASSERT_TRUE(call && call->value);
    const MeetingAsrHotwordItemsPage &page = *call->value;
    ASSERT_EQ(page.terms.size(), 3);
    EXPECT_EQ(page.terms.at(0), (MeetingAsrHotwordItem {7, u"诺克"_s, {u"Nolk"_s, u"诺克"_s}, std::nullopt, 0}));
    EXPECT_FALSE(page.terms.at(0).isConfirmed());
    EXPECT_EQ(page.terms.at(1), (MeetingAsrHotwordItem {8, u"kube"_s, {u"Kubernetes"_s, u"3"_s}, u"K8s"_s, 2}));
    EXPECT_TRUE(page.terms.at(1).isConfirmed());
    EXPECT_EQ(page.terms.at(2).candidateTerms, QStringList());
    EXPECT_EQ(page.consumedPoints, 12);
    EXPECT_EQ(page.hotwordExtractStatus, 2);
    // The page keeps the plain number; naming it is a separate step that also takes padded text
    // and gives nothing for 4.
    EXPECT_EQ(meetingHotwordExtractStatusTryParse(QJsonValue(u" 2 "_s)), MeetingHotwordExtractStatus::unread);
    EXPECT_EQ(meetingHotwordExtractStatusTryParse(QJsonValue(4)), std::nullopt);
    const RecordedRequest sent = gateway.requestsTo(MeetingHotwordRepository::kItemsPath.toString()).constLast();
    EXPECT_EQ(sent.query.queryItemValue(u"meetingId"_s), u"m-1"_s);
    EXPECT_EQ(sent.query.queryItemValue(u"userId"_s), u"u-1"_s);

    // An OK code is not enough: a list where the page object belongs is a failure, and the
    // server's "ok" is not passed on as its message.
    gateway.route("GET", MeetingHotwordRepository::kItemsPath.toString(),
                  FakeResponse::json(envelope(R"({"resCode": "OK", "resMessage": "ok", "resContent": []})")));
    const std::optional<MeetingHotwordCall<MeetingAsrHotwordItemsPage>> list
        = test::waitFor(repository.fetchItems(u"m-1"_s, u"u-1"_s));
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->isSuccess());
    EXPECT_EQ(list->message, QString());
}

TEST_F(MeetingHotwordRepositoryTest, ConfirmAndCancelSendTheTermAndLogOnlyTheirOwnText)
{
    gateway.routeEnvelope("POST", MeetingHotwordRepository::kConfirmPath.toString(), QJsonValue::Null);
    const std::optional<MeetingHotwordCall<bool>> confirmed
        = test::waitFor(repository.confirm(7, u"m-1"_s, u"Nolk Desktop"_s, u"u-1"_s));
    // Null content still counts as a confirmed call; what is tested is that a value is present.
    ASSERT_TRUE(confirmed && confirmed->value);
    EXPECT_EQ(lastBody(MeetingHotwordRepository::kConfirmPath),
              (QJsonObject {{u"userId"_s, u"u-1"_s},
                            {u"meetingId"_s, u"m-1"_s},
                            {u"id"_s, 7},
                            {u"selectedTerm"_s, u"Nolk Desktop"_s}}));

    signInHeaders(u"u-1"_s, u"secret-token-1"_s);
    gateway.route("POST", MeetingHotwordRepository::kCancelPath.toString(), FakeResponse::error(503));
    // The capture has to exist before the call, or the lines logged during it would be missed.
    const ScopedLogCapture log;
    const std::optional<MeetingHotwordCall<bool>> cancelled = test::waitFor(repository.cancel(u"m-1"_s, u"u-1"_s));
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->isSuccess());
    const QString lines = log.lines().join(u'\n');
    // Finding the error line first shows that the capture worked; on an empty log the token check
    // below would pass without proving anything.
    EXPECT_TRUE(lines.contains(u"asr-hotword-items cancel error: "_s)) << lines.toStdString();
    EXPECT_FALSE(lines.contains(u"secret-token-1"_s)) << lines.toStdString();
}

} // namespace
} // namespace nolk::test
