/*
 * Opens the meeting detail page on a fake gateway and works its share dialog and export chooser
 * from the header's menu. SetUp installs the routes and the save picker, shows a themed window,
 * then creates the container, the meeting and the signed-in user before the page that needs them.
 * Tests click and then poll, flushing the container on each try, because an answer, the state it
 * changes and the widgets showing it can take several turns of the event loop. Besides widget
 * state they check what leaves the page: request bodies, the clipboard, the opened address and the
 * saved file.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/detail/widgets/meeting_copy_content_dialog.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"
#include "app/pages/meeting/detail/widgets/meeting_share_dialog.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/services/core/desktop_save_file_picker.h"
#include "app/services/core/desktop_views.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_share.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Answers the path it was given, and keeps the name it was offered.
class PathSavePicker final : public DesktopSaveFilePicker {
public:
    // The path is read when the call comes, so a test sets it before it starts the export. Only
    // the offered name is kept; the other two arguments are ignored.
    QCoro::Task<DesktopSaveFileAnswer> saveFile(QString, QString fileName, QStringList) override
    {
        offered = fileName;
        co_return DesktopSaveFileAnswer::success(path);
    }
    QString offered;
    QString path;
};

// The detail page of "m-1" in a themed window on the fake gateway, with the
// share and export routes and a save panel that answers a path in a folder of the test's.
class MeetingDetailShareViewTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        sharing = FakeMeetingShareService::install(gateway, {u"m-1"_s});
        // The views are shared by the whole process, so the former set is kept for TearDown to
        // restore. Only the save picker is replaced in the copy.
        previousViews = DesktopViews::current();
        DesktopViews views = previousViews;
        views.savePicker = picker;
        DesktopViews::install(views);
        // Themes are kept between tests, so the catalog and the cache are reset before the window
        // asks for its theme.
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        new QVBoxLayout(window.get());
        window->resize(1000, 800);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        makeContainer();
        // The meeting has to be in place before the page is created, since the page loads it by
        // this id.
        meetings->setItems({QJsonDocument::fromJson(R"({"meetingId": "m-1", "title": "Weekly sync",
            "status": "Completed", "summaryStatus": 1, "summary": "overview",
            "segments": [{"segmentId": "s-1", "text": "Hi", "speakerName": "Alice"}]})")
                                .object()});
        signIn();
        MeetingDetailPage::Params params;
        params.container = container.get();
        params.authService = auth;
        params.meetingId = u"m-1"_s;
        page = new MeetingDetailPage(std::move(params));
        window->layout()->addWidget(page);
        // The body becomes "detail" only after the meeting has arrived, so tests start on a filled
        // page.
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return page->bodyKind() == u"detail"_s;
        }));
        pump();
    }
    void TearDown() override
    {
        // Dialogs and toasts go while the page and window still exist. The page is deleted before
        // settle, so work still pending ends while the container is alive, and the base class is
        // torn down last.
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        // Deleting null does nothing, so this also holds when SetUp stopped before creating the
        // page.
        delete page.data();
        settle();
        window.reset();
        DesktopViews::install(previousViews);
        NolkTheme::clearCacheForTesting();
        AppStateTest::TearDown();
    }
    void pump()
    {
        // State is flushed before events are handled, so that widgets react to it in the same
        // round. It needs the container, which is why SetUp waits for the window without it.
        for (int i = 0; i < 4; ++i) {
            container->flush();
            QCoreApplication::processEvents();
        }
    }
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        // A hidden widget fails here, so a test cannot click something that is not on screen.
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        pump();
    }
    template<typename T = QWidget>
    T *waitKeyed(const QString &key)
    {
        T *found = nullptr;
        waitUntil([&] {
            pump();
            found = window->findChild<T *>(key);
            return found && found->isVisible();
        });
        // After a timeout this is the result of the last lookup: null, or a widget that exists but
        // is still hidden.
        return found;
    }
    void openMenuEntry(const QString &key)
    {
        click(page->header()->moreButton());
        QWidget *entry = waitKeyed(key);
        ASSERT_NE(entry, nullptr);
        // The entry's row takes the click.
        click(entry->findChild<NolkPressable *>());
    }

    std::shared_ptr<FakeMeetingShareService> sharing;
    // Shared with the installed views, so a test can still set the path after SetUp and read the
    // offered name later.
    std::shared_ptr<PathSavePicker> picker = std::make_shared<PathSavePicker>();
    DesktopViews previousViews;
    std::unique_ptr<QWidget> window;
    // Turns null when the page is deleted, whether by TearDown or along with its window.
    QPointer<MeetingDetailPage> page;
};

TEST_F(MeetingDetailShareViewTest, TheShareDialogRefreshesItsLinkPerChoiceCopiesItAndHandsItToTheMailProgram)
{
    // Catches addresses that would go to the system, so the mail link can be read from opened()
    // below.
    ScopedUrlLauncher launcher;
    openMenuEntry(u"meeting-detail-share"_s);
    auto *body = waitKeyed<MeetingShareDialogBody>(u"meeting-share-dialog-body"_s);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(window->findChild<QWidget *>(u"meeting-share-dialog"_s), nullptr);
    NolkCheckbox *minutes = body->optionBox(MeetingShareModule::detailedSummary);
    ASSERT_NE(minutes, nullptr);
    EXPECT_FALSE(minutes->isInteractive()) << "the minutes are always shared";
    // Null means that the dialog has no box for this module.
    EXPECT_EQ(body->optionBox(MeetingShareModule::realtimeInterpretation), nullptr);
    EXPECT_EQ(body->optionBox(MeetingShareModule::translate), nullptr);

    click(body->optionBox(MeetingShareModule::transcript));
    click(body->optionBox(MeetingShareModule::recording));
    EXPECT_TRUE(body->copyButton()->loading()) << "a new link is pending";
    EXPECT_FALSE(body->emailButton()->isInteractive());
    const QString sharePath = FakeMeetingShareService::kSharePath.toString();
    // Waiting for the second request and for the end of loading makes sure that the last request
    // and the link shown belong to the final choice.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return gateway.requestsTo(sharePath).size() == 2 && !body->copyButton()->loading();
    }));
    // The transcript was ticked before the recording, yet the recording comes first: the modules
    // are sent in a fixed order, not in the order of the clicks.
    EXPECT_EQ(gateway.requestsTo(sharePath).last().json().object().value(u"modules"_s).toArray(),
              (QJsonArray {u"DETAILED_SUMMARY"_s, u"RECORDING"_s, u"TRANSCRIPT"_s}));

    click(body->copyButton());
    // The label changes once the copy is done, so the clipboard is read only after that.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return body->copyButton()->semanticLabel() == S::current().shareSheetCopied();
    }));
    const QString link = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(link.contains(u"m=detailed_summary,recording,transcript"_s)) << link.toStdString();

    click(body->emailButton());
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return launcher.opened().size() == 1;
    }));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty()) << "the dialog closes before the mail program opens";
    // Compared in encoded form, where the title "Weekly sync" has a plus sign for its space.
    EXPECT_TRUE(
        launcher.opened().first().toString(QUrl::FullyEncoded).startsWith(u"mailto:?subject=Weekly+sync&body="_s));
}

TEST_F(MeetingDetailShareViewTest, TheExportChooserWaitsForAChoiceOffersTheTranscriptsSwitchesAndSavesTheFile)
{
    // The folder and the exported file in it are removed when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    picker->path = folder.filePath(u"minutes.md"_s);
    openMenuEntry(u"meeting-detail-export"_s);
    auto *dialog = waitKeyed<MeetingCopyContentDialog>(u"meeting-copy-content-dialog"_s);
    ASSERT_NE(dialog, nullptr);
    NolkButton *primary = dialog->panel()->primaryButton();
    ASSERT_NE(primary, nullptr);
    EXPECT_FALSE(primary->isInteractive()) << "nothing is chosen yet";
    EXPECT_FALSE(dialog->optionsBox()->isVisible());

    click(dialog->contentRow(MeetingDetailTab::transcript));
    EXPECT_TRUE(dialog->optionsBox()->isVisible());
    EXPECT_TRUE(dialog->timestampSwitch()->value());
    EXPECT_TRUE(primary->isInteractive());
    // The minutes are chosen last, so they are what the export below has to contain.
    click(dialog->contentRow(MeetingDetailTab::minutes));
    EXPECT_FALSE(dialog->optionsBox()->isVisible()) << "the switches are the transcript's";

    click(dialog->formatRow());
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->formatMenu()->isOpen();
    }));
    NolkPressable *markdown = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // The menu's entry is found by its label among the visible rows of the whole window, as it
        // is not looked up through the dialog.
        for (NolkPressable *row : window->findChildren<NolkPressable *>())
            if (row->isVisible() && row->semanticLabel() == u"Markdown"_s)
                markdown = row;
        return markdown != nullptr;
    }));
    click(markdown);

    click(primary);
    // The chooser closes only after saving, so from here on the file can be read, while the
    // dialog's pointers should no longer be used.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return NolkDialogRoute::openRoutes().isEmpty();
    })) << "a saved export closes the chooser";
    // The name is made of the meeting id, the chosen content and the ending for Markdown.
    EXPECT_EQ(picker->offered, u"m-1-minutes.md"_s);
    QFile saved(picker->path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The body depends on meeting, content and format, so equal bytes show that all three choices
    // reached the service and that the file was written unchanged.
    EXPECT_EQ(saved.readAll(), FakeMeetingShareService::exportBody(u"m-1"_s, u"minutes"_s, u"markdown"_s));
}

} // namespace
} // namespace nolk::test
