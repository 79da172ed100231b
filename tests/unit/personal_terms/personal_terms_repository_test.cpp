/*
 * Runs the personal terms client against a fake gateway and checks both what it sends and how it
 * reads the answers. The fixture installs the fake terms backend, which keeps one extraction job
 * and the saved terms per user, so the order of calls inside a test matters: start, read, then
 * save, cancel or discard. Individual tests replace a route with a canned response to reach
 * refusals, HTTP errors and malformed content. Request counts show which blank inputs are turned
 * away before anything is sent.
 */
#include "app/services/personal_terms/personal_terms_repository.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The value is wrapped under "v" because the text is read as a JSON object, which lets a test pass
// a bare string or any other type to a reader.
QJsonValue termsJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().value(u"v"_s);
}

// Holds the client, the fake backend's state and short forms of the two calls the tests repeat
// most.
class PersonalTermsRepositoryTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, then the fake is installed on its gateway; the tests rely
        // on the sign-in headers being in place before their first request.
        NetworkTestFixture::SetUp();
        terms = FakePersonalTerms::install(gateway);
        signInHeaders();
    }
    std::optional<AsrHotwordFileResult> result()
    {
        // The user id is padded on purpose, so each read also depends on the client trimming it.
        // The outer optional belongs to the wait and is flattened into the inner one.
        return test::waitFor(repository.fetchAsrHotwordFileResult(u" u-1 "_s)).value_or(std::nullopt);
    }
    std::optional<AsrHotwordFileExtractOutcome> extract()
    {
        // The file name is padded as well; the lifecycle test checks that it reaches the gateway
        // trimmed.
        return test::waitFor(repository.extractAsrHotwordFile(u" 术语.docx "_s, u"https://oss/t.docx"_s, u"u-1"_s))
            .value_or(std::nullopt);
    }
    qsizetype sentTo(QStringView path) const { return gateway.requestsTo(path.toString()).size(); }

    std::shared_ptr<FakePersonalTerms> terms;
    PersonalTermsRepository repository;
};

TEST_F(PersonalTermsRepositoryTest, RecognitionAnswersTheTermsOrTheBackendsMessage)
{
    // The fallback is an empty result, so a wait that gives nothing fails on the terms below. The
    // answer keeps "Nolk" twice: recognition does not remove duplicates.
    const RecognizePersonalTermsResult found
        = test::waitFor(repository.recognizePersonalTerms(u" Nolk，声纹识别、Nolk\nOKR "_s, u" u-1 "_s))
              .value_or(RecognizePersonalTermsResult {});
    EXPECT_EQ(found.terms, (QStringList {u"Nolk"_s, u"声纹识别"_s, u"Nolk"_s, u"OKR"_s}));
    EXPECT_EQ(found.failureMessage, std::nullopt);
    const QJsonObject sent
        = gateway.requestsTo(PersonalTermsRepository::kRecognizePath.toString()).first().json().object();
    EXPECT_EQ(sent.value(u"userId"_s), u"u-1"_s);
    // The text travels as one string with its separators and inner line break; only the blanks
    // around it are trimmed.
    EXPECT_EQ(sent.value(u"termText"_s), u"Nolk，声纹识别、Nolk\nOKR"_s);

    EXPECT_EQ(test::waitFor(repository.recognizePersonalTerms(u"   "_s, u"u-1"_s))
                  .value_or(RecognizePersonalTermsResult {.terms = QStringList()}),
              RecognizePersonalTermsResult {});
    // Still the one request from above, so the blank text was answered without asking the gateway.
    EXPECT_EQ(sentTo(PersonalTermsRepository::kRecognizePath), 1);

    const QString path = PersonalTermsRepository::kRecognizePath.toString();
    // A failure carries a message, and an empty one when the backend gave no text, as with the
    // 502. Content of the wrong type in a successful answer is no failure but an empty list. An
    // HTTP error with an envelope inside is read like any other refusal, so its message survives
    // the 400.
    const struct {
        const char *name;
        FakeResponse answer;
        RecognizePersonalTermsResult read;
    } cases[] = {
        {"content not a list", FakeResponse::envelope(QJsonObject {{u"a"_s, 1}}), {.terms = QStringList()}},
        {"a refusal",
         FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s, u" 太长了 "_s),
         {.failureMessage = u"太长了"_s}},
        {"a refusal inside an HTTP error",
         FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s, u"积分不足"_s).withStatus(400),
         {.failureMessage = u"积分不足"_s}},
        {"an HTTP error without a body", FakeResponse::raw({}, "text/plain", 502), {.failureMessage = QString()}},
    };
    for (const auto &c : cases) {
        // Replaces the route for each row, so the fake backend's own recognition is out of play
        // from here on.
        gateway.route("POST", path, c.answer);
        EXPECT_EQ(test::waitFor(repository.recognizePersonalTerms(u"x"_s, u"u-1"_s))
                      .value_or(RecognizePersonalTermsResult {}),
                  c.read)
            << c.name;
    }
}

