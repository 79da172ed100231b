/*
 * Checks that the file picker opens in the folder of the last pick and stores a new folder after a
 * pick. Most tests replace the dialog step with a queued answer, run the coroutine to its end with
 * waitFor, then compare the recorded request and the stored preference. The last test goes through
 * the installed Qt views instead and drives a real QFileDialog from a timer.
 */
#include "app/services/core/desktop_file_picker.h"
#include "app/services/core/desktop_views.h"
#include "app/widgets/desktop/desktop_qt_views.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kKey = DesktopFilePickerPrefs::kLastOpenDirectoryKey.toString();

std::optional<QString> remembered()
{
    return PreferencesStore::instance().getString(kKey);
}

QString makeFolder(const QString &name)
{
    const QString path = TestEnvironment::root() + u'/' + name;
    QDir().mkpath(path);
    return path;
}

DesktopFilePickerResult picked(const QStringList &paths)
{
    // Builds the answer from path text alone, so the files need not exist on disk.
    DesktopFilePickerResult result;
    for (const QString &path : paths)
        result.files.append({QFileInfo(path).fileName(), path});
    return result;
}

// The dialog step answers what the test queued and records where it opened.
class DesktopFilePickerTest : public DesktopServicesTest {
protected:
    void SetUp() override
    {
        DesktopServicesTest::SetUp();
        DesktopFilePicker::setDialogForTesting(
            [this](DesktopPickFilesRequest request) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
                m_requests.append(request);
                // The answer is a parameter rather than a capture: a coroutine copies its
                // parameters into its frame, while captures live in the lambda object, which is
                // gone once this statement ends.
                return [](std::optional<DesktopFilePickerResult> answer)
                           -> QCoro::Task<std::optional<DesktopFilePickerResult>> { co_return answer; }(m_answer);
            });
    }
    std::optional<DesktopFilePickerResult> pick(DesktopFilePicker::Options options = {})
    {
        // Flattens two optionals, so a wait without a result and a cancelled dialog both come back
        // as nullopt.
        return test::waitFor(DesktopFilePicker::pickFiles(options)).value_or(std::nullopt);
    }

    QList<DesktopPickFilesRequest> m_requests;
    std::optional<DesktopFilePickerResult> m_answer;
};

TEST_F(DesktopFilePickerTest, OpensInTheFolderOfTheLastPick)
{
    // Only the folder is created. talk.mp3 never exists, so the stored folder depends on the
    // directory being there, not the file.
    const QString audio = makeFolder(u"audio"_s);
    m_answer = picked({audio + u"/talk.mp3"_s});
    const auto first = pick({DesktopFileType::custom, QStringList {u"mp3"_s, u"wav"_s, u"m4a"_s}, false});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->paths(), QStringList {audio + u"/talk.mp3"_s});
    ASSERT_EQ(m_requests.size(), 1);
    EXPECT_EQ(m_requests[0].initialDirectory, std::nullopt);
    EXPECT_EQ(m_requests[0].type, DesktopFileType::custom);
    EXPECT_EQ(m_requests[0].allowedExtensions, (QStringList {u"mp3"_s, u"wav"_s, u"m4a"_s}));
    EXPECT_EQ(remembered(), audio);

    // Another feature opens there too; cancelling changes nothing.
    m_answer.reset();
    EXPECT_EQ(pick({DesktopFileType::any, std::nullopt, true}), std::nullopt);
    EXPECT_EQ(m_requests[1].initialDirectory, audio);
    EXPECT_TRUE(m_requests[1].allowMultiple);
    // An engaged result with no files differs from a cancelled dialog, yet it must leave the
    // stored folder alone too.
    m_answer = DesktopFilePickerResult {};
    pick();
    EXPECT_EQ(remembered(), audio);
}

