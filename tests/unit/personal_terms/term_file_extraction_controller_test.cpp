/*
 * Drives the controller behind the term file tab through upload, extraction and polling against
 * the fake gateway. Its hooks are replaced by fixture members that count calls, record toasts and
 * hold the upload on a latch, so a test can look at the controller in the middle of a step.
 * Polling runs on a fake clock that the tests advance by hand. Reads are told apart by counting
 * requests to the result path, and a further restore is often awaited only to be sure that an
 * earlier read has been applied.
 */
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_types.h"
#include "app/services/personal_terms/term_file_extraction_controller.h"
#include "app/services/push/silent_push_bus.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Phase = TermExtractPhase;

// The list the fake backend extracts, in its order and with "Nolk" twice; the controller is
// expected to hand it on unchanged.
const QStringList kExtracted {u"Nolk"_s, u"声纹识别"_s, u"OKR"_s, u"季度经营分析"_s, u"Nolk"_s};

// An upload that answers its address once the test releases it, reporting
// the progress it was told to.
QCoro::Task<std::optional<QString>> heldUpload(QPointer<SignalLatch> release, std::function<void(double)> onProgress,
                                               QList<double> fractions)
{
    // Progress is reported before the first suspension, so it has already reached the controller
    // when the call that started the upload returns.
    for (const double fraction : fractions)
        onProgress(fraction);
    // A latch that has already fired will not signal again, so awaiting it would hang. A null
    // latch lets the upload finish at once.
    if (release && !release->isFired())
        co_await qCoro(release.data(), &SignalLatch::fired);
    co_return u"https://oss.example/pellax/vaxo/settings/terms/u-1/terms.docx"_s;
}

// The hooks of each controller write into these members, so two controllers made in one test share
// the same counters and toasts.
class TermFileExtractionControllerTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        terms = FakePersonalTerms::install(gateway);
        signInHeaders();
    }
    // The hooks and the signal connection capture the fixture, so a controller must not outlive
    // the test that made it. The padded user id has to be trimmed by the controller for its job to
    // be found under "u-1".
    std::unique_ptr<TermFileExtractionController> makeController()
    {
        TermFileExtractionController::Hooks hooks;
        // The latch and the fractions are read when the upload starts, not when the controller is
        // made; a test may set them until then.
        hooks.upload = [this](QString, QString, QString, std::shared_ptr<ApiHttpCancelToken>,
                              std::function<void(double)> onProgress) {
            ++uploads;
            return heldUpload(release, std::move(onProgress), fractions);
        };
        hooks.ensureAccess = [this]() -> QCoro::Task<bool> { co_return access; };
        hooks.onPointsRequired = [this] { ++topUps; };
        hooks.toast = [this](TermExtractToast kind, QString text) { toasts.append({kind, text}); };
        auto controller = std::make_unique<TermFileExtractionController>(u" u-1 "_s, std::move(hooks));
        QObject::connect(controller.get(), &TermFileExtractionController::autoTabWanted, [this] { ++autoTabs; });
        return controller;
    }
    // Counts every read of the result, whether a poll, a push or restore caused it, so
    // expectations have to add up all three.
    int resultReads() const { return int(gateway.requestsTo(kResultPath).size()); }
    // Advances the runtime clock by one poll and waits for the read it starts to be applied.
    void pollOnce(FakeClock &clock, TermFileExtractionController &controller)
    {
        // Taken before the clock moves, since the poll may send its request during the advance.
        const int before = resultReads();
        clock.advance(TermFileExtractionController::kPollInterval);
        // The poll's request must have arrived before restore sends its own; otherwise the two
        // could swap places and the wait below would prove nothing.
        EXPECT_TRUE(test::waitUntil([&] { return resultReads() > before; }));
        test::waitFor(controller.restore(false)); // queued behind the poll's read on the same connection
    }
    QString lastToast() const { return toasts.isEmpty() ? QString() : toasts.last().second; }

    const QString kResultPath = PersonalTermsRepository::kResultPath.toString();
    std::shared_ptr<FakePersonalTerms> terms;
    // Null means uploads are not held.
    SignalLatch *release = nullptr;
    QList<double> fractions;
    bool access = true;
    int uploads = 0;
    int topUps = 0;
    int autoTabs = 0;
    QList<std::pair<TermExtractToast, QString>> toasts;
};

