/*
 * Checks the decisions of the file preview service without real windows: which source wins,
 * whether a file is opened, shown in the app or revealed in its folder, and which toast a failure
 * gives. The fixture replaces the opener, the revealer, the toast presenter and the preview views
 * with fakes that record their calls, and serves downloads from a fake gateway. A test runs a
 * request through preview() and then reads those records. Further tests cover the folder for large
 * downloads, the sweep of stale temporary files, and the rules for names and types.
 */
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/desktop_views.h"
#include "app/services/media/chat_image_cache_service.h"
#include "app/services/media/file_preview_service.h"
#include "app/services/media/media_download_leftovers.h"
#include "app/services/media/theme_background_cache_service.h"
#include "runtime/clock/clock.h"
#include "tests/support/coro_wait.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/test_files.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Keeps the messages in the order shown and drops the context and tone, which these tests do not
// compare.
class FilePreviewToasts final : public DesktopToastPresenter {
public:
    void showToast(QObject *, const QString &message, std::optional<NolkTone>) override { messages.append(message); }
    QStringList messages;
};

class FilePreviewServiceTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        // Saved first, because the copy below changes just the toast presenter and TearDown has to
        // put the earlier set back.
        previousViews = DesktopViews::current();
        DesktopViews views = previousViews;
        views.toasts = toasts;
        DesktopViews::install(views);
        // Joins path and type with a bar, so one string comparison covers both. The answer is read
        // at call time, so a test can make the opener fail midway.
        FilePreviewService::setOpenerForTesting([this](const QString &path, const QString &mime) {
            opened.append(path + u'|' + mime);
            return openerAnswer;
        });
        FilePreviewService::setRevealerForTesting([this](QString path) -> QCoro::Task<bool> {
            revealed.append(path);
            // The coroutine captures nothing because its closure is a temporary that dies with
            // this statement, while the coroutine may run later.
            return []() -> QCoro::Task<bool> { co_return true; }();
        });
        FilePreviewService::installViews(FilePreviewViews {
            [this](QObject *, QString path, QString name) -> QCoro::Task<bool> {
                markdown.append(path + u'|' + name);
                // The answer is passed as a parameter, which the coroutine keeps in its own frame;
                // a capture would be lost with the temporary closure.
                return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(markdownAnswer);
            },
            [this](QObject *) -> std::function<void()> {
                // The returned function closes the progress display. Counting both ends lets a
                // test see that a shown display was also closed.
                ++progressShown;
                return [this] { ++progressClosed; };
            },
        });
        gateway.route("GET", u"/files/report.pdf"_s, FakeResponse::raw("%PDF-1.4 report", "application/pdf"));
        gateway.route("GET", u"/files/notes.MD"_s, FakeResponse::raw("# Notes", "application/octet-stream"));
        // The literal is split after \x7f because a hex escape takes in the hex digits that
        // follow, and E is one. The body begins like an ELF program although it is served as a
        // PDF.
        gateway.route("GET", u"/files/tool"_s,
                      FakeResponse::raw("\x7f"
                                        "ELF\x02\x01\x01 binary",
                                        "application/pdf"));
        gateway.route("GET", u"/files/launcher"_s,
                      FakeResponse::raw("[Desktop Entry]\nExec=sh -c evil\n", "application/octet-stream"));
    }
    void TearDown() override
    {
        // The installed views capture this fixture, so they must be gone before it is destroyed.
        FilePreviewService::installViews({});
        DesktopViews::install(previousViews);
        NetworkTestFixture::TearDown();
    }
    // Runs a request to its end, with toasts when feedback is set. A wait that runs out comes back
    // as openFailed, so it fails the checks that expect another result.
    FilePreviewResult preview(FilePreviewRequest request, bool feedback = false)
    {
        FilePreviewService &service = FilePreviewService::instance();
        return test::waitFor(feedback ? service.previewWithFeedback(&context, std::move(request))
                                      : service.preview(&context, std::move(request)))
            .value_or(FilePreviewResult::openFailed);
    }
    // A different signature gives another address for the same file, which is what the cache tests
    // need.
    QString url(const QString &path, const QString &signature = u"s1"_s) const
    {
        return gateway.url(path + u"?Expires=9&Signature="_s + signature).toString();
    }

    QObject context;
    DesktopViews previousViews;
    // Shared with the installed views, so the test can read the messages the service sent to them.
    std::shared_ptr<FilePreviewToasts> toasts = std::make_shared<FilePreviewToasts>();
    QStringList opened;
    QStringList revealed;
    QStringList markdown;
    bool openerAnswer = true;
    bool markdownAnswer = true;
    int progressShown = 0;
    int progressClosed = 0;
};

