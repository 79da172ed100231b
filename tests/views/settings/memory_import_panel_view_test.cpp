/*
 * Drives the memory import panel in a real window over fakes: pasted text, a picked file or a
 * voice recording is sent as a job, the job is polled, its result becomes a preview, and the
 * chosen rows are confirmed. The fixture builds the fakes before the panel and holds whichever
 * overlay the panel hands over through its callback. Tests act by clicks, keys, accessibility
 * actions or the panel's underscore methods, then compare the panel's state with the request
 * bodies the fakes recorded. Timed work moves only when the fake clock is advanced, and results
 * that need turns of the event loop are awaited with waitUntil. Many checks therefore depend on
 * settle() having run, or on purpose not having run, just before them.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/memory/memory_import_panel.h"
#include "app/pages/settings/memory/memory_import_preview_list.h"
#include "app/pages/settings/memory/memory_import_views.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/voice_recording_wav_file.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/oss_sts_credentials.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_share_sheet.h"
#include "app/widgets/composite/nolk_voice_recording_sheet.h"
#include "runtime/async/spawn.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/fake_gateway/settings/fake_gateway_memory_import.h"
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Phase = MemoryImportPanel::ProcessPhase;

// Builds one item of a job result as the panel would get it in JSON. With only an id and a filter,
// previewItem("n1", "new") has the title "T" and the description "about n1". Passing QString() as
// the title stores an empty one, which makes the row fall back to another name.
QJsonObject previewItem(const QString &id, const QString &filter, const QString &title = u"T"_s, QJsonObject extra = {})
{
    // These go in after whatever extra holds, so the arguments win over equal keys in it.
    extra.insert(u"id"_s, id);
    extra.insert(u"filter"_s, filter);
    extra.insert(u"title"_s, title);
    // A description given in extra is kept; the tests on wrapping and measuring depend on that to
    // get long rows.
    if (!extra.contains(u"description"_s))
        extra.insert(u"description"_s, QString(u"about "_s + id));
    return extra;
}

// The import panel of a signed-in user in a shown window over the fake
// gateway's import jobs, object store and microphone, on the fake clock. The
// window stands in for the settings page: it owns and lays out each overlay
// it is handed, as the page does.
class MemoryImportPanelTest : public AppStateHoldersTest {
protected:
    // Labels are compared as English text, so the locale is loaded before any widget exists. The
    // import fake is given the memory fake, whose stored text the paste test reuses to get a
    // duplicate.
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
        memories = FakeUserMemories::install(gateway);
        imports = FakeMemoryImport::install(gateway, memories);
        store = FakeObjectStore::install(gateway);
        microphone = installFakeAudioRecorders();
        // 10240 bytes every 320 ms make 32000 bytes a second, the rate behind the byte count that
        // the voice test expects.
        microphone->chunkBytes = 10240;
        microphone->chunkInterval = 320ms;
        recorder = std::make_unique<AudioRecorderService>();
        // The clock is replaced before a panel is opened, so polling and recording times started
        // by the panel follow advance().
        clock.emplace();
        window = makeSettingsTestWindow(QSize(1000, 760));
        // The voice test expects recordingFiles() to be empty at several points, which a recording
        // left in the temp folder would upset.
        VoiceRecordingWavFile::sweepStale();
    }
    // Takes things down in order of use: the panel, its overlay, the window, the recorder, then
    // the clock. The locale is loaded back to Chinese at the end, so that the English of SetUp
    // does not carry over into a later test.
    void TearDown() override
    {
        // The picker hook can hold references to locals of a test body that has already returned,
        // so it is dropped before any event loop turn.
        DesktopFilePicker::setDialogForTesting({});
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        // Deleting the panel can call onOverlayChanged once more, which writes to overlay and
        // handed, so it happens while the fixture is whole. In the test that deletes the panel
        // itself the pointer is null by now, and deleting null does nothing.
        delete panel.data();
        settle();
        // Four seconds is longer than the 3 s between polls, which gives a poll still waiting at
        // this point the chance to wake and end while the fakes and the clock exist.
        advance(4s);
        delete overlay.data();
        window.reset();
        settle();
        recorder.reset();
        clock.reset();
        (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        AppStateHoldersTest::TearDown();
    }

    // Puts a new panel in the window and returns it once the posted events have run. Tests may
    // also reach it as panel, which turns null when the panel is deleted.
    MemoryImportPanel *open()
    {
        MemoryImportPanel::Params params;
        params.container = container.get();
        params.authService = auth;
        params.recorder = recorder.get();
        params.onImported = [this] { ++imported; };
        // Plays the page's part. Null means that no overlay is wanted any more, and it is recorded
        // in handed like any other value.
        params.onOverlayChanged = [this](QWidget *view) {
            handed.append(view);
            // The same view may be handed over again and must survive that; another view or null
            // ends the previous one, which is owned here.
            if (overlay != view)
                delete overlay.data();
            overlay = view;
            if (view) {
                // setParent() hides a widget, so show() has to come after it; raise() then puts
                // the overlay above the panel.
                view->setParent(window.get());
                view->setGeometry(window->rect());
                view->show();
                view->raise();
            }
        };
        panel = new MemoryImportPanel(std::move(params));
        // The layout makes the window the panel's parent, so the window would delete it too if
        // TearDown did not do so earlier.
        window->layout()->addWidget(panel);
        settle();
        return panel;
    }
    // Moves the clock in steps of 100 ms and runs the event loop after each, so a timer started by
    // one step can fire in a later one, as it would in real time. A length between steps is
    // rounded up: 250 ms takes three steps and moves 300 ms.
    void advance(std::chrono::milliseconds total)
    {
        for (std::chrono::milliseconds gone {0}; gone < total; gone += 100ms) {
            (*clock)->advance(100ms);
            settle();
        }
    }
    // Returns the first visible widget of that type and object name, or null. Hidden widgets count
    // as absent, so a null result is how tests check that a chip or tile is not shown.
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        for (T *found : window->findChildren<T *>(key)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    // Where the keys go: the window's focus, also while the window is not active.
    QWidget *focused() const
    {
        QWidget *focus = window->focusWidget();
        return focus ? focus : overlay.data();
    }
    QString overlayName() const { return overlay ? overlay->objectName() : QString(); }
    // Null without an overlay, or when the overlay holds no dialog panel. Callers use the result
    // unchecked, so the right overlay has to be open.
    NolkDesktopDialogPanel *overlayPanel() const
    {
        return overlay ? overlay->findChild<NolkDesktopDialogPanel *>() : nullptr;
    }
    // Settles after the click, so a new overlay is already in place on return. A test that looks
    // at the moment before that must use QTest::mouseClick itself. The ASSERT leaves only this
    // helper, and the calling test goes on.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    static QAccessible::State stateOf(QWidget *widget)
    {
        return QAccessible::queryAccessibleInterface(widget)->state();
    }
    // The preview's painted rows, as the accessibility bus and the pointer reach them.
    MemoryImportPreviewList *previewList() const
    {
        return find<MemoryImportPreviewList>(kMemoryImportListKey.toString());
    }
    // The index counts the rows of the current filter, not the items of the result, and the
    // preview has to be visible. The same row gives the same interface again, so tests can compare
    // the pointers.
    QAccessibleInterface *rowAccess(int index) const
    {
        return QAccessible::queryAccessibleInterface(previewList())->child(index);
    }
    // Reads the names through the accessibility interface, which also answers for rows that have
    // not been measured yet.
    QStringList rowNames() const
    {
        QStringList names;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(previewList());
        for (int i = 0; i < list->childCount(); ++i)
            names.append(list->child(i)->text(QAccessible::Name));
        return names;
    }
    // Rows are painted and are not widgets of their own, so the click goes to the list at the
    // middle of the row's rectangle.
    void clickRow(int index)
    {
        MemoryImportPreviewList *list = previewList();
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(index).center());
        settle();
    }
    // Replaces the whole text of the open overlay's editor; it does not add to it.
    void typePaste(const QString &text)
    {
        auto *edit = overlay->findChild<QPlainTextEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->setPlainText(text);
        settle();
    }
    // Leaves the clock alone, so a phase that ends with a poll needs advance() first. nullopt
    // waits until no job or file step is under way.
    bool waitForPhase(std::optional<Phase> phase)
    {
        return waitUntil([&] {
            settle();
            return panel->processPhase() == phase;
        });
    }
    // Unlike waitForPhase, each try moves the clock by 100 ms, so polls can come due while it
    // waits, and the time counts towards a running recording.
    bool waitForVoice(NolkVoiceRecordingState state)
    {
        return waitUntil([&] {
            advance(100ms);
            return panel->voiceState() == state;
        });
    }
    // The Hidden flag is needed for files whose name begins with a dot, which QDir would otherwise
    // leave out of the list.
    QStringList recordingFiles() const
    {
        return QDir(StandardPaths::privateTemp())
            .entryList({VoiceRecordingWavFile::kFilePrefix + u"*"_s}, QDir::Files | QDir::Hidden);
    }
    // Opens the voice sheet from its tile, so the source tiles must be visible and active. The
    // length is counted from the moment the panel reports that it is recording, not from the
    // click.
    void recordFor(std::chrono::milliseconds length)
    {
        click(find(kMemoryImportSourceKey + u"voice"_s));
        ASSERT_EQ(overlayName(), kMemoryImportOverlayKey + u"voice"_s);
        spawn(u"test"_s, u"start"_s, MemoryImportPanel::_startVoice(panel));
        ASSERT_TRUE(waitForVoice(NolkVoiceRecordingState::recording));
        advance(length);
    }

    std::shared_ptr<FakeUserMemories> memories;
    std::shared_ptr<FakeMemoryImport> imports;
    std::shared_ptr<FakeObjectStore> store;
    std::shared_ptr<FakeAudioRecorderScript> microphone;
    // The panel gets a bare pointer to this, so it has to outlive the panel.
    std::unique_ptr<AudioRecorderService> recorder;
    // Optional, so that the fake clock can start and end inside SetUp and TearDown and not with
    // the fixture object.
    std::optional<ScopedFakeClock> clock;
    std::unique_ptr<QWidget> window;
    QPointer<MemoryImportPanel> panel;
    // The overlay now in the window. Being a QPointer, it reads as null as soon as the view is
    // deleted, which is what the checks for a closed overlay compare.
    QPointer<QWidget> overlay;
    // Each value the panel handed over, in order, nulls included. Earlier entries may point to
    // deleted views, so they can be compared but not used.
    QList<QWidget *> handed;
    int imported = 0;
};

TEST_F(MemoryImportPanelTest, PastedTextIsPolledEveryThreeSecondsIntoThePreview)
{
    open();
    EXPECT_EQ(MemoryImportPanel::visiblePreviewFilters({}).size(), 0);
    auto *paste = find<MemoryImportSourceTile>(kMemoryImportSourceKey + u"paste"_s);
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(paste->semantics().label, u"Enter text"_s);
    // click() would settle and so bring the overlay in at once; the raw click leaves time to see
    // that the panel is open while no overlay has been handed over.
    QTest::mouseClick(paste, Qt::LeftButton, {}, paste->rect().center());
    EXPECT_TRUE(panel->pasteOpen());
    EXPECT_EQ(overlay, nullptr) << "handed over after the frame";
    settle();
    ASSERT_EQ(overlayName(), kMemoryImportOverlayKey + u"paste"_s);
    // The field may pass its focus to an inner editor, in which case the window's focus widget is
    // that focus proxy and not the field.
    EXPECT_EQ(window->focusWidget(),
              overlay->findChild<QWidget *>(kMemoryImportPasteFieldKey.toString())->focusProxy()
                  ? overlay->findChild<QWidget *>(kMemoryImportPasteFieldKey.toString())->focusProxy()
                  : overlay->findChild<QWidget *>(kMemoryImportPasteFieldKey.toString()))
        << "the keyboard goes into the text";
    // The tile that was just used is inert as well, so no second source can be started beside the
    // first.
    for (const QString &source : {u"file"_s, u"voice"_s, u"paste"_s}) {
        auto *tile = find<MemoryImportSourceTile>(kMemoryImportSourceKey + source);
        ASSERT_NE(tile, nullptr);
        EXPECT_FALSE(tile->isInteractive()) << "inert while an overlay is open: " << source.toStdString();
        EXPECT_TRUE(stateOf(tile).disabled);
    }
    EXPECT_FALSE(overlayPanel()->primaryButton()->semantics().enabled) << "nothing typed yet";
    // The three lines stand for the three filters: a habit that is new, a text with a password
    // that is sensitive, and a copy of a stored memory that is a duplicate.
    typePaste(u"每天早上跑步\n我的密码是 12345678\n"_s + memories->memories().first().value(u"content"_s).toString());
    EXPECT_TRUE(overlayPanel()->primaryButton()->semantics().enabled);
    click(overlayPanel()->primaryButton());
    ASSERT_TRUE(waitForPhase(Phase::pasteProcessing));
    settle();
    ASSERT_EQ(overlayName(), kMemoryImportOverlayKey + u"processing"_s);
    EXPECT_NE(overlay->findChild<QWidget *>(u"memory-import-spinner"_s), nullptr);
    // The panel enters its processing phase before the request has reached the fake, so the body
    // is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return imports->processBodies.size() == 1; }));
    EXPECT_EQ(imports->processBodies.first().value(u"source"_s), u"paste"_s);
    // The job's language is zh-CN here while the interface runs in en-US.
    EXPECT_EQ(imports->processBodies.first().value(u"language"_s), u"zh-CN"_s);
    // 2900 ms stays just short of the first poll, and the next 200 ms pass it at 3100 ms. Three
    // more seconds reach 6100 ms, past the second poll at 6 s.
    advance(2900ms);
    EXPECT_TRUE(imports->statusSessions.isEmpty()) << "not before 3 s";
    advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return imports->statusSessions.size() == 1; }));
    EXPECT_FALSE(panel->previewShown()) << "still processing";
    advance(3s);
    ASSERT_TRUE(waitUntil([&] { return panel->previewShown(); }));
    EXPECT_EQ(imports->statusSessions.size(), 2);
    settle();
    EXPECT_EQ(overlay, nullptr);
    EXPECT_EQ(panel->pasteText().contains(u"跑步"_s), true) << "the text stays in its field";
    EXPECT_EQ(panel->previewResult()->items.size(), 3);
    EXPECT_EQ(panel->currentFilter(), MemoryImportFilter::added);
    EXPECT_NE(find<NolkChip>(kMemoryImportChipKey + u"new"_s), nullptr);
    EXPECT_NE(find<NolkChip>(kMemoryImportChipKey + u"duplicate"_s), nullptr);
    EXPECT_NE(find<NolkChip>(kMemoryImportChipKey + u"sensitive"_s), nullptr);
    // Of the three items only the new one is marked from the start, hence 1.
    EXPECT_EQ(find<NolkButton>(kMemoryImportConfirmKey.toString())->semantics().label, u"Add 1 to memory"_s);
}

TEST_F(MemoryImportPanelTest, ClosingTheProcessingOverlayAbandonsTheJobAndItsLateAnswer)
{
    open();
    // Keeps the job running beyond its first poll, so the overlay is closed while an answer is
    // still to come.
    imports->processingAnswers = 3;
    panel->_openPaste();
    settle();
    typePaste(u"喜欢安静的会议室"_s);
    click(overlayPanel()->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return imports->processBodies.size() == 1; }));
    advance(3100ms);
    ASSERT_TRUE(waitUntil([&] { return imports->statusSessions.size() == 1; }));
    settle();
    ASSERT_EQ(overlayName(), kMemoryImportOverlayKey + u"processing"_s);
    // Closing has to raise this number as well as clear the phase; the checks after the wait show
    // that nothing of the old job gets through.
    const quint64 before = panel->generation();
    click(overlayPanel()->closeButton());
    EXPECT_GT(panel->generation(), before);
    EXPECT_FALSE(panel->processPhase());
    settle();
    EXPECT_EQ(overlay, nullptr);
    EXPECT_TRUE(handed.last() == nullptr);
    // Twelve seconds would be enough for four more polls at 3 s each, yet the count has to stay at
    // 1.
    advance(12s);
    EXPECT_EQ(imports->statusSessions.size(), 1) << "no polling after the overlay closed";
    EXPECT_FALSE(panel->previewShown());
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());
    EXPECT_TRUE(find<MemoryImportSourceTile>(kMemoryImportSourceKey + u"paste"_s)->isInteractive());
}

TEST_F(MemoryImportPanelTest, AFailedJobShowsTheTipAndKeepsTheText)
{
    open();
    imports->failJobs = true;
    // With 1 the first poll already brings the end of the job, so 3100 ms are enough and a single
    // status request is recorded.
    imports->processingAnswers = 1;
    panel->_openPaste();
    settle();
    typePaste(u"目标：学会潜水"_s);
    // Esc closes the text overlay; the text stays for the next time.
    QTest::keyClick(focused(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->pasteOpen());
    EXPECT_EQ(overlay, nullptr);
    panel->_openPaste();
    settle();
    // The first overlay and its editor were deleted on closing, so this text can only have come
    // from the panel.
    EXPECT_EQ(overlay->findChild<QPlainTextEdit *>()->toPlainText(), u"目标：学会潜水"_s);
    click(overlayPanel()->primaryButton());
    advance(3100ms);
    ASSERT_TRUE(waitForPhase(std::nullopt));
    EXPECT_EQ(toastTextsOnScreen(), QStringList {u"Couldn’t add memories. Your filters and selections are saved."_s});
    EXPECT_FALSE(panel->previewShown());
    EXPECT_EQ(panel->pasteText(), u"目标：学会潜水"_s);

    // A refused request ends the same way, without polling.
    dismissAllNolkToasts();
    imports->refuseProcess = true;
    panel->_openPaste();
    settle();
    click(overlayPanel()->primaryButton());
    // The fake records a refused request too, so the count alone would be reached before the panel
    // has dealt with the refusal. The cleared phase shows that it has.
    ASSERT_TRUE(waitUntil([&] { return imports->processBodies.size() == 2 && !panel->processPhase(); }));
    EXPECT_EQ(imports->statusSessions.size(), 1) << "only the first job's";
    EXPECT_EQ(toastTextsOnScreen().size(), 1);
}

TEST_F(MemoryImportPanelTest, AFileIsUploadedWithItsTypeAndACancelledPickKeepsTheOverlay)
{
    QTemporaryDir folder;
    // The extension is in capitals, so the type must be found without regard to case while the
    // name is sent on as it is.
    const QString path = folder.filePath(u"NOTES.MARKDOWN"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Me\nI run every morning.\n");
    file.close();
    // The hook reads this by reference at each pick: empty now, which is a cancelled dialog, and
    // filled in later for the second pick.
    std::optional<DesktopFilePickerResult> answer;
    QList<DesktopPickFilesRequest> asked;
    DesktopFilePicker::setDialogForTesting(
        [&](DesktopPickFilesRequest request) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
            asked.append(request);
            co_return answer;
        });
    open();
    click(find(kMemoryImportSourceKey + u"file"_s));
    settle();
    ASSERT_EQ(overlayName(), kMemoryImportOverlayKey + u"file"_s);
    EXPECT_EQ(panel->processPhase(), Phase::fileReady);
    click(overlay->findChild<NolkButton *>(u"memory-import-file-select"_s));
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    // The request is noted before the dialog's answer is returned; settling lets the panel act on
    // the cancelled answer before its phase is checked.
    settle();
    EXPECT_EQ(asked.first().allowedExtensions, (QStringList {u"md"_s, u"markdown"_s, u"pdf"_s, u"txt"_s}));
    EXPECT_EQ(panel->processPhase(), Phase::fileReady) << "a cancelled pick leaves the overlay";
    EXPECT_EQ(overlayName(), kMemoryImportOverlayKey + u"file"_s);

    answer = DesktopFilePickerResult {{DesktopPickedFile {u"NOTES.MARKDOWN"_s, path}}};
    click(overlay->findChild<NolkButton *>(u"memory-import-file-select"_s));
    ASSERT_TRUE(waitUntil([&] { return imports->processBodies.size() == 1; }));
    const QJsonObject body = imports->processBodies.first();
    EXPECT_EQ(body.value(u"source"_s), u"file"_s);
    EXPECT_EQ(body.value(u"fileName"_s), u"NOTES.MARKDOWN"_s);
    EXPECT_EQ(body.value(u"contentType"_s), u"text/markdown"_s);
    EXPECT_TRUE(body.value(u"fileUrl"_s).toString().startsWith(u"https://"_s));
    bool uploaded = false;
    // The test does not fix the object's full name, so an object below the memory folder with the
    // right type is enough.
    for (auto it = store->objectContentTypes().cbegin(); it != store->objectContentTypes().cend(); ++it)
        uploaded = uploaded || (it.key().startsWith(u"pellax/vaxo/memory/"_s) && it.value() == u"text/markdown"_s);
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(panel->processPhase(), Phase::fileProcessing);
    // Covers the polls due at 3 s and 6 s.
    advance(6100ms);
    ASSERT_TRUE(waitUntil([&] { return panel->previewShown(); }));
    EXPECT_EQ(panel->previewResult()->items.size(), 4);
    // Only the extension decides, in either case, and one that is not known, such as docx, falls
    // back to plain text.
    EXPECT_EQ(MemoryImportPanel::contentTypeForFileName(u"notes.txt"_s), u"text/plain"_s);
    EXPECT_EQ(MemoryImportPanel::contentTypeForFileName(u"a.PDF"_s), u"application/pdf"_s);
    EXPECT_EQ(MemoryImportPanel::contentTypeForFileName(u"a.md"_s), u"text/markdown"_s);
    EXPECT_EQ(MemoryImportPanel::contentTypeForFileName(u"a.docx"_s), u"text/plain"_s);
}

TEST_F(MemoryImportPanelTest, AVoiceNoteIsPackedUploadedAndItsFileRemovedOnEveryPath)
{
    open();
    recordFor(2s);
    spawn(u"test"_s, u"stop"_s, MemoryImportPanel::_stopVoiceAndProcess(panel));
    // A recording that is too short leaves the sheet open, which is why the next one can start
    // without going through the tile again.
    ASSERT_TRUE(waitForVoice(NolkVoiceRecordingState::captureError));
    EXPECT_EQ(panel->voiceError(), NolkVoiceRecordingErrorReason::noSpeech);
    EXPECT_EQ(store->singlePutCount(), 0) << "under 3 s nothing goes up";

    // Record again for 75 s: the clock reads 01:15.
    spawn(u"test"_s, u"again"_s, MemoryImportPanel::_startVoice(panel));
    ASSERT_TRUE(waitForVoice(NolkVoiceRecordingState::recording));
    advance(75s);
    EXPECT_EQ(panel->elapsedText(), u"01:15"_s);
    settle();
    EXPECT_EQ(overlay->findChild<NolkVoiceRecordingSheet *>()->params().elapsedText, u"01:15"_s);
    // 75 s at 32000 bytes a second are 2400000 bytes. The bound of 70 s leaves some room for the
    // chunks at the start and the end.
    const qint64 recorded = panel->recordedBytes();
    EXPECT_GT(recorded, 32000 * 70);

    // The job fails: the sheet offers organising again, and the file is gone.
    imports->failJobs = true;
    imports->processingAnswers = 0;
    spawn(u"test"_s, u"stop"_s, MemoryImportPanel::_stopVoiceAndProcess(panel));
    ASSERT_TRUE(waitUntil([&] { return imports->processBodies.size() == 1; }));
    ASSERT_TRUE(waitForVoice(NolkVoiceRecordingState::processingError));
    EXPECT_EQ(panel->voiceError(), NolkVoiceRecordingErrorReason::network);
    // The file is gone while the panel still holds the recorded bytes, and these are what a second
    // attempt is made from.
    EXPECT_TRUE(recordingFiles().isEmpty());
    EXPECT_EQ(panel->recordedBytes(), recorded) << "the recording is kept";

    // Organising again sends the same recording under a new name.
    imports->failJobs = false;
    imports->processingAnswers = 1;
    // A second passes between the uploads. A repeated name would leave one object in the store
    // where two are expected below.
    advance(1s);
    spawn(u"test"_s, u"again"_s, MemoryImportPanel::_uploadVoiceAndProcess(panel));
    ASSERT_TRUE(waitUntil([&] { return imports->processBodies.size() == 2; }));
    EXPECT_EQ(imports->processBodies.last().value(u"source"_s), u"voice"_s);
    EXPECT_TRUE(imports->processBodies.last().value(u"audioUrl"_s).toString().startsWith(u"https://"_s));
    QStringList names;
    for (auto it = store->objectContentTypes().cbegin(); it != store->objectContentTypes().cend(); ++it) {
        EXPECT_EQ(it.value(), u"audio/wav"_s);
        names.append(it.key());
        const std::optional<QByteArray> wav = store->object(it.key());
        ASSERT_TRUE(wav);
        // A WAV file here is a 44-byte header followed by the samples, so 2400000 recorded bytes
        // would give 2400044. Both uploads must have the full size.
        EXPECT_EQ(wav->size(), 44 + recorded);
        EXPECT_TRUE(wav->startsWith("RIFF"));
    }
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names.first(), names.last());
    EXPECT_TRUE(names.first().contains(u"memory_voice_"_s));
    advance(3100ms);
    ASSERT_TRUE(waitUntil([&] { return panel->previewShown(); }));
    EXPECT_FALSE(panel->voiceOpen());
    EXPECT_TRUE(recordingFiles().isEmpty());

    // A failed upload ends the same way, the file gone too.
    panel->_backToSources();
    // The preview had to be left first, since recordFor clicks the voice tile. Four seconds are
    // above the 3 s minimum, so stopping goes on to the upload.
    recordFor(4s);
    // The upload cannot get its address, so no job is started and the number of bodies stays at 2.
    gateway.route("POST", u"/pellax-management/api/v0/sts/presigned-access-url"_s, FakeResponse::error(500));
    spawn(u"test"_s, u"stop"_s, MemoryImportPanel::_stopVoiceAndProcess(panel));
    ASSERT_TRUE(waitForVoice(NolkVoiceRecordingState::processingError));
    EXPECT_EQ(imports->processBodies.size(), 2) << "nothing to organise";
    EXPECT_TRUE(recordingFiles().isEmpty());
}

TEST_F(MemoryImportPanelTest, ClosingTheSheetOrThePanelStopsTheRecordingAndRemovesTheOverlay)
{
    open();
    recordFor(1s);
    EXPECT_EQ(recorder->state(), AudioRecorderState::recording);
    QTest::keyClick(focused(), Qt::Key_Escape);
    // Closing ends the recording asynchronously, so the sheet counts as open for some turns of the
    // loop after Esc.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !panel->voiceOpen();
    }));
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle);
    settle();
    EXPECT_EQ(overlay, nullptr);

    // Leaving during an upload takes the processing sheet away at once. The
    // credentials come late, so that the upload still runs whatever an earlier
    // test left in the process's credential cache.
    OssStsCredentialsService::instance().clear();
    gateway.route("GET", u"/pellax-management/api/v0/sts/credentials"_s, FakeResponse::error(503).withDelay(300ms));
    DesktopFilePicker::setDialogForTesting(
        [](DesktopPickFilesRequest) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
            // No file exists at this path. The test needs the upload only to start and to end, not
            // to succeed.
            co_return DesktopFilePickerResult {{DesktopPickedFile {u"a.txt"_s, u"/nonexistent/a.txt"_s}}};
        });
    panel->_openFileReady();
    bool picked = false;
    // The pointers are passed as parameters because a coroutine keeps its own copies of those,
    // while captures would go away with the temporary lambda.
    spawn(u"test"_s, u"pick"_s, [](QPointer<MemoryImportPanel> target, bool *done) -> QCoro::Task<> {
        co_await MemoryImportPanel::_pickFileAfterReady(target);
        *done = true;
    }(panel, &picked));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return overlayName() == kMemoryImportOverlayKey + u"processing"_s;
    }));
    // The null must be handed over within the destructor, so it is checked before the event loop
    // runs again.
    delete panel.data();
    EXPECT_EQ(handed.last(), nullptr);
    // The coroutine outlives the panel and writes to the local flag at its end, so the test must
    // not return before that.
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return picked;
    })) << "the upload ends by itself";
    settle();
}

TEST_F(MemoryImportPanelTest, ThePreviewKeepsItsChoicesAcrossFiltersAndNeverChoosesADuplicate)
{
    open();
    // The three new items cover the ways to name a row: a title, a field name without a title, and
    // neither. The duplicate claims to be selected, which must have no effect.
    const QJsonArray items {
        previewItem(u"n1"_s, u"new"_s),
        previewItem(u"n2"_s, u"new"_s, QString(), {{u"memoryFieldName"_s, u"目标"_s}}),
        previewItem(u"n3"_s, u"new"_s, QString()),
        previewItem(u"d1"_s, u"duplicate"_s, u"D"_s, {{u"selected"_s, true}}),
        previewItem(u"s1"_s, u"sensitive"_s, u"S"_s, {{u"sensitive"_s, true}}),
    };
    // Feeds a result in directly, without a job. It carries no counts, yet the chip reads "New 3",
    // so the numbers are then taken from the items.
    panel->_applyPreview(MemoryImportProcessResult::fromJson({{u"sessionId"_s, u"s"_s}, {u"items"_s, items}}));
    settle();
    // New items are marked from the start; the sensitive one is not, and the duplicate is left out
    // in spite of its flag.
    EXPECT_EQ(panel->selectedIds(), (QSet<QString> {u"n1"_s, u"n2"_s, u"n3"_s}));
    EXPECT_EQ(find<NolkChip>(kMemoryImportChipKey + u"new"_s)->semantics().label, u"New 3"_s);
    EXPECT_TRUE(stateOf(find<NolkChip>(kMemoryImportChipKey + u"new"_s)).selected);
    EXPECT_EQ(rowNames(), (QStringList {u"T，about n1"_s, u"目标，about n2"_s, u"Memory，about n3"_s}))
        << "title, field name, then the fallback";
    EXPECT_EQ(rowAccess(0)->role(), QAccessible::CheckBox);
    EXPECT_TRUE(rowAccess(0)->state().checked);
    clickRow(0);
    EXPECT_FALSE(panel->selectedIds().contains(u"n1"_s));
    EXPECT_FALSE(rowAccess(0)->state().checked);

    click(find<NolkChip>(kMemoryImportChipKey + u"sensitive"_s));
    EXPECT_EQ(panel->currentFilter(), MemoryImportFilter::sensitive);
    EXPECT_EQ(rowNames(), QStringList {u"S，about s1"_s});
    EXPECT_EQ(previewList()->descriptionColor(0),
              nolkToneColor(nolk(static_cast<const QWidget *>(previewList())), NolkTextTone::warning));
    // Unmarking n1 left two of the new items, and s1 now makes three.
    clickRow(0);
    EXPECT_EQ(find<NolkButton>(kMemoryImportConfirmKey.toString())->semantics().label, u"Add 3 to memory"_s)
        << "the count is over every filter";

    click(find<NolkChip>(kMemoryImportChipKey + u"duplicate"_s));
    EXPECT_DOUBLE_EQ(previewList()->contentOpacity(0), 0.42);
    EXPECT_TRUE(rowAccess(0)->state().disabled);
    clickRow(0);
    EXPECT_FALSE(panel->selectedIds().contains(u"d1"_s));
    // Calls the panel directly, past the list and its input handling, to show that the panel
    // itself refuses a duplicate too.
    panel->_toggleItem(u"d1"_s);
    EXPECT_FALSE(panel->selectedIds().contains(u"d1"_s));
    click(find<NolkChip>(kMemoryImportChipKey + u"new"_s));
    EXPECT_EQ(panel->selectedIds(), (QSet<QString> {u"n2"_s, u"n3"_s, u"s1"_s}));

    // A refused confirmation keeps the filter and every mark; then one goes through.
    imports->refuseConfirm = true;
    click(find<NolkButton>(kMemoryImportConfirmKey.toString()));
    // The body is recorded before the refusal has been handled, so the end of confirming is
    // awaited as well.
    ASSERT_TRUE(waitUntil([&] { return imports->confirmBodies.size() == 1 && !panel->confirming(); }));
    EXPECT_EQ(toastTextsOnScreen(), QStringList {u"Couldn’t add memories. Your filters and selections are saved."_s});
    EXPECT_EQ(panel->currentFilter(), MemoryImportFilter::added);
    EXPECT_EQ(panel->selectedIds().size(), 3);
    EXPECT_EQ(imported, 0);
    dismissAllNolkToasts();
    imports->refuseConfirm = false;
    click(find<NolkButton>(kMemoryImportConfirmKey.toString()));
    // The callback has to run once for the confirmation that went through, and not for the refused
    // one before it.
    ASSERT_TRUE(waitUntil([&] { return imported == 1; }));
    EXPECT_EQ(imports->confirmBodies.last().value(u"selectedIds"_s).toArray().size(), 3);
    EXPECT_EQ(toastTextsOnScreen(), QStringList {u"Memories added"_s});
}

TEST_F(MemoryImportPanelTest, ThePreviewRowsAreReachedByTheKeyboardAndTheAccessibilityBus)
{
    // Focus moved by Tab and the focused state of a row need a window that is really active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    open();
    // The description of n2 is 25 characters repeated 40 times, 1000 in all, which has to wrap
    // over several lines.
    const QJsonArray items {
        previewItem(u"n1"_s, u"new"_s, u"A"_s),
        previewItem(u"n2"_s, u"new"_s, u"B"_s, {{u"description"_s, u"a long habit of the user "_s.repeated(40)}}),
        previewItem(u"n3"_s, u"new"_s, u"C"_s),
        previewItem(u"d1"_s, u"duplicate"_s, u"D"_s),
    };
    panel->_applyPreview(MemoryImportProcessResult::fromJson({{u"sessionId"_s, u"s"_s}, {u"items"_s, items}}));
    settle();
    MemoryImportPreviewList *list = previewList();
    ASSERT_NE(list, nullptr);
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(list);
    EXPECT_EQ(access->role(), QAccessible::List);
    EXPECT_EQ(access->text(QAccessible::Name), u"New 3"_s);
    EXPECT_EQ(access->childCount(), 3);
    EXPECT_EQ(access->indexOfChild(rowAccess(2)), 2);
    // Both rect() and childAt() use screen coordinates here, so the middle of a row can be passed
    // on without mapping.
    EXPECT_EQ(access->childAt(rowAccess(1)->rect().center().x(), rowAccess(1)->rect().center().y()), rowAccess(1));

    // A long text wraps: its row is taller, and once idle every row is measured and the list as tall as its rows.
    EXPECT_GT(list->rowRect(1).height(), 2 * list->rowRect(0).height());
    EXPECT_EQ(list->measuredCount(), 3);
    // QRect::bottom() is the last pixel inside the rectangle, so the height is one more than that.
    EXPECT_EQ(list->height(), list->rowRect(2).bottom() + 1);

    // Tab comes in on the first row; arrows move, Space and Enter toggle, Tab goes on.
    find<NolkChip>(kMemoryImportChipKey + u"duplicate"_s)->setFocus(Qt::TabFocusReason);
    // There are no sensitive items, and the duplicate chip is the last stop before the list.
    QTest::keyClick(focused(), Qt::Key_Tab);
    ASSERT_EQ(focused(), list);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(rowAccess(0)->state().focused);
    EXPECT_EQ(access->focusChild(), rowAccess(0));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 0) << "the first row is the top";
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(panel->selectedIds().contains(u"n2"_s));
    EXPECT_FALSE(rowAccess(1)->state().checked);
    // Return is the main key and Enter, used further down, the one on the number pad; both have to
    // toggle.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(panel->selectedIds().contains(u"n2"_s));
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->currentRow(), 2);
    QTest::keyClick(list, Qt::Key_Enter);
    EXPECT_FALSE(panel->selectedIds().contains(u"n3"_s));
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->currentRow(), 0);
    // The list is a single stop for Tab, whichever row is current. The confirm button can take the
    // focus because n1 and n2 are still marked.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_NE(focused(), list);
    EXPECT_EQ(focused(), find(kMemoryImportConfirmKey.toString()));

    // The bus's toggle acts as a click does.
    QAccessibleActionInterface *action = rowAccess(2)->actionInterface();
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(panel->selectedIds().contains(u"n3"_s));
    EXPECT_TRUE(rowAccess(2)->state().checked);

    // Duplicates are read but never reached by the keyboard nor toggled.
    click(find<NolkChip>(kMemoryImportChipKey + u"duplicate"_s));
    EXPECT_EQ(access->text(QAccessible::Name), u"Duplicate 1"_s);
    EXPECT_EQ(rowNames(), QStringList {u"D，about d1"_s});
    EXPECT_EQ(access->child(1), nullptr);
    // With no row that can be toggled, the list drops out of the Tab order altogether.
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(rowAccess(0)->state().disabled);
    EXPECT_FALSE(rowAccess(0)->state().focusable);
    EXPECT_TRUE(rowAccess(0)->actionInterface()->actionNames().isEmpty());
    // An action can be asked for without being offered, so the row has to ignore it as well.
    rowAccess(0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(panel->selectedIds().contains(u"d1"_s));

    // Right to left: the mark moves to the trailing side.
    click(find<NolkChip>(kMemoryImportChipKey + u"new"_s));
    EXPECT_LT(list->markRect(0).left(), list->width() / 2);
    // The direction is inherited by the list, which places its marks anew and measures its rows
    // again.
    window->setLayoutDirection(Qt::RightToLeft);
    settle();
    EXPECT_GT(list->markRect(0).left(), list->width() / 2);
    EXPECT_EQ(list->measuredCount(), 3);
    window->setLayoutDirection(Qt::LeftToRight);
    settle();
}

TEST_F(MemoryImportPanelTest, TheKeyboardScrollsALongPreviewToItsRow)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    open();
    QJsonArray items;
    // Even numbers are sensitive and odd ones new, which gives 150 rows for each filter, with n0
    // as the first sensitive one.
    for (int i = 0; i < 300; ++i)
        items.append(previewItem(u"n"_s + QString::number(i), i % 2 ? u"new"_s : u"sensitive"_s));
    panel->_applyPreview(MemoryImportProcessResult::fromJson({{u"sessionId"_s, u"s"_s}, {u"items"_s, items}}));
    settle();
    MemoryImportPreviewList *list = previewList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->shownCount(), 150);
    EXPECT_LT(list->measuredCount(), 150) << "a turn of the loop measures a few rows";
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return list->measuredCount() == 150;
    }));
    auto *area = window->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);

    // A row cut by the view's edge toggles under a click, which scrolls nothing.
    const QRect seen = list->visibleRegion().boundingRect();
    // Finds the first row that reaches the lower edge of what is visible.
    int cut = 0;
    while (list->rowRect(cut).bottom() < seen.bottom())
        ++cut;
    const bool checked = rowAccess(cut)->state().checked;
    // The middle of a cut row may lie below the view, so the click goes halfway between its top
    // and the edge. With a row from 300 to 379 and an edge at 319 that is 309, while the row's
    // middle would be 339.
    QTest::mouseClick(list, Qt::LeftButton, {},
                      QPoint(list->rowRect(cut).center().x(), (list->rowRect(cut).top() + seen.bottom()) / 2));
    settle();
    EXPECT_NE(rowAccess(cut)->state().checked, checked);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);

    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_End);
    settle();
    EXPECT_EQ(list->currentRow(), 149);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    // The row must be in view as a whole, not just touched by the edge.
    EXPECT_TRUE(list->visibleRegion().boundingRect().contains(list->rowRect(149)));
    EXPECT_FALSE(rowAccess(149)->state().offscreen);
    EXPECT_TRUE(rowAccess(0)->state().offscreen);

    // A switch keeps the choices and shows the other filter's rows, measured as they come.
    const QSet<QString> chosen = panel->selectedIds();
    panel->_selectFilter(MemoryImportFilter::sensitive);
    EXPECT_EQ(list->shownCount(), 150);
    // Read straight after the switch, before the loop has run, so the names do not wait for the
    // rows to be measured.
    EXPECT_EQ(rowNames().first(), u"T，about n0"_s);
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return list->measuredCount() == 150;
    }));
    EXPECT_EQ(panel->selectedIds(), chosen);
}

TEST_F(MemoryImportPanelTest, RowsMeasuredAboveTheViewLeaveWhatIsInViewWhereItIs)
{
    open();
    // Wide letters: each row wraps to more lines than its length suggests.
    QJsonArray items;
    // Each description is 220 characters of mostly W, so the rows come out taller than a guess
    // from the length alone.
    for (int i = 0; i < 200; ++i)
        items.append(previewItem(u"n"_s + QString::number(i), u"new"_s, u"T"_s,
                                 {{u"description"_s, u"WWWWWWWWWW "_s.repeated(20)}}));
    // settle() is left out here because it would let the rows be measured. Only layout requests
    // are delivered, in several passes, since one layout can post a request to the one above it.
    panel->_applyPreview(MemoryImportProcessResult::fromJson({{u"sessionId"_s, u"s"_s}, {u"items"_s, items}}));
    // Laid out from the estimates, then scrolled halfway before the loop measures anything.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    MemoryImportPreviewList *list = previewList();
    ASSERT_NE(list, nullptr);
    auto *area = window->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    const int top = list->visibleRegion().boundingRect().top();
    // Finds the row at the upper edge of the view, whose place on screen is followed from here on.
    int row = 0;
    while (list->rowRect(row).bottom() < top)
        ++row;
    // The row's top in the viewport's coordinates, that is, where the user sees it, whatever the
    // scroll bar reads.
    const auto placed = [&] { return list->mapTo(area->viewport(), list->rowRect(row).topLeft()).y(); };
    const int before = placed();
    const int scrolled = area->verticalScrollBar()->value();
    // Nothing may be measured before this point, or part of the growth would already lie in the
    // starting values.
    ASSERT_EQ(list->measuredCount(), 0);

    ASSERT_TRUE(waitUntil([&] {
        settle();
        return list->measuredCount() == 200;
    }));
    // If the rows above grow by 600 pixels in all, the scroll value has to rise by the same 600
    // for the row to stay in its place.
    EXPECT_GT(area->verticalScrollBar()->value(), scrolled) << "the rows above grew";
    EXPECT_EQ(placed(), before);
}

TEST_F(MemoryImportPanelTest, OnlyDuplicatesOrNoCountsAtAllShowTheirOwnPreview)
{
    open();
    const QJsonArray duplicates {previewItem(u"d1"_s, u"duplicate"_s, u"A"_s, {{u"selected"_s, true}}),
                                 previewItem(u"d2"_s, u"duplicate"_s, u"B"_s)};
    // The duplicate count is absent while the other two are zero, so the panel opens on the
    // duplicates found among the items.
    panel->_applyPreview(MemoryImportProcessResult::fromJson(
        {{u"sessionId"_s, u"s"_s}, {u"items"_s, duplicates}, {u"newCount"_s, 0}, {u"sensitiveCount"_s, 0}}));
    settle();
    EXPECT_EQ(panel->currentFilter(), MemoryImportFilter::duplicate);
    EXPECT_EQ(find<NolkChip>(kMemoryImportChipKey + u"new"_s), nullptr);
    EXPECT_TRUE(stateOf(find<NolkChip>(kMemoryImportChipKey + u"duplicate"_s)).selected);
    EXPECT_TRUE(panel->selectedIds().isEmpty());
    // Nothing is marked and no duplicate can be, so the button shows 0 and cannot be pressed.
    auto *confirm = find<NolkButton>(kMemoryImportConfirmKey.toString());
    EXPECT_EQ(confirm->semantics().label, u"Add 0 to memory"_s);
    EXPECT_FALSE(confirm->isInteractive());

    // With all three counts given as zero they outweigh the two items in the list, and the empty
    // preview is shown.
    panel->_applyPreview(MemoryImportProcessResult::fromJson({{u"sessionId"_s, u"s"_s},
                                                              {u"items"_s, duplicates},
                                                              {u"newCount"_s, 0},
                                                              {u"duplicateCount"_s, 0},
                                                              {u"sensitiveCount"_s, 0}}));
    settle();
    EXPECT_NE(find(kMemoryImportEmptyPreviewKey.toString()), nullptr);
    // Going back drops the result as well, so the next import starts from the source tiles with
    // nothing left over.
    click(find(kMemoryImportAddMoreKey.toString()));
    EXPECT_FALSE(panel->previewShown());
    EXPECT_FALSE(panel->previewResult());
    EXPECT_NE(find(kMemoryImportSourceKey + u"file"_s), nullptr);
}

} // namespace
} // namespace nolk::test