// Walks one job through its statuses: "0" with no job, running on the first read after the start,
// ready on the second, and "0" again once terms are saved. Each read moves the fake on, so an
// extra call to result() would shift the later expectations.
TEST_F(PersonalTermsRepositoryTest, AnExtractionRunsThenItsTermsAreReadyUntilSaved)
{
    // The fallback status "x" keeps a failed read from passing as "0".
    EXPECT_EQ(result().value_or(AsrHotwordFileResult {.status = u"x"_s}).status, u"0"_s);
    const std::optional<AsrHotwordFileExtractOutcome> started = extract();
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->isSuccess());
    const QJsonObject sent
        = gateway.requestsTo(PersonalTermsRepository::kExtractPath.toString()).first().json().object();
    EXPECT_EQ(sent.value(u"fileName"_s), u"术语.docx"_s);
    EXPECT_EQ(sent.value(u"fileUrl"_s), u"https://oss/t.docx"_s);

    const std::optional<AsrHotwordFileResult> running = result();
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->isExtracting());
    // The id given at the start and the one in the result must agree, since cancelling is done by
    // that id.
    EXPECT_EQ(running->taskId, started->taskId);
    const std::optional<AsrHotwordFileResult> ready = result();
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->isReady());
    // The repeated "Nolk" is passed through; the client leaves removing duplicates to its callers.
    EXPECT_EQ(ready->items, (QStringList {u"Nolk"_s, u"声纹识别"_s, u"OKR"_s, u"季度经营分析"_s, u"Nolk"_s}));
    EXPECT_EQ(ready->points, FakePersonalTerms::kPointsUsed);
    EXPECT_EQ(ready->fileName, u"术语.docx"_s);

    // Terms are trimmed and blank ones dropped before sending, so three entries become two.
    const std::optional<QStringList> added
        = test::waitFor(repository.batchAddPersonalTerms({u" Nolk "_s, u"  "_s, u"OKR"_s}, u"u-1"_s))
              .value_or(std::nullopt);
    EXPECT_EQ(added, (QStringList {u"Nolk"_s, u"OKR"_s}));
    EXPECT_EQ(terms->savedTerms(u"u-1"_s), (QStringList {u"Nolk"_s, u"OKR"_s}));
    // Saving also ends the job in the fake, which is why no discard is needed before the status is
    // "0" again.
    EXPECT_EQ(result().value_or(AsrHotwordFileResult {}).status, u"0"_s);
    // Saved already: the answer lists nothing, so the terms sent are the result.
    EXPECT_EQ(test::waitFor(repository.batchAddPersonalTerms({u"OKR"_s}, u"u-1"_s)).value_or(std::nullopt),
              QStringList {u"OKR"_s});
    // A list with nothing but blanks gives no result at all. The fallback is an empty list, so a
    // wait without an answer would not pass for it.
    EXPECT_EQ(test::waitFor(repository.batchAddPersonalTerms({u" "_s}, u"u-1"_s)).value_or(QStringList()),
              std::nullopt);
    // Two saves were sent, the first list and the single "OKR"; the blank list added none.
    EXPECT_EQ(sentTo(PersonalTermsRepository::kSavePath), 2);
}