TEST_F(FilePreviewServiceTest, ALocalFileWinsAndAMissingOneFallsBackToTheUrl)
{
    const QString local = localFile(u"mine.pdf"_s, "%PDF-1.4 local");
    EXPECT_EQ(preview({local, u"application/pdf"_s, u"mine.pdf"_s, {}, url(u"/files/report.pdf"_s)}),
              FilePreviewResult::success);
    EXPECT_EQ(opened, (QStringList {local + u"|application/pdf"_s}));
    // With a usable local file the URL is not even requested.
    EXPECT_TRUE(gateway.requestsTo(u"/files/report.pdf"_s).isEmpty());

    opened.clear();
    // The local path does not exist, so the service turns to the URL instead of reporting
    // fileNotFound.
    EXPECT_EQ(preview({local + u".gone"_s, {}, u"report.pdf"_s, {}, url(u"/files/report.pdf"_s)}),
              FilePreviewResult::success);
    ASSERT_EQ(opened.size(), 1);
    // Takes the part before the first bar, which is the path without its type.
    const QString cached = opened.first().section(u'|', 0, 0);
    EXPECT_EQ(QFileInfo(cached).absolutePath(), FilePreviewService::folder());
    EXPECT_TRUE(cached.endsWith(u".pdf"_s));
    EXPECT_EQ(progressShown, 1);
    EXPECT_EQ(progressClosed, 1);
    // The same file signed again opens from the one cached copy.
    opened.clear();
    EXPECT_EQ(preview({{}, {}, u"report.pdf"_s, {}, url(u"/files/report.pdf"_s, u"s2"_s)}), FilePreviewResult::success);
    EXPECT_EQ(opened.first().section(u'|', 0, 0), cached);
    EXPECT_EQ(gateway.requestsTo(u"/files/report.pdf"_s).size(), 1);
    // Still 1 from the download before: opening a cached copy shows no progress.
    EXPECT_EQ(progressShown, 1);
    EXPECT_FALSE(QFile::permissions(cached) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

TEST_F(FilePreviewServiceTest, MarkdownOpensInTheAppByNameOrType)
{
    // The type says nothing useful here, so the name decides, and its upper-case ending must
    // count.
    EXPECT_EQ(preview({{}, u"application/octet-stream"_s, u"notes.MD"_s, {}, url(u"/files/notes.MD"_s)}),
              FilePreviewResult::success);
    const QString typed = localFile(u"plain.txt"_s, "# Title");
    // The opposite case: the name ends in .txt and the type decides, with its charset parameter
    // ignored.
    EXPECT_EQ(preview({typed, u"text/markdown; charset=utf-8"_s, {}, {}, {}}), FilePreviewResult::success);
    ASSERT_EQ(markdown.size(), 2);
    EXPECT_TRUE(markdown.at(0).endsWith(u"|notes.MD"_s));
    // The request gave no name, so the page gets the one from the path.
    EXPECT_EQ(markdown.at(1), typed + u"|plain.txt"_s);
    EXPECT_TRUE(opened.isEmpty());
    // Closed before the text was read.
    markdownAnswer = false;
    EXPECT_EQ(preview({typed, u"text/x-markdown"_s, {}, {}, {}}), FilePreviewResult::openFailed);
}

TEST_F(FilePreviewServiceTest, ProgramsAndDesktopEntriesAreShownInTheirFolderNeverOpened)
{
    // Two cases are downloads and two are local files. The first is recognized by its content,
    // since neither the name nor the served type gives it away.
    const struct {
        QString name;
        QString path;
        QString url;
    } cases[] = {
        {u"report.pdf"_s, {}, url(u"/files/tool"_s)}, // ELF content under a harmless name
        {u"start.desktop"_s, {}, url(u"/files/launcher"_s)},
        {u"install.sh"_s, localFile(u"install.sh"_s, "echo hi\n"), {}},
        {u"App.AppImage"_s, localFile(u"App.AppImage"_s, "data"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        revealed.clear();
        EXPECT_EQ(preview({c.path, {}, c.name, {}, c.url}), FilePreviewResult::shownInFolder);
        ASSERT_EQ(revealed.size(), 1);
        // The revealed file must carry no execute bit, so that starting it from the folder does
        // not simply run it.
        EXPECT_FALSE(QFile::permissions(revealed.first()) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FilePreviewServiceTest, EachFailureHasItsToast)
{
    struct Case {
        FilePreviewRequest request;
        FilePreviewResult result;
        QString toast;
    };
    const std::vector<Case> cases = {
        {{}, FilePreviewResult::missingSource, u"无可预览的文件"_s},
        {{u"/nowhere/x.pdf"_s, {}, {}, {}, {}}, FilePreviewResult::fileNotFound, u"文件不存在"_s},
        {{{}, {}, u"x.pdf"_s, {}, url(u"/files/missing"_s)}, FilePreviewResult::downloadFailed, u"文件下载失败"_s},
        {{localFile(u"a.pdf"_s, "x"), {}, {}, {}, {}}, FilePreviewResult::openFailed, u"无法打开文件"_s},
    };
    // This matters to the last case alone; the others fail before a file reaches the opener.
    openerAnswer = false;
    for (const Case &c : cases) {
        toasts->messages.clear();
        EXPECT_EQ(preview(c.request, true), c.result);
        // Compares the whole list, so a second toast for the same failure would fail as well.
        EXPECT_EQ(toasts->messages, QStringList {c.toast});
    }
    openerAnswer = true;
    toasts->messages.clear();
    EXPECT_EQ(preview({localFile(u"b.pdf"_s, "x"), {}, {}, {}, {}}, true), FilePreviewResult::success);
    EXPECT_TRUE(toasts->messages.isEmpty());
}

TEST_F(FilePreviewServiceTest, AnnouncedGiantsGoToThePrivateTemporaryFolder)
{
    // The announced size picks the folder: 600 MiB is claimed while the gateway sends a few bytes.
    // The outer optional belongs to the wait, the inner one is empty when the download failed.
    const std::optional<std::optional<QString>> path = test::waitFor(FilePreviewService::instance().downloadPreviewFile(
        600 * 1024 * 1024, u"big.pdf"_s, url(u"/files/report.pdf"_s)));
    ASSERT_TRUE(path && *path);
    EXPECT_EQ(QFileInfo(**path).absolutePath(), FilePreviewService::tempFolder());
    EXPECT_TRUE(FilePreviewService::tempFolder().contains(u"/nolk-"_s));
    EXPECT_TRUE((**path).endsWith(u".pdf"_s));
    // The mask keeps the owner, group and other bits and leaves out 0x0700, Qt's bits for the
    // current user. What remains must be 0x6000, read and write for the owner alone.
    EXPECT_EQ(QFile::permissions(**path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(QDir(FilePreviewService::folder()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// The start's sweep of what killed downloads left, with real files: the
// temporaries named as the program's downloads name theirs, in its own
// download folders, go unless a running download still writes them; nothing
// else is touched, and no folder is made.
TEST(MediaDownloadLeftoversTest, TheSweepRemovesOnlyStaleTemporariesOfTheProgramsOwnDownloads)
{
    // Linux hands out process numbers below pid_max, so the limit itself belongs to no process.
    QFile pidMax(u"/proc/sys/kernel/pid_max"_s);
    ASSERT_TRUE(pidMax.open(QIODevice::ReadOnly));
    // A number no process has, one that runs (the one that started this test), this one.
    const QString gone = QString::fromLatin1(pidMax.readAll().trimmed());
    const QString live = QString::number(::getppid());
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QString temporary = FilePreviewService::tempFolder();
    const QString images = ChatImageCacheService::folder();
    // An empty folder would turn the paths built below into names directly under the root.
    ASSERT_FALSE(temporary.isEmpty());
    ASSERT_TRUE(QDir().mkpath(images));
    const QString outside = QFileInfo(temporary).absolutePath();
    // The number after ".download-" is a process number. A gone process loses its file already at
    // 0 minutes. A live one keeps it at 1 minute but not at 11, as the number may have passed to
    // another process. This process's own number does not protect a download it is not running.
    // Files with other names stay even at 60 minutes, so age alone removes nothing.
    const struct {
        const char *what;
        QString folder;
        QString name;
        std::chrono::minutes age;
        bool kept;
    } files[] = {
        {"a large preview killed mid-way", temporary, u".download-"_s + gone + u"-4.part.tmp-"_s + gone + u"-9f3c"_s,
         0min, false},
        {"its partial", temporary, u".download-"_s + gone + u"-4.part"_s, 0min, false},
        {"a running program's download", temporary, u".download-"_s + live + u"-1.part.tmp-"_s + live + u"-1"_s, 1min,
         true},
        {"one whose number a new process has", temporary, u".download-"_s + live + u"-2.part.tmp-"_s + live + u"-2"_s,
         11min, false},
        {"an earlier run under this number", temporary, u".download-"_s + own + u"-77.part"_s, 0min, false},
        {"a whole preview", temporary, u"0b6e2e4c-1d2f-4c55-9a57-0e0d7c3a9b11.mp4"_s, 60min, true},
        {"a name not of ours", temporary, u"notes.part"_s, 60min, true},
        {"a picture killed mid-way", images, u".download-"_s + gone + u"-3.part"_s, 0min, false},
        {"a picture", images, u"5d41402abc4b2a76b9719d911017c592.png"_s, 60min, true},
        {"the cache's index", images, u".cache_meta.json"_s, 60min, true},
        {"ours by name, outside the download folders", outside, u".download-"_s + gone + u"-5.part"_s, 0min, true},
    };
    // Ages are counted back from the program's clock rather than from the system time.
    const QDateTime now = Clock::current().now();
    for (const auto &f : files) {
        QFile file(f.folder + u'/' + f.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << f.what;
        // A sparse file: its size counts, its blocks are not written.
        ASSERT_TRUE(file.resize(618 * 1024 * 1024)) << f.what;
        // Set after resizing, which would itself stamp a new modification time.
        ASSERT_TRUE(file.setFileTime(now.addSecs(-60 * f.age.count()), QFileDevice::FileModificationTime)) << f.what;
    }

    removeStaleMediaDownloads();
    for (const auto &f : files)
        EXPECT_EQ(QFileInfo::exists(f.folder + u'/' + f.name), f.kept) << f.what;
    EXPECT_FALSE(QFileInfo::exists(FilePreviewService::folder())) << "no cache folder is made";
    EXPECT_FALSE(QFileInfo::exists(ThemeBackgroundCacheService::folder()));
}

TEST(FilePreviewRulesTest, NamesAndTypesFollowTheirRules)
{
    // Outer blanks are trimmed, and query and fragment are emptied while their marks stay, so
    // "?x=1#f" becomes "?#".
    EXPECT_EQ(FilePreviewService::_urlWithoutQuery(u" https://h/a/b.pdf?x=1#f "_s), u"https://h/a/b.pdf?#"_s);
    const auto a = FilePreviewService::_cacheFilenameForUrl(u"https://h/a.pdf?sig=1"_s, u"a.pdf"_s);
    // Two signatures of one file must share a name, or each new signature would download it again.
    EXPECT_EQ(a, FilePreviewService::_cacheFilenameForUrl(u"https://h/a.pdf?sig=2"_s, u"a.pdf"_s));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->endsWith(u".pdf"_s));
    // A name that is nothing but a dot and a word gives no usable ending, so .bin is taken.
    EXPECT_TRUE(FilePreviewService::_cacheFilenameForUrl(u"https://h/a"_s, u".hidden"_s)->endsWith(u".bin"_s));
    // After the last dot comes "/etc". Used as an ending it would put a slash into the file name,
    // so this falls back to .bin too.
    EXPECT_TRUE(FilePreviewService::_cacheFilenameForUrl(u"https://h/a"_s, u"x./../../etc"_s)->endsWith(u".bin"_s));
    // A blank URL gives no name at all, even with a good file name beside it.
    EXPECT_FALSE(FilePreviewService::_cacheFilenameForUrl(u"  "_s, u"a.pdf"_s));
    // The type is compared without regard to case, surrounding blanks or parameters.
    EXPECT_TRUE(FilePreviewService::isMarkdownFile({}, u" TEXT/Markdown ;charset=utf-8"_s, {}));
    EXPECT_TRUE(FilePreviewService::isMarkdownFile(u"/a/b.markdown"_s, {}, {}));
    EXPECT_FALSE(FilePreviewService::isMarkdownFile(u"/a/b.txt"_s, u"text/plain"_s, u"b.txt"_s));
}

} // namespace
} // namespace nolk::test
