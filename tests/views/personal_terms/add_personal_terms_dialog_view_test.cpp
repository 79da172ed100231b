/*
 * Tests the dialog that adds personal terms, from typed text or an uploaded file, and the access
 * check made before an extraction. The first fixture shows the dialog in a real window over a fake
 * gateway and drives it with clicks and keys, while hooks answer for the upload and the access. A
 * coroutine writes the dialog's result into a shared struct; the cases wait for that, for widgets
 * found by object name, or for toasts. Cases that poll install a fake clock before opening the
 * dialog and advance it themselves. The second fixture calls the access check directly under
 * different plans and balances.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/personal_terms/add_personal_terms_dialog.h"
#include "app/pages/personal_terms/personal_terms_file_hooks.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/personal_terms/add_personal_terms_controller.h"
#include "app/services/personal_terms/personal_terms_repository.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_app_state.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/views/purchase_screens_test_support.h"

#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Gives an empty string when Qt has no accessible interface for the widget, so a comparison with
// an expected label fails instead of crashing.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// NoRole stands for a widget without an accessible interface and matches none of the roles the
// cases expect.
QAccessible::Role accessibleRole(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->role() : QAccessible::NoRole;
}

// The dialog over a themed, shown window, signed in on the fake gateway; the
// upload is held until the test releases it and the access gate answers `access`.
class AddPersonalTermsDialogViewTest : public NetworkTestFixture {
protected:
    // The base runs first because the fake terms service is installed on its gateway. A fatal
    // failure in here makes gtest skip the case body, so the cases can count on an exposed window
    // and a valid temporary folder.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        terms = FakePersonalTerms::install(gateway);
        signInHeaders();
        // Catalog and theme cache are reached through static calls and can hold what an earlier
        // case left, so both are reset before the theme is read for the new window.
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        new QVBoxLayout(window.get());
        window->resize(1000, 800);
        window->show();
        // show() only asks for a window; simulated clicks and focus changes need one that is
        // really on screen.
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        // The window owns the latch, so resetting the window deletes it and turns the QPointers to
        // it null. The upload hook reaches it through the shared struct, not through the fixture.
        release = new SignalLatch(window.get());
        shared->release = release;
        ASSERT_TRUE(folder.isValid());
    }
    // Dialogs and toasts go first and the event loop gets a chance to finish their coroutines; the
    // window follows, and the base with its gateway goes last.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        DesktopFilePicker::setDialogForTesting({});
        settle();
        // Outside a running event loop processEvents() can leave deferred deletions pending, so
        // widgets handed to deleteLater() are removed explicitly while their window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
        NolkTheme::clearCacheForTesting();
        NetworkTestFixture::TearDown();
    }

    // What the dialog's coroutines write; they may end after the test case, so they share it.
    struct Shared {
        QPointer<SignalLatch> release;
        bool access = true;
        // Counts uploads when they start, so one that is stopped or never released is counted too.
        int uploads = 0;
        // The number of terms added. It is empty before the dialog ends and also after a discard,
        // so a case must look at `ended` to tell the two apart.
        std::optional<int> outcome;
        bool ended = false;
    };

    // Builds the two answers the controller would otherwise get from outside. Both lambdas hold
    // the shared pointer by value, so they work without the fixture even if they finish after it.
    TermFileExtractionController::Hooks hooks()
    {
        TermFileExtractionController::Hooks hooks;
        hooks.upload
            = [shared = shared](QString, QString, QString, std::shared_ptr<ApiHttpCancelToken>,
                                std::function<void(double)> onProgress) -> QCoro::Task<std::optional<QString>> {
            // Reports a fixed 0.42 before waiting, so a held upload stays at 42 percent for as
            // long as a case wants to look at it.
            ++shared->uploads;
            onProgress(0.42);
            // Captures live in the lambda object and not in the coroutine's frame, so the latch is
            // copied into a local before the wait and nothing captured is read after it.
            const QPointer<SignalLatch> latch = shared->release;
            // Waiting for a signal that was already emitted would not end, so a latch fired
            // beforehand lets the upload run straight through. A null latch means the window is
            // gone.
            if (latch && !latch->isFired())
                co_await qCoro(latch.data(), &SignalLatch::fired);
            co_return u"https://oss.example/pellax/vaxo/settings/terms/u-1/terms.docx"_s;
        };
        hooks.ensureAccess = [shared = shared]() -> QCoro::Task<bool> { co_return shared->access; };
        return hooks;
    }
    // Can be called again after the dialog has ended, which is how a case reopens it: `ended` is
    // cleared first, or a later wait for it would succeed at once on the old value.
    void open()
    {
        shared->ended = false;
        spawn(u"AddPersonalTermsDialogViewTest", u"open"_s, run(window.get(), hooks(), shared));
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        settle();
    }
    // Static, with its arguments taken by value, so the coroutine's frame keeps the shared struct
    // alive and needs no fixture object.
    static QCoro::Task<> run(QWidget *context, TermFileExtractionController::Hooks hooks,
                             std::shared_ptr<Shared> shared)
    {
        QCoro::Task<std::optional<int>> shown = showAddPersonalTermsDialog(context, u"u-1"_s, std::move(hooks));
        // The outcome is stored before `ended` is set; a case that has seen `ended` can therefore
        // read the outcome.
        shared->outcome = co_await std::move(shown);
        shared->ended = true;
    }
    AddPersonalTermsDialog *dialog() const { return window->findChild<AddPersonalTermsDialog *>(); }
    // Needs an open dialog, since the pointer from dialog() is used without a check.
    AddPersonalTermsController *controller() const { return dialog()->controller(); }
    // Skips hidden widgets, as a replaced panel and its successor can hold the same object name
    // for a while. Null means that no visible widget has the name.
    template<typename T = QWidget>
    T *keyed(const QString &key) const
    {
        for (T *widget : window->findChildren<T *>(key))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    // Like keyed(), but runs events until the widget shows up. A timeout fails nothing by itself
    // and returns null, so callers check the pointer or pass it to click(), which does.
    template<typename T = QWidget>
    T *waitKeyed(const QString &key)
    {
        T *found = nullptr;
        waitUntil([&] {
            QCoreApplication::processEvents();
            found = keyed<T>(key);
            return found != nullptr;
        });
        return found;
    }
    void settle()
    {
        // Handling one event can post another, such as a layout request after a state change, so a
        // single round would often stop too early.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // The ASSERTs leave only this helper. The case goes on after a failed click and shows the
    // failure again at its next check.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        // The events run while waiting can delete the widget; the QPointer then turns null and the
        // wait fails rather than touching freed memory.
        const QPointer<QWidget> target(widget);
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return target && target->isVisible() && !target->rect().isEmpty();
        }));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
    }
    // The confirmation or editor on top of the dialog.
    QWidget *topRoute()
    {
        // The dialog under test is itself a route, so something on top of it exists from two
        // routes on. With fewer the result is null.
        waitUntil([] { return NolkDialogRoute::openRoutes().size() >= 2; });
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.size() >= 2 ? routes.constLast()->content() : nullptr;
    }
    // Presses the top confirmation's button with this label.
    void answerTop(const QString &label)
    {
        QWidget *top = topRoute();
        ASSERT_NE(top, nullptr);
        // Buttons are matched by the name a screen reader gets, which also checks that they have
        // one. The helper returns once exactly one route is open.
        for (NolkButton *button : top->findChildren<NolkButton *>())
            if (accessibleName(button) == label) {
                click(button);
                ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().size() == 1; }));
                return;
            }
        FAIL() << "no button " << label.toStdString();
    }
    bool toastSays(const QString &text) const
    {
        // A partial match is enough, since a toast's accessible name may hold more than the
        // message.
        for (NolkToast *toast : nolkToastsOnScreen())
            if (accessibleName(toast).contains(text))
                return true;
        return false;
    }
    // One poll tick and the read it starts.
    void pollOnce(FakeClock &clock)
    {
        const QString path = PersonalTermsRepository::kResultPath.toString();
        // The count is taken before the clock moves; taken afterwards, it could already include
        // the request that the wait below looks for.
        const auto before = gateway.requestsTo(path).size();
        clock.advance(TermFileExtractionController::kPollInterval);
        EXPECT_TRUE(waitUntil([&] { return gateway.requestsTo(path).size() > before; }));
        settle();
    }
    // Sends real key presses to the inner editor and clears nothing first, so the text adds to
    // what the area already holds.
    void typeManual(const QString &text)
    {
        auto *area = waitKeyed<NolkTextArea>(u"add-terms-manual-text"_s);
        ASSERT_NE(area, nullptr);
        area->edit()->setFocus();
        QTest::keyClicks(area->edit(), text);
        settle();
    }
    // Writes a file of `size` letters and makes the picker answer with it. This must come before
    // the click on the upload area, and a later call replaces the earlier answer.
    QString pickableFile(const QString &name, qint64 size)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'a'));
        file.close();
        DesktopFilePicker::setDialogForTesting(
            [path, name](DesktopPickFilesRequest) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
                co_return DesktopFilePickerResult {{DesktopPickedFile {name, path}}};
            });
        return path;
    }

    std::shared_ptr<FakePersonalTerms> terms;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // Does not own the latch; the window does.
    QPointer<SignalLatch> release;
    QTemporaryDir folder;
    // These three are views into the shared struct. Members are initialised in the order of
    // declaration, so they must stay below `shared`, and `shared` must not be pointed at another
    // struct.
    const std::optional<int> &outcome = shared->outcome;
    const bool &ended = shared->ended;
    const int &uploads = shared->uploads;
};

TEST_F(AddPersonalTermsDialogViewTest, ManualTermsAreAnalysedEditedRemovedAndAdded)
{
    open();
    const S s = S::current();
    auto *manualTab = waitKeyed<NolkSegment>(u"add-terms-tab-manual"_s);
    auto *fileTab = keyed<NolkSegment>(u"add-terms-tab-file"_s);
    ASSERT_NE(manualTab, nullptr);
    ASSERT_NE(fileTab, nullptr);
    EXPECT_EQ(accessibleRole(fileTab), QAccessible::PageTab);
    EXPECT_EQ(accessibleName(fileTab), s.settingsTranscriptionAutoExtract());
    EXPECT_TRUE(fileTab->focusPolicy() & Qt::TabFocus);
    // The height before there are results.
    EXPECT_EQ(dialog()->panel()->height(), 480);

    typeManual(u"Nolk, OKR, Roadmap"_s);
    click(keyed(u"add-terms-start-analysis"_s));
    // Rows count from zero, so three comma-separated terms are complete once row 2 is there.
    ASSERT_NE(waitKeyed(u"add-terms-row-2"_s), nullptr);
    EXPECT_EQ(keyed<NolkText>(u"add-terms-results-header"_s)->text(), u"Nolk, OKR, Roadmap"_s);
    // Results lock the tabs (the panel was built anew); each row's buttons are named after their term.
    EXPECT_FALSE(keyed<NolkSegment>(u"add-terms-tab-file"_s)->usable());
    // A click on the locked tab has to be ignored, which the unchanged tab below proves.
    click(keyed<NolkSegment>(u"add-terms-tab-file"_s));
    EXPECT_EQ(controller()->tab(), AddTermsTab::manual);
    auto *edit = keyed<NolkIconButton>(u"add-terms-edit-1"_s);
    auto *remove = keyed<NolkIconButton>(u"add-terms-remove-2"_s);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(accessibleName(edit), s.settingsTranscriptionEditTerm() + u" OKR"_s);
    EXPECT_EQ(accessibleRole(remove), QAccessible::Button);
    EXPECT_TRUE(remove->focusPolicy() & Qt::TabFocus);

    // The editor refuses a copy of another row and takes a new spelling.
    click(edit);
    QWidget *editor = topRoute();
    ASSERT_NE(editor, nullptr);
    auto *field = editor->findChild<NolkTextField *>(u"personal-term-editor-field"_s);
    ASSERT_NE(field, nullptr);
    field->setText(u"Nolk"_s);
    click(editor->findChild<NolkButton *>(u"personal-term-save"_s));
    // Two open routes mean the editor refused to save and stayed above the dialog.
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 2);
    EXPECT_EQ(field->params().errorText, PersonalTermRules::message(PersonalTermIssue::duplicate));
    // Blanks at both ends are dropped and runs inside become one, so "  OKR   2027 " is kept as
    // "OKR 2027".
    field->setText(u"  OKR   2027 "_s);
    click(editor->findChild<NolkButton *>(u"personal-term-save"_s));
    ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().size() == 1; }));
    // value(1) gives an empty string for a missing row, so the poll can run while the list
    // changes.
    ASSERT_TRUE(waitUntil([&] { return controller()->manualResults().value(1) == u"OKR 2027"_s; }));

    // Looked up again instead of using `remove`, because the edit may have rebuilt the rows.
    click(waitKeyed(u"add-terms-remove-2"_s));
    ASSERT_TRUE(waitUntil([&] { return controller()->manualResults().size() == 2; }));
    click(waitKeyed(u"add-terms-finish"_s));
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    // Two of the three terms are left after the removal, and the outcome matches the list saved at
    // the gateway.
    EXPECT_EQ(outcome, 2);
    EXPECT_EQ(terms->savedTerms(u"u-1"_s), (QStringList {u"Nolk"_s, u"OKR 2027"_s}));
}

TEST_F(AddPersonalTermsDialogViewTest, ClosingAsksBeforeTypedTextOrResultsAreLost)
{
    open();
    const S s = S::current();
    typeManual(u"Nolk"_s);
    click(dialog()->panel()->closeButton());
    // Choosing to continue closes only the question: the dialog stays and the typed text with it.
    answerTop(s.settingsTranscriptionDiscardContinue());
    EXPECT_FALSE(ended);
    EXPECT_EQ(controller()->manualText(), u"Nolk"_s);

    // Removing the last row shows the text typed before the analysis again.
    click(keyed(u"add-terms-start-analysis"_s));
    click(waitKeyed(u"add-terms-remove-0"_s));
    auto *area = waitKeyed<NolkTextArea>(u"add-terms-manual-text"_s);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->text(), u"Nolk"_s);

    click(dialog()->panel()->closeButton());
    answerTop(s.settingsTranscriptionDiscardConfirm());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    // The outcome was empty from the start, so this says something only because `ended` was
    // awaited first.
    EXPECT_EQ(outcome, std::nullopt);
}

TEST_F(AddPersonalTermsDialogViewTest, AFileUploadsShowsItsProgressAndCanBeStopped)
{
    // Created before the dialog opens, so that timers started by the controller run on the fake
    // clock.
    ScopedFakeClock clock;
    open();
    const S s = S::current();
    pickableFile(u"terms.docx"_s, 2048);
    click(waitKeyed(u"add-terms-tab-file"_s));
    auto *upload = waitKeyed<NolkPressable>(u"add-terms-upload"_s);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(accessibleName(upload), s.settingsTranscriptionFileUpload());
    EXPECT_EQ(accessibleRole(upload), QAccessible::Button);
    EXPECT_NE(keyed(u"add-terms-file-note-3"_s), nullptr);

    click(upload);
    auto *progress = waitKeyed<NolkText>(u"add-terms-upload-progress"_s);
    ASSERT_NE(progress, nullptr);
    // The 0.42 reported by the hook is shown as 42 percent, and the unfired latch keeps it there.
    EXPECT_EQ(progress->text(), s.settingsTranscriptionUploadProgress(42));
    EXPECT_NE(keyed(u"add-terms-file-spinner"_s), nullptr);
    // The job locks the tabs; closing asks to stop the upload instead.
    EXPECT_FALSE(keyed<NolkSegment>(u"add-terms-tab-manual"_s)->usable());
    // The spinner goes beside the tabs, which keep their width.
    EXPECT_GT(keyed<NolkSegment>(u"add-terms-tab-manual"_s)->width(), 100);
    click(dialog()->panel()->closeButton());
    answerTop(s.settingsTranscriptionStopTask());
    ASSERT_TRUE(waitUntil([&] { return toastSays(s.settingsTranscriptionUploadCancelled()); }));
    EXPECT_NE(waitKeyed(u"add-terms-upload"_s), nullptr);
    // The stopped upload completes later and starts nothing.
    release->fire();
    settle();
    // The hook has now returned an address for a job the user stopped; the phase must not move on
    // from idle because of it.
    EXPECT_EQ(controller()->file().phase(), TermExtractPhase::idle);
    EXPECT_FALSE(ended);
}

TEST_F(AddPersonalTermsDialogViewTest, AnExtractionRunsInTheBackgroundAndItsTermsShowOnReopening)
{
    ScopedFakeClock clock;
    open();
    const S s = S::current();
    // The capital extension checks that the file type is recognised without regard to case.
    pickableFile(u"REPORT.PDF"_s, 4096);
    // Fired before the upload starts, so the hook does not wait and the case goes directly to the
    // extraction.
    release->fire();
    click(waitKeyed(u"add-terms-tab-file"_s));
    click(waitKeyed(u"add-terms-upload"_s));
    ASSERT_NE(waitKeyed(u"add-terms-analyzing"_s), nullptr);
    EXPECT_NE(keyed(u"add-terms-stop-extraction"_s), nullptr);

    // Closed while extracting: it goes on at the server.
    click(dialog()->panel()->closeButton());
    // No answerTop() here: closing during an extraction asks nothing, unlike closing during an
    // upload.
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(toastSays(s.settingsTranscriptionBackgroundToast()));
    EXPECT_TRUE(terms->hasJob(u"u-1"_s));

    // Reopened: the first read still runs, the next poll brings the terms on the file tab.
    open();
    ASSERT_NE(waitKeyed(u"add-terms-analyzing"_s), nullptr);
    EXPECT_EQ(controller()->tab(), AddTermsTab::file);
    pollOnce(clock.clock());
    ASSERT_NE(waitKeyed(u"add-terms-row-0"_s), nullptr);
    EXPECT_EQ(keyed<NolkText>(u"add-terms-results-title"_s)->text(),
              s.settingsTranscriptionResultCost(FakePersonalTerms::kPointsUsed));
    EXPECT_EQ(keyed<NolkText>(u"add-terms-results-header"_s)->text(), u"REPORT.PDF"_s);
    EXPECT_GT(dialog()->panel()->height(), 320);

    // Done is offered for the extracted terms.
    EXPECT_NE(keyed(u"add-terms-finish"_s), nullptr);
}

TEST_F(AddPersonalTermsDialogViewTest, AStoppedExtractionReturnsToTheUploadArea)
{
    ScopedFakeClock clock;
    // Set before the upload, so the job cannot finish before the stop button is pressed.
    terms->setNextExtraction(FakeTermExtraction::staysRunning);
    open();
    const S s = S::current();
    pickableFile(u"terms.txt"_s, 100);
    release->fire();
    click(waitKeyed(u"add-terms-tab-file"_s));
    click(waitKeyed(u"add-terms-upload"_s));
    click(waitKeyed(u"add-terms-stop-extraction"_s));
    answerTop(s.settingsTranscriptionStopTask());
    ASSERT_TRUE(waitUntil([&] { return toastSays(s.settingsTranscriptionStoppedNoCost()); }));
    EXPECT_NE(waitKeyed(u"add-terms-upload"_s), nullptr);
    // Stopping removes the job at the server, whereas closing the dialog leaves it there.
    EXPECT_FALSE(terms->hasJob(u"u-1"_s));
}

TEST_F(AddPersonalTermsDialogViewTest, AnUnsupportedFileIsRefusedBeforeAnyUpload)
{
    open();
    pickableFile(u"terms.png"_s, 100);
    click(waitKeyed(u"add-terms-tab-file"_s));
    click(waitKeyed(u"add-terms-upload"_s));
    ASSERT_TRUE(waitUntil([&] { return toastSays(S::current().settingsTranscriptionFileUnsupported()); }));
    // The refusal comes before the upload hook is called, not as the result of a failed upload.
    EXPECT_EQ(uploads, 0);
}

TEST_F(AddPersonalTermsDialogViewTest, FailuresKeepTheListAndTheDialogOpen)
{
    ScopedFakeClock clock;
    open();
    const S s = S::current();
    typeManual(u"Nolk, OKR"_s);
    click(keyed(u"add-terms-start-analysis"_s));
    ASSERT_NE(waitKeyed(u"add-terms-row-1"_s), nullptr);
    // Replaces the answer for saving with a server error, after the analysis has already produced
    // the two rows.
    gateway.route("POST", PersonalTermsRepository::kSavePath.toString(), FakeResponse {.status = 500});
    click(keyed(u"add-terms-finish"_s));
    ASSERT_TRUE(waitUntil([&] { return toastSays(s.settingsTranscriptionSaveFailedRetained()); }));
    EXPECT_FALSE(ended);
    EXPECT_NE(waitKeyed(u"add-terms-row-1"_s), nullptr);

    // The file tab's last row stays while its result cannot be discarded.
    click(keyed(u"add-terms-replace"_s));
    answerTop(s.commonConfirm());
    release->fire();
    pickableFile(u"terms.md"_s, 10);
    click(waitKeyed(u"add-terms-tab-file"_s));
    click(waitKeyed(u"add-terms-upload"_s));
    ASSERT_NE(waitKeyed(u"add-terms-analyzing"_s), nullptr);
    // The poll starts once the server took the job: running at the first read, done at the next.
    ASSERT_TRUE(waitUntil([&] { return controller()->file().isPolling(); }));
    for (int i = 0; i < 2; ++i)
        pollOnce(clock.clock());
    ASSERT_NE(waitKeyed(u"add-terms-row-0"_s), nullptr);
    // Removes from the top until one row is left. Waiting for the list to shrink keeps a click
    // from hitting a row that is about to go, and the ASSERT ends the case if a removal does
    // nothing.
    while (controller()->file().results().size() > 1) {
        const auto before = controller()->file().results().size();
        click(waitKeyed(u"add-terms-remove-0"_s));
        ASSERT_TRUE(waitUntil([&] { return controller()->file().results().size() < before; }));
    }
    // Installed only now, so the earlier removals are not affected. The message "busy" from the
    // refusal is what the toast has to show.
    gateway.route("POST", PersonalTermsRepository::kDiscardPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s, u"busy"_s));
    click(waitKeyed(u"add-terms-remove-0"_s));
    ASSERT_TRUE(waitUntil([&] { return toastSays(u"busy"_s); }));
    EXPECT_EQ(controller()->file().results().size(), 1);
    EXPECT_NE(waitKeyed(u"add-terms-row-0"_s), nullptr);
}

TEST_F(AddPersonalTermsDialogViewTest, TheKeyboardReachesTheTabsTheFieldAndTheRows)
{
    // No fake clock is needed, as nothing here uploads or polls.
    open();
    // Tab goes round the dialog's controls.
    auto focusRound = [&] {
        QStringList reached;
        QWidget *first = dialog()->panel()->closeButton();
        first->setFocus(Qt::TabFocusReason);
        settle();
        // At most twelve steps, so a focus chain that does not return to the close button still
        // ends.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            QWidget *focused = QApplication::focusWidget();
            // Back at the start the round is complete. Without any focus there is no widget to
            // send the next key to.
            if (!focused || focused == first)
                break;
            QString name = focused->objectName();
            // Focus may sit on an unnamed inner widget, such as the editor inside a text area, so
            // the parent's name is reported instead.
            if (name.isEmpty() && focused->parentWidget())
                name = focused->parentWidget()->objectName();
            reached.append(name);
        }
        return reached;
    };
    QStringList reached = focusRound();
    EXPECT_TRUE(reached.contains(u"add-terms-tab-manual"_s)) << reached.join(u' ').toStdString();
    EXPECT_TRUE(reached.contains(u"add-terms-tab-file"_s)) << reached.join(u' ').toStdString();
    typeManual(u"Nolk"_s);
    QWidget *start = keyed(u"add-terms-start-analysis"_s);
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_NE(waitKeyed(u"add-terms-row-0"_s), nullptr);
    reached = focusRound();
    for (const QString &key :
         {u"add-terms-replace"_s, u"add-terms-edit-0"_s, u"add-terms-remove-0"_s, u"add-terms-finish"_s})
        EXPECT_TRUE(reached.contains(key)) << key.toStdString() << ": " << reached.join(u' ').toStdString();

    // Space on a segment switches the tab once nothing holds it.
    click(keyed(u"add-terms-remove-0"_s));
    auto *fileTab = waitKeyed<NolkSegment>(u"add-terms-tab-file"_s);
    ASSERT_NE(fileTab, nullptr);
    // Removing the sole row unlocks the tabs, but not necessarily by the time click() returns.
    ASSERT_TRUE(waitUntil([&] { return fileTab->usable(); }));
    fileTab->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fileTab, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return controller()->tab() == AddTermsTab::file;
    }));
    auto *upload = waitKeyed(u"add-terms-upload"_s);
    ASSERT_NE(upload, nullptr);
    EXPECT_TRUE(upload->focusPolicy() & Qt::TabFocus);
}

// The gate on a signed-in container: the plan and the balance on the fake
// gateway; the purchase entries are read off the open dialogs.
class PersonalTermsAccessGateTest : public AppStateTest {
protected:
    // The app state service is on the gateway before the container is made and signed in, so both
    // steps already find its data.
    void SetUp() override
    {
        AppStateTest::SetUp();
        appState = FakeAppStateService::install(gateway, fakeAppStateDemoData());
        makeContainer();
        signIn();
        window = std::make_unique<QWidget>();
        window->show();
    }
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        window.reset();
        AppStateTest::TearDown();
    }
    std::shared_ptr<FakeAppStateService> appState;
    std::unique_ptr<QWidget> window;
};

TEST_F(PersonalTermsAccessGateTest, AnExtractionNeedsAPaidPlanAndFiftyPoints)
{
    struct Case {
        const char *name;
        QString status;
        std::optional<qint64> balance; // none: the points read fails
        QStringList opened;
        bool allowed;
    };
    const QList<Case> cases {
        {"free plan", u"FREE"_s, 100, {u"plans"_s}, false},
        {"49 points", u"ACTIVE"_s, 49, {u"creditsTopup"_s}, false},
        {"50 points", u"ACTIVE"_s, 50, {}, true},
        {"points read fails", u"ACTIVE"_s, std::nullopt, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        appState->data().subscriptionStatus.insert(u"planCode"_s, c.status == u"FREE"_s ? u"FREE"_s : u"PLUS"_s);
        appState->data().subscriptionStatus.insert(u"status"_s, c.status);
        // The 0 for a missing balance is only a filler, as the next line makes that read fail.
        appState->data().pointsSummary = QJsonObject {{u"balance"_s, c.balance.value_or(0)}};
        // Set for every row, so the failure is also switched off again where a balance exists.
        appState->setFailing(FakeAppStateService::kPointsSummaryPath.toString(), !c.balance);
        // What the previous row opened would otherwise be counted as opened by this one.
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        const std::optional<bool> allowed
            = test::waitFor<bool>(ensurePersonalTermsExtractAccess(window.get(), container.get()));
        // An empty optional means that the check did not finish in time, which is different from a
        // refusal.
        ASSERT_TRUE(allowed.has_value());
        EXPECT_EQ(*allowed, c.allowed);
        if (!c.opened.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return !openPurchaseScreens().isEmpty(); }));
        }
        // Compares the whole list, so a second or unexpected dialog fails as well.
        EXPECT_EQ(openPurchaseScreens(), c.opened);
        if (!c.balance) {
            ASSERT_FALSE(nolkToastsOnScreen().isEmpty());
            EXPECT_TRUE(accessibleName(nolkToastsOnScreen().constLast())
                            .contains(S::current().settingsTranscriptionUploadFailed()));
        }
    }
}

} // namespace
} // namespace nolk::test
