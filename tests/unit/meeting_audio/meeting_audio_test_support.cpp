/*
 * Prepares meeting audio import tests on top of the media upload fixture: it installs the fake
 * services on the gateway, scripts the file dialog, makes input files and filters the recorded
 * requests. The base SetUp runs first and the base TearDown last. The upload lock is reset at both
 * ends, since it is static and would carry over to the next test.
 */
#include "tests/unit/meeting_audio/meeting_audio_test_support.h"

#include "app/services/core/desktop_file_picker.h"
#include "app/services/meeting/recordings/meeting_audio_upload_task.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

using namespace Qt::StringLiterals;

namespace nolk::test {

void MeetingAudioImportTest::SetUp()
{
    MediaUploadTest::SetUp();
    meetings = FakeMeetingService::install(gateway);
    cloud = FakeCloudStorage::install(gateway);
    MeetingRecordingUploadLock::resetForTesting();
}

QString MeetingAudioImportTest::writeFile(const QString &name, qint64 size)
{
    const QString path = MediaUploadTest::writeFile(name, size);
    QFile file(path);
    // ReadWrite keeps the bytes already written, where WriteOnly alone would empty the file. Only
    // the start is replaced by the name, cut to size so the file does not grow.
    if (path.isEmpty() || !file.open(QIODevice::ReadWrite))
        return {};
    file.write(name.toUtf8().left(size));
    return path;
}

void MeetingAudioImportTest::TearDown()
{
    MeetingRecordingUploadLock::resetForTesting();
    MediaUploadTest::TearDown();
}

void MeetingAudioImportTest::pickWith(const QString &name, const QString &path)
{
    DesktopFilePicker::setDialogForTesting(
        [name, path](DesktopPickFilesRequest request) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
            // Any other request gets the answer of a closed dialog, so a wrong filter shows up as
            // a cancelled pick.
            if (request.type != DesktopFileType::custom
                || request.allowedExtensions != QStringList {u"mp3"_s, u"wav"_s, u"m4a"_s})
                co_return std::nullopt;
            co_return DesktopFilePickerResult {{DesktopPickedFile {name, path}}};
        });
}

QString MeetingAudioImportTest::sparseFile(const QString &name, qint64 size)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/sparse"_s;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    // resize() extends the file without writing data.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size))
        return {};
    return file.fileName();
}

QList<RecordedRequest> MeetingAudioImportTest::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : gateway.requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

} // namespace nolk::test
