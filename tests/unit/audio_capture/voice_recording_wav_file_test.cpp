/*
 * Checks recording files on the real file system: the bytes written, who may read them, and when
 * they are deleted. A recording is created, appended to and finished, and its file lives only as
 * long as the owning object. The process id in the file name lets a later sweep tell leftovers
 * from recordings still in use.
 */
#include "app/services/audio/voice_recording_wav_file.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Does no bounds check: the caller must know that four bytes follow at. The test below asserts the
// file size before it reads a field.
quint32 le32At(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16At(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which the size check then catches, as
    // even an empty recording has 44 bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VoiceRecordingWavFileTest, PacksTheChunksBehindTheExactHeader)
{
    struct Case {
        const char *what;
        QList<QByteArray> chunks;
        qint64 pcm;
    };
    const std::vector<Case> cases {
        {"nothing recorded", {}, 0},
        {"one second in three chunks", {QByteArray(10240, 'a'), QByteArray(10240, 'b'), QByteArray(11520, 'c')}, 32000},
        {"an odd byte count, unpadded", {QByteArray(3, 'x')}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VoiceRecordingWavFile> wav = VoiceRecordingWavFile::create();
        ASSERT_TRUE(wav);
        QByteArray pcm;
        for (const QByteArray &chunk : c.chunks) {
            ASSERT_TRUE(wav->append(chunk));
            pcm += chunk;
        }
        ASSERT_TRUE(wav->finish());
        const QByteArray bytes = readAll(wav->path());
        ASSERT_EQ(bytes.size(), 44 + c.pcm);
        EXPECT_EQ(bytes.left(4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the samples, so 32036
        // for 32000 bytes and 39 for the odd 3.
        EXPECT_EQ(le32At(bytes, 4), quint32(c.pcm + 36));
        EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32At(bytes, 16), 16u);
        EXPECT_EQ(le16At(bytes, 20), 1u);
        EXPECT_EQ(le16At(bytes, 22), 1u);
        EXPECT_EQ(le32At(bytes, 24), 16000u);
        // 16000 samples of 2 bytes on one channel, which is why 32000 bytes make one second.
        EXPECT_EQ(le32At(bytes, 28), 32000u);
        EXPECT_EQ(le16At(bytes, 32), 2u);
        EXPECT_EQ(le16At(bytes, 34), 16u);
        EXPECT_EQ(bytes.mid(36, 4), "data");
        EXPECT_EQ(le32At(bytes, 40), quint32(c.pcm));
        EXPECT_EQ(bytes.mid(44), pcm);
        EXPECT_EQ(wav->pcmBytes(), c.pcm);
    }
}

TEST(VoiceRecordingWavFileTest, TheFileIsPrivateUniqueAndGoesWithItsOwner)
{
    std::unique_ptr<VoiceRecordingWavFile> first = VoiceRecordingWavFile::create();
    std::unique_ptr<VoiceRecordingWavFile> second = VoiceRecordingWavFile::create();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    const QFileInfo info(first->path());
    EXPECT_EQ(info.absolutePath(), QFileInfo(StandardPaths::privateTemp()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(u"voice-recording-"_s + QString::number(::getpid()) + u'-'));
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(first->path()).constData(), &status), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const QString path = first->path();
    first.reset();
    EXPECT_FALSE(QFile::exists(path)) << "an unfinished recording leaves nothing behind";
    ASSERT_TRUE(second->finish());
    const QString finished = second->path();
    second.reset();
    EXPECT_FALSE(QFile::exists(finished));
}

TEST(VoiceRecordingWavFileTest, TheSweepRemovesOnlyFilesOfProcessesThatAreGone)
{
    const QDir folder(StandardPaths::privateTemp());
    // A pid that is surely gone: a child that has exited and been reaped.
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs no exit handlers and no further tests.
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // Until it is reaped, an exited child still holds its pid and could pass for a living process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QString stale = folder.filePath(u"voice-recording-%1-abcdef.wav"_s.arg(child));
    const QString other = folder.filePath(u"voice-recording-notes.wav"_s);
    for (const QString &path : {stale, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<VoiceRecordingWavFile> live = VoiceRecordingWavFile::create();
    ASSERT_TRUE(live);
    // Of the three files only the stale one counts. The result assumes that the folder holds no
    // other leftovers.
    EXPECT_EQ(VoiceRecordingWavFile::sweepStale(), 1);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(other)) << "a name without an owner is not ours";
    EXPECT_TRUE(QFile::exists(live->path())) << "this process still records into it";
    // No object owns this file, so the test removes it; the live one goes with its owner.
    QFile::remove(other);
}

} // namespace
} // namespace nolk::test
