/*
 * Runs the file preview with the desktop views over a real window, from the request to the page,
 * spinner and toasts that the user sees. A test starts a preview without waiting for it, looks up
 * the open page among the dialog routes, acts on it with mouse or keyboard, and then waits for the
 * result. Files that are not Markdown end at a fake opener that records their paths. Views,
 * dialogs, toasts and the opener are shared by the whole process, so the fixture puts the views
 * back and clears the screen after each test.
 */
#include "app/services/core/desktop_views.h"
#include "app/services/media/file_preview_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/desktop_qt_views.h"
#include "app/widgets/media/file_preview_markdown_page.h"
#include "tests/support/coro_wait.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/test_files.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The preview with the app's own views over a real window.
class FilePreviewPageTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        installDesktopQtViews();
        // Records the path and reports success, so no outside program is started for the file.
        FilePreviewService::setOpenerForTesting([this](const QString &path, const QString &) {
            opened.append(path);
            return true;
        });
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        // Showing a window takes effect through the event loop. The tests check visibility and
        // send clicks, so they wait until the window is really exposed.
        ASSERT_TRUE(waitUntil([this] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }
    // Dialogs and toasts go while their window still exists, and the earlier views return before
    // the network fixture is taken down.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        window.reset();
        DesktopViews::install(previousViews);
        NetworkTestFixture::TearDown();
    }

    // Starts the preview and returns at once, so the test can work with the page while the task is
    // pending. The shared optional is filled when the task ends.
    std::shared_ptr<std::optional<FilePreviewResult>> start(QObject *context, FilePreviewRequest request)
    {
        return startTask(FilePreviewService::instance().previewWithFeedback(context, std::move(request)));
    }
    // Returns an empty optional when the wait runs out, which then fails the comparison with the
    // expected result too.
    static std::optional<FilePreviewResult> finish(const std::shared_ptr<std::optional<FilePreviewResult>> &result)
    {
        EXPECT_TRUE(waitUntil([&result] { return result->has_value(); }));
        return *result;
    }
    // Finds the page by the type of a route's content, or answers null when none is open. The
    // pointer is borrowed and goes with its route, so tests look it up again after a close.
    FilePreviewMarkdownPage *page() const
    {
        for (NolkDialogRoute *route : NolkDialogRoute::openRoutes()) {
            if (auto *shown = qobject_cast<FilePreviewMarkdownPage *>(route->content()))
                return shown;
        }
        return nullptr;
    }
    // The spinner has no type of its own to look for here, so it is known by its object name; a
    // route may have no content, hence the null check.
    static bool spinnerShows()
    {
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return std::any_of(open.cbegin(), open.cend(), [](NolkDialogRoute *route) {
            return route->content() && route->content()->objectName() == u"file-preview-blocking-spinner"_s;
        });
    }
    // Waits after dismissing, so a toast still leaving the screen is not counted for the next
    // case.
    static void clearToasts()
    {
        dismissAllNolkToasts();
        EXPECT_TRUE(waitUntil([] { return nolkToastsOnScreen().isEmpty(); }));
    }
    static QStringList toasts()
    {
        QStringList texts;
        for (NolkToast *toast : nolkToastsOnScreen())
            texts.append(toast->messageText()->text());
        return texts;
    }
    static void pressClose(FilePreviewMarkdownPage *shown)
    {
        auto *close = shown->findChild<NolkIconButton *>(u"file-preview-markdown-close"_s);
        ASSERT_TRUE(close);
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    }
    QString url(const QString &path) const { return gateway.url(path + u"?Expires=9&Signature=s1"_s).toString(); }

    // Initialized when the fixture is constructed, before SetUp installs the Qt views, so it holds
    // what TearDown has to restore.
    const DesktopViews previousViews = DesktopViews::current();
    std::unique_ptr<QWidget> window;
    QStringList opened;
};

