#pragma once

#include "tests/unit/media/media_test_support.h"

#include <QtCore/QList>

#include <memory>

namespace nolk::test {

class FakeCloudStorage;
class FakeMeetingService;

// A signed-in engine on the fake gateway with the object store, the private
// cloud and the meeting endpoints, the duplicate lock emptied and the file
// dialog scripted.
class MeetingAudioImportTest : public MediaUploadTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of `size` bytes whose content differs from every other file's of
    // that size (the cloud refuses a second copy of a file by its MD5).
    QString writeFile(const QString &name, qint64 size);

    // The next file dialog answers this one file.
    static void pickWith(const QString &name, const QString &path);
    // A file of this size that takes no room on disk.
    QString sparseFile(const QString &name, qint64 size);
    QList<RecordedRequest> requestsTo(const QString &path) const;

    std::shared_ptr<FakeMeetingService> meetings;
    std::shared_ptr<FakeCloudStorage> cloud;
};

} // namespace nolk::test