// Covers the ways a job ends without saving. Cancel answers true or false, while discard answers
// an error text, where no value means success.
TEST_F(PersonalTermsRepositoryTest, ARunningExtractionIsCancelledOrDiscarded)
{
    terms->setNextExtraction(FakeTermExtraction::staysRunning);
    const std::optional<AsrHotwordFileExtractOutcome> started = extract();
    ASSERT_TRUE(started && started->taskId);
    EXPECT_TRUE(result().value_or(AsrHotwordFileResult {}).isExtracting());
    // Another task's id is sent and refused, and the blank id below is turned down locally. The
    // fallback true makes a missing answer fail, and the count of one tells the two cases apart.
    EXPECT_FALSE(test::waitFor(repository.cancelAsrHotwordFile(u"other"_s, u"u-1"_s)).value_or(true));
    EXPECT_FALSE(test::waitFor(repository.cancelAsrHotwordFile(u" "_s, u"u-1"_s)).value_or(true));
    EXPECT_EQ(sentTo(PersonalTermsRepository::kCancelPath), 1);
    EXPECT_TRUE(test::waitFor(repository.cancelAsrHotwordFile(*started->taskId, u"u-1"_s)).value_or(false));
    EXPECT_FALSE(terms->hasJob(u"u-1"_s));

    terms->setNextExtraction(FakeTermExtraction::fails);
    ASSERT_TRUE(extract());
    // A failing job still reads as running once; only the second read shows the failure, which is
    // neither extracting nor ready.
    EXPECT_TRUE(result().value_or(AsrHotwordFileResult {}).isExtracting());
    const std::optional<AsrHotwordFileResult> failed = result();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isExtracting());
    EXPECT_FALSE(failed->isReady());
    // Success is the absence of a message, so the fallback must be some text, here "x".
    EXPECT_EQ(test::waitFor(repository.discardAsrHotwordFile(u"u-1"_s)).value_or(u"x"_s), std::nullopt);
    EXPECT_FALSE(terms->hasJob(u"u-1"_s));
    // A blank user id gives an empty message, distinct from success, and the count below stays at
    // one.
    EXPECT_EQ(test::waitFor(repository.discardAsrHotwordFile(u"  "_s)).value_or(std::nullopt), QString());
    EXPECT_EQ(sentTo(PersonalTermsRepository::kDiscardPath), 1);
    gateway.route("POST", PersonalTermsRepository::kDiscardPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s, u" busy "_s));
    EXPECT_EQ(test::waitFor(repository.discardAsrHotwordFile(u"u-1"_s)).value_or(std::nullopt), u"busy"_s);
}