// Follows one file along the whole path: the upload is held at its last progress, released,
// extraction starts, and the terms arrive through reads of the result.
TEST_F(TermFileExtractionControllerTest, AFileIsUploadedExtractedAndItsTermsArriveByThePoll)
{
    ScopedFakeClock clock;
    SignalLatch latch;
    release = &latch;
    // 0.5 gives 50, and both 0.996 and 1.0 are held at 99, so the last report alone does not show
    // a finished upload.
    fractions = {0.5, 0.996, 1.0};
    const auto controller = makeController();
    // Started without waiting, because the upload stays on the latch; the shared flag turns true
    // when the whole task has ended.
    const std::shared_ptr<bool> started
        = test::startTask(controller->pickedFile(u"Terms.DOCX"_s, u"/tmp/terms.docx"_s, 2048));
    EXPECT_EQ(controller->phase(), Phase::uploading);
    EXPECT_EQ(controller->uploadPercent(), 99); // 100 only once the upload gave its address
    EXPECT_TRUE(controller->isWorking());
    latch.fire();
    ASSERT_TRUE(test::waitUntil([&] { return *started; }));
    EXPECT_EQ(controller->phase(), Phase::analyzing);
    // Now 100, since the address has come back and the extraction was accepted.
    EXPECT_EQ(controller->uploadPercent(), 100);
    EXPECT_EQ(controller->taskId(), u"term-task-1"_s);
    EXPECT_TRUE(controller->isPolling());
    const QJsonObject sent
        = gateway.requestsTo(PersonalTermsRepository::kExtractPath.toString()).first().json().object();
    // The name is sent as picked. Lower case is used only for the extension check, which is why
    // "Terms.DOCX" is accepted at all.
    EXPECT_EQ(sent.value(u"fileName"_s), u"Terms.DOCX"_s);

    pollOnce(clock.clock(), *controller); // the first read: still running, then ready
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == Phase::ready; }));
    EXPECT_EQ(controller->results(), kExtracted);
    EXPECT_EQ(controller->costPoints(), FakePersonalTerms::kPointsUsed);
    // A finished job can no longer be stopped, so its id is dropped and polling ends together with
    // the change to ready.
    EXPECT_EQ(controller->taskId(), std::nullopt);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_GE(autoTabs, 1);
    EXPECT_TRUE(toasts.isEmpty());
}

// The checks run before the upload, and the points check comes after it, from the extraction's
// answer. The upload counter separates the two.
TEST_F(TermFileExtractionControllerTest, AFileIsRefusedByTypeSizeOrTheAccessGateBeforeAnyUpload)
{
    const auto controller = makeController();
    const S &texts = S::current();
    EXPECT_TRUE(test::waitFor(controller->pickedFile(u"a.xlsx"_s, u"/tmp/a.xlsx"_s, 10)));
    EXPECT_EQ(lastToast(), texts.settingsTranscriptionFileUnsupported());
    EXPECT_TRUE(test::waitFor(controller->pickedFile(u"a.pdf"_s, u"/tmp/a.pdf"_s, 10485760)));
    // The size refusal shows its own toast, making two. 10485760 bytes is exactly the first size
    // too large.
    EXPECT_EQ(toasts.size(), 2);
    access = false;
    // One byte under the limit, so type and size pass and only the access gate can stop this file.
    EXPECT_TRUE(test::waitFor(controller->pickedFile(u"a.pdf"_s, u"/tmp/a.pdf"_s, 10485759)));
    EXPECT_EQ(uploads, 0);
    EXPECT_EQ(controller->phase(), Phase::idle);

    access = true;
    terms->setNextExtraction(FakeTermExtraction::noPoints);
    EXPECT_TRUE(test::waitFor(controller->pickedFile(u"a.md"_s, u"/tmp/a.md"_s, 10)));
    // The file was uploaded before the backend refused for lack of points. The controller then
    // goes back to idle, shows the toast and asks for a top-up once.
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(lastToast(), texts.settingsTranscriptionPointsRequired());
    EXPECT_EQ(topUps, 1);
}

