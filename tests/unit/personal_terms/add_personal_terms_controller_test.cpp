/*
 * Drives AddPersonalTermsController, which collects terms from typed text or from a file and saves
 * them, against a fake terms service. Analysing text or extracting a file fills a result list,
 * edits and removals change it, and finish() sends it. That list also locks the tabs and decides
 * what closing does. SetUp stands in for the upload, the access check and the toasts through
 * hooks, and tests replace a gateway route midway to make one step fail or succeed.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/personal_terms/add_personal_terms_controller.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class AddPersonalTermsControllerTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The gateway must exist before the fake terms are installed on it, and the hooks must be
        // filled before the controller takes them over by move.
        NetworkTestFixture::SetUp();
        terms = FakePersonalTerms::install(gateway);
        signInHeaders();
        TermFileExtractionController::Hooks hooks;
        // Answers at once with a fixed address and ignores its arguments, so the path a test gives
        // is not read here.
        hooks.upload = [](QString, QString, QString, std::shared_ptr<ApiHttpCancelToken>,
                          std::function<void(double)>) -> QCoro::Task<std::optional<QString>> {
            co_return u"https://oss.example/t.docx"_s;
        };
        hooks.ensureAccess = []() -> QCoro::Task<bool> { co_return true; };
        // Keeps the text and drops the kind, so the tests tell toasts apart by their text.
        hooks.toast = [this](TermExtractToast, QString text) { toasts.append(text); };
        dialog = std::make_unique<AddPersonalTermsController>(u"u-1"_s, std::move(hooks));
    }
    void analyse(const QString &text)
    {
        dialog->setManualText(text);
        // An ASSERT in a helper leaves the helper, not the test that called it. It checks that the
        // analysis finished, not that it found terms; a failed one shows in the toasts.
        ASSERT_TRUE(test::waitFor(dialog->analyzeManual()));
    }
    // The file tab with the demo extraction's terms.
    void extracted()
    {
        // The demo extraction is checked as ready only after the second restore. No switchTab is
        // called here, so starting the file is what brings up the file tab.
        ASSERT_TRUE(test::waitFor(dialog->file().start(u"t.docx"_s, u"/tmp/t.docx"_s, u"text/plain"_s)));
        ASSERT_TRUE(test::waitFor(dialog->file().restore(false)));
        ASSERT_TRUE(test::waitFor(dialog->file().restore(false)));
        ASSERT_EQ(dialog->tab(), AddTermsTab::file);
        ASSERT_EQ(dialog->file().phase(), TermExtractPhase::ready);
    }

    std::shared_ptr<FakePersonalTerms> terms;
    std::unique_ptr<AddPersonalTermsController> dialog;
    QStringList toasts;
};

TEST(AddPersonalTermsDialogHeightTest, TheHeightFollowsTheResultsWithinItsBounds)
{
    // With no results the height is a fixed 480, not the lower bound of 320.
    EXPECT_EQ(AddPersonalTermsController::dialogHeight(0, 24, 12, 16), 480);
    EXPECT_EQ(AddPersonalTermsController::dialogHeight(1, 0, 0, 0), 320); // 248 + 49, raised
    // 104 + 248 + 98 is 450, which lies between the bounds 320 and 560 and is used as it is. Here
    // 52 is 24 + 12 + 16 and 98 is 2 * 49.
    EXPECT_EQ(AddPersonalTermsController::dialogHeight(2, 24, 12, 16), 2 * 52 + 248 + 98);
    // Ten results need more than the upper bound, so the height stops at 560.
    EXPECT_EQ(AddPersonalTermsController::dialogHeight(10, 24, 12, 16), 560);
}

TEST_F(AddPersonalTermsControllerTest, ManualTermsAreAnalysedEditedPrunedAndSaved)
{
    EXPECT_EQ(dialog->closeAction(), AddTermsClose::now);
    // The full-width comma and the line breaks both separate terms, the blank line adds none, and
    // the outer spaces go.
    analyse(u"  Nolk，OKR\r\n\n季度经营分析  "_s);
    EXPECT_EQ(dialog->manualResults(), (QStringList {u"Nolk"_s, u"OKR"_s, u"季度经营分析"_s}));
    // The summary is the typed text on one line: the comma stays and the line breaks become one
    // space.
    EXPECT_EQ(dialog->manualSummary(), u"Nolk，OKR 季度经营分析"_s);
    EXPECT_TRUE(dialog->showFinishAction());
    EXPECT_TRUE(dialog->isTabSwitchLocked());
    // The switch is refused without an error while there are results, so the tab has to be read
    // back.
    dialog->switchTab(AddTermsTab::file);
    EXPECT_EQ(dialog->tab(), AddTermsTab::manual);
    EXPECT_EQ(dialog->closeAction(), AddTermsClose::confirmDiscard);

    // A copy of another row is refused; the row unchanged is not compared with itself.
    EXPECT_EQ(dialog->checkEdit(1, u" Nolk "_s).issue, PersonalTermIssue::duplicate);
    EXPECT_EQ(dialog->checkEdit(1, u"OKR"_s).issue, std::nullopt);
    // The cleaned term from checkEdit is what gets stored: the outer spaces are cut and the three
    // inner ones become one.
    dialog->replaceResult(1, dialog->checkEdit(1, u"  OKR   2027 "_s).term);
    EXPECT_EQ(dialog->manualResults().at(1), u"OKR 2027"_s);

    ASSERT_TRUE(test::waitFor(dialog->removeResult(2)));
    // The outer optional tells whether the wait finished, the inner one holds the count finish()
    // gives.
    const std::optional<std::optional<int>> added = test::waitFor(dialog->finish());
    ASSERT_TRUE(added);
    // Three terms were found and the last was removed, so two are saved.
    EXPECT_EQ(*added, 2);
    EXPECT_EQ(terms->savedTerms(u"u-1"_s), (QStringList {u"Nolk"_s, u"OKR 2027"_s}));
}

TEST_F(AddPersonalTermsControllerTest, NothingNewKeepsTheTextAndTheLastRowBringsItBack)
{
    // An empty list is a successful analysis that found nothing new, so it has its own toast,
    // apart from the failure at the end of this test.
    gateway.routeEnvelope("POST", PersonalTermsRepository::kRecognizePath.toString(), QJsonArray());
    analyse(u"Nolk"_s);
    EXPECT_EQ(toasts.last(), S::current().settingsTranscriptionNothingNew());
    EXPECT_EQ(dialog->manualText(), u"Nolk"_s);
    EXPECT_FALSE(dialog->hasManualResults());

    gateway.routeEnvelope("POST", PersonalTermsRepository::kRecognizePath.toString(), QJsonArray {u"Nolk"_s});
    analyse(u"Nolk"_s);
    ASSERT_TRUE(dialog->manualSummary());
    // Removing the only row ends the result view: the summary goes, the typed text is there again
    // and the tabs unlock.
    ASSERT_TRUE(test::waitFor(dialog->removeResult(0)));
    EXPECT_EQ(dialog->manualSummary(), std::nullopt);
    EXPECT_EQ(dialog->manualText(), u"Nolk"_s);
    EXPECT_FALSE(dialog->isTabSwitchLocked());
    // Typed but not analysed: asked on the manual tab, closed at once on the file tab.
    EXPECT_EQ(dialog->closeAction(), AddTermsClose::confirmDiscard);
    dialog->switchTab(AddTermsTab::file);
    EXPECT_EQ(dialog->closeAction(), AddTermsClose::now);

    gateway.routeEnvelope("POST", PersonalTermsRepository::kRecognizePath.toString(), QJsonValue::Null, u"FAIL"_s,
                          QString());
    // The test left the manual tab above to check closing, so it goes back before analysing again.
    dialog->switchTab(AddTermsTab::manual);
    analyse(u"x"_s);
    EXPECT_EQ(toasts.last(), S::current().settingsTranscriptionRequestFailed());
}

TEST_F(AddPersonalTermsControllerTest, TheOnlyFileRowStaysWhenItsDiscardFails)
{
    extracted();
    EXPECT_EQ(dialog->closeAction(), AddTermsClose::confirmDiscard);
    // Cuts the demo terms down to one, so that the removal below takes the last row.
    dialog->file().setResults({u"Nolk"_s});
    gateway.route("POST", PersonalTermsRepository::kDiscardPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s, QString()));
    // The last file row needs a discard on the server first. The wait finishes either way, so the
    // refusal is seen in the row that stays and in the toast.
    ASSERT_TRUE(test::waitFor(dialog->removeResult(0)));
    EXPECT_EQ(dialog->currentResults(), QStringList {u"Nolk"_s});
    EXPECT_EQ(toasts.last(), S::current().settingsTranscriptionLanguageSaveFailed());
    // With value_or(true) a wait that times out fails the check instead of passing as a refused
    // discard.
    EXPECT_FALSE(test::waitFor(dialog->discardAndClose()).value_or(true));

    gateway.routeEnvelope("POST", PersonalTermsRepository::kDiscardPath.toString(), QJsonValue::Null);
    ASSERT_TRUE(test::waitFor(dialog->removeResult(0)));
    // Once the server accepts the discard, the file side returns to idle and the lock on the tabs
    // is lifted.
    EXPECT_EQ(dialog->file().phase(), TermExtractPhase::idle);
    EXPECT_EQ(toasts.last(), S::current().settingsTranscriptionFileEmpty());
    EXPECT_FALSE(dialog->isTabSwitchLocked());
}

TEST_F(AddPersonalTermsControllerTest, DoneCountsTheAnswerElseWhatWasSentAndAFailureKeepsTheList)
{
    extracted();
    const QString save = PersonalTermsRepository::kSavePath.toString();
    gateway.routeEnvelope("POST", save, QJsonValue::Null, u"FAIL"_s);
    // value_or(0) turns a timeout into a count of 0, which differs from nullopt, so only a
    // finish() that really ended without a count passes.
    EXPECT_EQ(test::waitFor(dialog->finish()).value_or(0), std::nullopt);
    EXPECT_EQ(toasts.last(), S::current().settingsTranscriptionSaveFailedRetained());
    EXPECT_EQ(dialog->currentResults().size(), 5);
    // The server's answer lists three terms, so the count is 3 although five were sent. With the
    // empty list below, the count falls back to the five sent.
    gateway.routeEnvelope("POST", save, QJsonArray {u"a"_s, u"b"_s, u"c"_s});
    EXPECT_EQ(test::waitFor(dialog->finish()).value_or(0), 3);
    gateway.routeEnvelope("POST", save, QJsonArray());
    EXPECT_EQ(test::waitFor(dialog->finish()).value_or(0), 5);

    // While a save runs the dialog is busy and cannot close.
    const std::shared_ptr<std::optional<std::optional<int>>> saving = test::startTask(dialog->finish());
    // The task was started without being waited for, so the save is still under way at these three
    // checks.
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_EQ(dialog->closeAction(), AddTermsClose::blocked);
    // Waits for the save to end before the test does, since the task still works on the dialog.
    ASSERT_TRUE(test::waitUntil([&] { return saving->has_value(); }));
    EXPECT_FALSE(dialog->isSaving());
}

TEST_F(AddPersonalTermsControllerTest, ClosingDuringTheExtractionLeavesItRunning)
{
    // Set before start(), because it applies to the next extraction.
    terms->setNextExtraction(FakeTermExtraction::staysRunning);
    ASSERT_TRUE(test::waitFor(dialog->file().start(u"t.docx"_s, u"/tmp/t.docx"_s, u"text/plain"_s)));
    // Nothing is lost by closing here, so it is neither blocked nor asked about, unlike a finished
    // extraction with unsaved terms. The tabs are locked although there are no results yet.
    EXPECT_EQ(dialog->closeAction(), AddTermsClose::inBackground);
    EXPECT_TRUE(dialog->isTabSwitchLocked());
}

} // namespace
} // namespace nolk::test