// The result code for missing points is recognised whatever its case or padding, and sets its own
// flag instead of a message.
TEST_F(PersonalTermsRepositoryTest, AnExtractionRefusedForPointsInAnyCaseOrPadding)
{
    terms->setNextExtraction(FakeTermExtraction::noPoints);
    EXPECT_EQ(extract(), AsrHotwordFileExtractOutcome {.pointsNotEnough = true});
    const QString path = PersonalTermsRepository::kExtractPath.toString();
    // A success is only usable with a task id: a blank id or content that is no object reads as no
    // outcome. A refusal still gives an outcome, even when it has no message to show.
    const struct {
        const char *name;
        FakeResponse answer;
        std::optional<AsrHotwordFileExtractOutcome> read;
    } cases[] = {
        {"lower case with blanks", FakeResponse::envelope(QJsonValue::Null, u" points_not_enough "_s),
         AsrHotwordFileExtractOutcome {.pointsNotEnough = true}},
        {"success without a task id", FakeResponse::envelope(QJsonObject {{u"taskId"_s, u" "_s}}), std::nullopt},
        {"success with content not a map", FakeResponse::envelope(u"t-1"_s), std::nullopt},
        {"another refusal", FakeResponse::envelope(QJsonValue::Null, u"BUSY"_s, u" 稍后再试 "_s),
         AsrHotwordFileExtractOutcome {.failureMessage = u"稍后再试"_s}},
        {"a refusal without a message", FakeResponse::json(QJsonObject {{u"resCode"_s, u"BUSY"_s}}),
         AsrHotwordFileExtractOutcome {}},
        {"a refusal inside an HTTP error",
         FakeResponse::envelope(QJsonValue::Null, u"BAD"_s, u"文件太大"_s).withStatus(413),
         AsrHotwordFileExtractOutcome {.failureMessage = u"文件太大"_s}},
    };
    for (const auto &c : cases) {
        gateway.route("POST", path, c.answer);
        EXPECT_EQ(extract(), c.read) << c.name;
    }
    // Without a file address nothing is sent, so the total below is seven: the first call plus the
    // six rows.
    EXPECT_EQ(test::waitFor(repository.extractAsrHotwordFile(u"a.txt"_s, u" "_s, u"u-1"_s))
                  .value_or(AsrHotwordFileExtractOutcome {}),
              std::nullopt);
    EXPECT_EQ(sentTo(PersonalTermsRepository::kExtractPath), 7);
}

// Reads the fields leniently. Text is trimmed, numbers are accepted where text is expected and the
// other way round, and a blank file name counts as absent. In the items the empty string and null
// are dropped, while 7 becomes "7".
TEST_F(PersonalTermsRepositoryTest, AResultReadsEachFieldByItsRule)
{
    const AsrHotwordFileResult read = AsrHotwordFileResult::fromJson(
        QJsonDocument::fromJson(R"({"status": " 2 ", "items": [" a ", "", null, 7, "b"], "points": "12",
                                    "fileName": " ", "taskId": 42})")
            .object());
    EXPECT_TRUE(read.isReady());
    EXPECT_EQ(read.items, (QStringList {u"a"_s, u"7"_s, u"b"_s}));
    EXPECT_EQ(read.points, 12);
    EXPECT_EQ(read.fileName, std::nullopt);
    EXPECT_EQ(read.taskId, u"42"_s);
    EXPECT_EQ(AsrHotwordFileResult::fromJson(QJsonDocument::fromJson(R"({"points": "twelve"})").object()).points,
              std::nullopt);
    // A fraction is cut, not rounded, so 3.9 gives 3, and an empty status equals a missing one.
    EXPECT_EQ(AsrHotwordFileResult::fromJson(QJsonDocument::fromJson(R"({"points": 3.9, "status": ""})").object()),
              (AsrHotwordFileResult {.points = 3}));
    EXPECT_EQ(PersonalTermsRepository::stringList(termsJson(R"({"v": "a"})")), QStringList());

    // Content that is no object reads as a default result, but a refusal reads as none, so callers
    // can tell an idle backend from a failed read.
    gateway.routeEnvelope("GET", PersonalTermsRepository::kResultPath.toString(), u"done"_s);
    EXPECT_EQ(result(), AsrHotwordFileResult {});
    gateway.routeEnvelope("GET", PersonalTermsRepository::kResultPath.toString(), QJsonObject(), u"FAIL"_s);
    EXPECT_EQ(result(), std::nullopt);
    EXPECT_EQ(test::waitFor(repository.fetchAsrHotwordFileResult(u" "_s)).value_or(AsrHotwordFileResult {}),
              std::nullopt);
    // The last recorded request still carries "u-1": the blank user id above sent nothing, and the
    // padded one was trimmed in the query.
    EXPECT_EQ(
        gateway.requestsTo(PersonalTermsRepository::kResultPath.toString()).last().query.queryItemValue(u"userId"_s),
        u"u-1"_s);
}

} // namespace
} // namespace nolk::test