// Stopping takes effect at once for the user, although the upload itself runs on. Its late address
// must be ignored, or an extraction nobody wants would begin.
TEST_F(TermFileExtractionControllerTest, AStoppedUploadStartsNoExtraction)
{
    SignalLatch latch;
    release = &latch;
    const auto controller = makeController();
    const std::shared_ptr<bool> started
        = test::startTask(controller->start(u"t.txt"_s, u"/tmp/t.txt"_s, u"text/plain"_s));
    controller->stopUpload();
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(lastToast(), S::current().settingsTranscriptionUploadCancelled());
    latch.fire(); // the upload ends anyway
    // Waits for the whole task to end; checking for the missing extraction request any earlier
    // would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return *started; }));
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_TRUE(gateway.requestsTo(PersonalTermsRepository::kExtractPath.toString()).isEmpty());
}

// The job belongs to the backend, not to the controller: destroying one leaves it running, and the
// next one picks it up through restore.
TEST_F(TermFileExtractionControllerTest, AReopenedDialogFindsTheRunningJobAndDropsLateAnswers)
{
    ScopedFakeClock clock;
    terms->setNextExtraction(FakeTermExtraction::staysRunning);
    {
        const auto closed = makeController();
        ASSERT_TRUE(test::waitFor(closed->start(u"t.txt"_s, u"/tmp/t.txt"_s, u"text/plain"_s)));
        EXPECT_EQ(closed->phase(), Phase::analyzing);
    } // closed while the job runs on
    // The destroyed controller must take its poll timer with it.
    EXPECT_EQ(clock->activeTimerCount(), 0);

    const auto reopened = makeController();
    ASSERT_TRUE(test::waitFor(reopened->restore(false)));
    EXPECT_EQ(reopened->phase(), Phase::analyzing);
    // The name and the task id come from the backend's result, since this controller never saw the
    // file.
    EXPECT_EQ(reopened->fileName(), u"t.txt"_s);
    EXPECT_EQ(reopened->taskId(), u"term-task-1"_s);
    // The counter is shared with the closed controller, so exactly one request for the tab was
    // made in all, by the restore that found a running job.
    EXPECT_EQ(autoTabs, 1);
    EXPECT_TRUE(reopened->isPolling());

    // A read that answers after the draft was cleared changes nothing.
    gateway.route("GET", kResultPath,
                  FakeResponse::envelope(QJsonObject {{u"status"_s, u"2"_s}, {u"items"_s, QJsonArray {u"late"_s}}})
                      .withDelay(100ms));
    // The delay keeps this read in flight while the draft is cleared. Its answer says ready with
    // one item, so applying it would show in both the phase and the results.
    const std::shared_ptr<bool> late = test::startTask(reopened->restore(true));
    reopened->clearDraft();
    ASSERT_TRUE(test::waitUntil([&] { return *late; }));
    EXPECT_EQ(reopened->phase(), Phase::idle);
    EXPECT_TRUE(reopened->results().isEmpty());
}