TEST_F(FilePreviewPageTest, MarkdownOpensFullWindowAsSelectableTextAndClosingAfterTheReadSucceeds)
{
    const QString path = localFile(u"notes.md"_s, "# 周会纪要\n\n- 第一项 **重点**\n- 第二项\n");
    const auto result = start(window.get(), {path, {}, u"notes.md"_s, {}, {}});
    // The page must have read its text before it is closed: a close before that counts as not
    // opened.
    ASSERT_TRUE(waitUntil([this] { return page() && page()->textRead(); }));
    FilePreviewMarkdownPage *shown = page();
    EXPECT_EQ(shown->window(), window.get());
    EXPECT_EQ(shown->size(), window->size());
    EXPECT_EQ(shown->findChild<NolkText *>(u"file-preview-markdown-title"_s)->text(), u"notes.md"_s);
    ASSERT_TRUE(shown->markdownView());
    EXPECT_TRUE(shown->markdownView()->isVisible());
    EXPECT_TRUE(shown->markdownView()->toPlainText().contains(u"周会纪要"_s));
    EXPECT_TRUE(shown->markdownView()->toPlainText().contains(u"重点"_s));
    // Rendered, not shown as source.
    EXPECT_FALSE(shown->markdownView()->toPlainText().contains(u"**"_s));
    EXPECT_TRUE(shown->markdownView()->textInteractionFlags() & Qt::TextSelectableByMouse);

    pressClose(shown);
    EXPECT_EQ(finish(result), FilePreviewResult::success);
    EXPECT_FALSE(page());
    // A successful preview is silent, and Markdown stays in the app, so the opener must not have
    // been called.
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FilePreviewPageTest, EachOutcomeShowsItsToastOverTheWindow)
{
    struct Case {
        const char *name;
        FilePreviewRequest request;
        // What the user does with the page, when one opens.
        std::function<void(FilePreviewMarkdownPage *)> onPage;
        FilePreviewResult result;
        QStringList toasts;
        // True when the file goes to the opener, which must then have recorded exactly the
        // request's local path; otherwise it must have recorded nothing.
        bool toOpener = false;
    };
    // Eight bytes: four for "# a ", then 0xFF and 0xFE, which never occur in UTF-8, then a space
    // and b. The file exists and can be opened, yet its text cannot be decoded.
    const QString unreadable = localFile(u"broken.md"_s, QByteArray("# a \xff\xfe b", 8));
    const QString notes = localFile(u"plan.markdown"_s, "# 计划");
    const QString pdf = localFile(u"report.pdf"_s, "%PDF-1.4");
    const std::vector<Case> cases = {
        {"unreadable text",
         {unreadable, {}, {}, {}, {}},
         [](FilePreviewMarkdownPage *shown) {
             ASSERT_TRUE(waitUntil([shown] { return shown->readFailed(); }));
             auto *failed = shown->findChild<NolkText *>(u"file-preview-markdown-read-failed"_s);
             EXPECT_TRUE(failed->isVisible());
             EXPECT_EQ(failed->text(), u"无法读取文件"_s);
             EXPECT_FALSE(shown->markdownView());
             pressClose(shown);
         },
         FilePreviewResult::openFailed,
         {u"无法打开文件"_s}},
        {"escape after the read",
         {notes, {}, {}, {}, {}},
         [](FilePreviewMarkdownPage *shown) {
             ASSERT_TRUE(waitUntil([shown] { return shown->textRead(); }));
             // Escape goes to the topmost route. Although the text was read, this ends as
             // openFailed, whereas the close button would have given success.
             QTest::keyClick(NolkDialogRoute::openRoutes().last(), Qt::Key_Escape);
         },
         FilePreviewResult::openFailed,
         {u"无法打开文件"_s}},
        {"other files", {pdf, u"application/pdf"_s, {}, {}, {}}, {}, FilePreviewResult::success, {}, true},
        {"no source", {}, {}, FilePreviewResult::missingSource, {u"无可预览的文件"_s}},
        {"gone", {pdf + u".gone"_s, {}, {}, {}, {}}, {}, FilePreviewResult::fileNotFound, {u"文件不存在"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded paths and the toasts outlive a case, so both are emptied before the next
        // preview starts.
        opened.clear();
        clearToasts();
        const auto result = start(window.get(), c.request);
        // Cases that open no page leave this function empty, and calling an empty std::function
        // would throw.
        if (c.onPage) {
            ASSERT_TRUE(waitUntil([this] { return page() != nullptr; }));
            c.onPage(page());
        }
        EXPECT_EQ(finish(result), c.result);
        EXPECT_FALSE(page());
        EXPECT_EQ(toasts(), c.toasts);
        EXPECT_EQ(opened, c.toOpener ? QStringList {c.request.localPath} : QStringList());
    }
}

TEST_F(FilePreviewPageTest, ClosingThePageBeforeTheTextIsReadAnswersFalse)
{
    // A pipe with no writer keeps the read waiting until the test lets it go.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString fifo = folder + u"/slow.md"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Calls the page's function directly instead of going through the service, so the answer is a
    // bare bool rather than a FilePreviewResult.
    const auto shown = startTask(showFilePreviewMarkdownPage(window.get(), fifo, u"slow.md"_s));
    ASSERT_TRUE(waitUntil([this] { return page() != nullptr; }));
    auto *spinner = page()->findChild<NolkSpinner *>(u"file-preview-markdown-spinner"_s);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(page()->textRead());
    pressClose(page());
    ASSERT_TRUE(waitUntil([&shown] { return shown->has_value(); }));
    EXPECT_EQ(**shown, false);
    // Let the read end: opening the writer meets the waiting reader.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    // Opening a pipe for writing waits for a reader, so success shows the read was still pending.
    // Closing the writer straight away gives that reader end of file.
    ASSERT_GE(writer, 0);
    ::close(writer);
    // The pending read uses a pool thread; waiting here keeps it from running on into the next
    // test.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(FilePreviewPageTest, TheSpinnerShowsWhileTheDownloadRunsAndGoesOnEveryOutcome)
{
    auto *context = new QWidget(window.get());
    context->resize(300, 200);
    context->show();
    // Turns null when the widget is deleted, so the handler and the later check never hold a
    // dangling pointer.
    QPointer<QWidget> contextGuard(context);
    QList<bool> spinnerDuringDownload;
    // Wraps a response so that the spinner is sampled inside the request handler, at a moment when
    // the download cannot have finished yet.
    const auto serve = [&spinnerDuringDownload](FakeResponse response) {
        return [&spinnerDuringDownload, response](const RecordedRequest &) {
            spinnerDuringDownload.append(spinnerShows());
            return response;
        };
    };
    gateway.route("GET", u"/files/guide.md"_s, serve(FakeResponse::raw("# 指南", "text/markdown")));
    gateway.route("GET", u"/files/missing.pdf"_s, serve(FakeResponse::error(404)));
    gateway.route("GET", u"/files/late.pdf"_s, [&](const RecordedRequest &) {
        spinnerDuringDownload.append(spinnerShows());
        // The asking view goes while its download runs.
        delete contextGuard.data();
        return FakeResponse::raw("%PDF-1.4", "application/pdf");
    });

    const auto downloaded = start(context, {{}, {}, u"guide.md"_s, {}, url(u"/files/guide.md"_s)});
    ASSERT_TRUE(waitUntil([this] { return page() != nullptr; }));
    // The spinner has to be gone once the page is open, not just after the preview ends.
    EXPECT_FALSE(spinnerShows());
    ASSERT_TRUE(waitUntil([this] { return page()->textRead(); }));
    pressClose(page());
    EXPECT_EQ(finish(downloaded), FilePreviewResult::success);

    const auto failed = start(context, {{}, {}, u"missing.pdf"_s, {}, url(u"/files/missing.pdf"_s)});
    EXPECT_EQ(finish(failed), FilePreviewResult::downloadFailed);
    EXPECT_FALSE(spinnerShows());
    EXPECT_EQ(toasts(), QStringList {u"文件下载失败"_s});

    clearToasts();
    // Losing the asking view does not cancel the preview: the file is still opened, the spinner is
    // still removed and no toast appears.
    const auto orphaned = start(context, {{}, {}, u"late.pdf"_s, {}, url(u"/files/late.pdf"_s)});
    EXPECT_EQ(finish(orphaned), FilePreviewResult::success);
    EXPECT_FALSE(contextGuard);
    EXPECT_FALSE(spinnerShows());
    EXPECT_TRUE(toasts().isEmpty());
    // Just late.pdf reached the opener: guide.md was shown in the page and missing.pdf never
    // arrived.
    EXPECT_EQ(opened.size(), 1);

    // One sample from each of the three downloads, the failed one included.
    EXPECT_EQ(spinnerDuringDownload, (QList<bool> {true, true, true}));
}

} // namespace
} // namespace nolk::test