TEST_F(DesktopFilePickerTest, RemembersTheFirstFileWhoseFolderExists)
{
    const QString docs = makeFolder(u"docs"_s);
    const QString notes = makeFolder(u"notes"_s);
    // The folder gone is never created, so its file is passed over. Both docs and notes exist, and
    // docs wins by coming first.
    m_answer = picked({TestEnvironment::root() + u"/gone/a.txt"_s, docs + u"/b.md"_s, notes + u"/c.md"_s});
    pick();
    EXPECT_EQ(remembered(), docs);

    // Null and blank entries are skipped, and the spaces after d.pdf do not stop notes from being
    // found.
    test::waitFor(DesktopFilePickerPrefs::rememberPickedPaths({std::nullopt, u"   "_s, notes + u"/d.pdf  "_s}));
    EXPECT_EQ(remembered(), notes);
    // No folder exists: the old value stays.
    test::waitFor(DesktopFilePickerPrefs::rememberPickedPaths({u"/no/such/folder/x"_s, u"/no/such/y/"_s}));
    EXPECT_EQ(remembered(), notes);
    // A bare name stands in the current folder; a trailing separator is not a segment.
    test::waitFor(DesktopFilePickerPrefs::rememberPickedPaths({u"bare-name.txt"_s}));
    EXPECT_EQ(remembered(), u"."_s);
    // With the trailing separators dropped, sub is the last segment and docs its parent. The
    // folder sub is never created.
    test::waitFor(DesktopFilePickerPrefs::rememberPickedPaths({docs + u"/sub//"_s}));
    EXPECT_EQ(remembered(), docs);
}

TEST_F(DesktopFilePickerTest, ADeletedFolderOpensTheDefaultAndStaysStoredUntilTheNextPick)
{
    const QString old = makeFolder(u"old"_s);
    // Stored with spaces around it to show that reading trims the value before looking for the
    // folder.
    test::waitFor(PreferencesStore::instance().setString(kKey, u"  "_s + old + u"  "_s));
    EXPECT_EQ(test::waitFor(DesktopFilePickerPrefs::readInitialDirectory()).value_or(std::nullopt), old);
    ASSERT_TRUE(QDir(old).removeRecursively());
    m_answer.reset();
    // This pick is cancelled, so nothing overwrites the stored path. The request falls back to no
    // initial directory while the preference survives.
    pick();
    EXPECT_EQ(m_requests.last().initialDirectory, std::nullopt);
    EXPECT_EQ(remembered()->trimmed(), old);
}

// The real dialog, driven on the offscreen platform without a modal wait.
TEST(DesktopFilePickerDialogTest, QtDialogOpensInTheInitialFolderAndReturnsTheSelection)
{
    const QString folder = makeFolder(u"picks"_s);
    QFile file(folder + u"/memo.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    DesktopPickFilesRequest request;
    request.type = DesktopFileType::custom;
    request.allowedExtensions = QStringList {u"txt"_s, u"md"_s};
    request.initialDirectory = folder;

    QString openedIn;
    QString filter;
    // Queued before the dialog is opened, so it fires once waitFor runs the event loop. The
    // reference captures hold because the wait ends within this test body.
    QTimer::singleShot(0, [&] {
        QFileDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<QFileDialog *>(widget);
                candidate && candidate->objectName() == u"desktop-file-picker"_s)
                dialog = candidate;
        }
        // Without a dialog nothing gets accepted, and the test then fails on the result of the
        // wait below.
        if (!dialog)
            return;
        openedIn = dialog->directory().absolutePath();
        filter = dialog->nameFilters().join(u';');
        dialog->selectFile(folder + u"/memo.txt"_s);
        // QFileDialog declares accept as protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own accept still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    installDesktopQtViews();
    // The outer optional tells whether the wait finished within five seconds, the inner one
    // whether the dialog returned a selection.
    const auto result = test::waitFor(DesktopViews::current().openFiles(request), std::chrono::seconds(5));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->paths(), QStringList {folder + u"/memo.txt"_s});
    EXPECT_EQ((*result)->files.first().name, u"memo.txt"_s);
    EXPECT_EQ(openedIn, folder);
    EXPECT_TRUE(filter.contains(u"*.txt *.md"_s)) << filter.toStdString();
}

} // namespace
} // namespace nolk::test