// Ticks that come while a read is under way are skipped, not queued, so a slow backend does not
// collect a pile of requests.
TEST_F(TermFileExtractionControllerTest, APollTickWaitsForTheReadInFlight)
{
    ScopedFakeClock clock;
    terms->setNextExtraction(FakeTermExtraction::staysRunning);
    const auto controller = makeController();
    ASSERT_TRUE(test::waitFor(controller->start(u"t.txt"_s, u"/tmp/t.txt"_s, u"text/plain"_s)));
    // Replaces the fake's result with a slow answer that stays on running, so the phase gives no
    // reason to stop polling.
    gateway.route(
        "GET", kResultPath,
        FakeResponse::envelope(QJsonObject {{u"status"_s, u"1"_s}, {u"taskId"_s, u"term-task-1"_s}}).withDelay(300ms));
    clock->advance(TermFileExtractionController::kPollInterval);
    ASSERT_TRUE(test::waitUntil([&] { return resultReads() == 1; }));
    clock->advance(TermFileExtractionController::kPollInterval); // the first read has not answered
    clock->advance(TermFileExtractionController::kPollInterval);
    // Three ticks have passed and one read was sent.
    EXPECT_EQ(resultReads(), 1);
    test::waitFor(controller->restore(false)); // behind the slow read: it has been applied once this ends
    clock->advance(TermFileExtractionController::kPollInterval);
    // One read from the first tick, one from restore and one from this tick make three, which
    // shows that polling resumes after the skipped ticks.
    EXPECT_TRUE(test::waitUntil([&] { return resultReads() == 3; }));
    EXPECT_EQ(controller->phase(), Phase::analyzing);
}

// A push makes the controller read the result again, and the backend still reports the original
// list. With the list already ready, that answer must not overwrite what the user has changed.
TEST_F(TermFileExtractionControllerTest, APushWhileTheListIsReadyKeepsTheUsersEdits)
{
    const auto controller = makeController();
    ASSERT_TRUE(test::waitFor(controller->start(u"t.txt"_s, u"/tmp/t.txt"_s, u"text/plain"_s)));
    ASSERT_TRUE(test::waitFor(controller->restore(false))); // running
    ASSERT_TRUE(test::waitFor(controller->restore(false))); // ready
    ASSERT_EQ(controller->phase(), Phase::ready);
    // Differs from the backend's five terms in length and text, so an overwrite cannot go
    // unnoticed.
    controller->setResults({u"Nolk"_s, u"OKR (edited)"_s});

    const int before = resultReads();
    SilentPushBus::instance().publish(SilentPushEvent {.kind = u"settings"_s, .action = u"hotword_automaticExtract"_s});
    ASSERT_TRUE(test::waitUntil([&] { return resultReads() == before + 1; }));
    ASSERT_TRUE(test::waitFor(controller->restore(true))); // behind the push's read
    EXPECT_EQ(controller->phase(), Phase::ready);
    EXPECT_EQ(controller->results(), (QStringList {u"Nolk"_s, u"OKR (edited)"_s}));

    // Other pushes are not for this tab.
    SilentPushBus::instance().publish(SilentPushEvent {.kind = u"cloud"_s, .action = u"file_upsert"_s});
    // The two reads are the push's and the restore's; the unrelated push added none.
    EXPECT_EQ(resultReads(), before + 2);
}

TEST_F(TermFileExtractionControllerTest, AStoppedOrFailedExtractionReturnsToTheStart)
{
    ScopedFakeClock clock;
    terms->setNextExtraction(FakeTermExtraction::staysRunning);
    const auto controller = makeController();
    ASSERT_TRUE(test::waitFor(controller->start(u"t.txt"_s, u"/tmp/t.txt"_s, u"text/plain"_s)));
    // Waits for the cancel request to finish, so the job is gone from the fake when it is checked
    // below.
    ASSERT_TRUE(test::waitFor(controller->stopExtraction()));
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(lastToast(), S::current().settingsTranscriptionStoppedNoCost());
    EXPECT_FALSE(terms->hasJob(u"u-1"_s));

    terms->setNextExtraction(FakeTermExtraction::fails);
    ASSERT_TRUE(test::waitFor(controller->start(u"t.txt"_s, u"/tmp/t.txt"_s, u"text/plain"_s)));
    ASSERT_TRUE(test::waitFor(controller->restore(false))); // still running
    EXPECT_EQ(controller->phase(), Phase::analyzing);
    // The first read after the start still says running, so the failure shows only on this second
    // one. It brings the toast, returns to idle and ends polling.
    ASSERT_TRUE(test::waitFor(controller->restore(true))); // as a poll or a push reads it: failed
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(lastToast(), S::current().settingsTranscriptionFileFailed());
    EXPECT_FALSE(controller->isPolling());
}

} // namespace
} // namespace nolk::test
