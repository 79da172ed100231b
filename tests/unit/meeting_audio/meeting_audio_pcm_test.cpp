/*
 * Checks how a PCM recording from a path, a file URL or a web address becomes a WAV file, and how
 * other formats are downloaded unchanged. Each result lies in a folder under the private temp
 * directory whose name starts with a shared prefix. The tests list those folders to prove that
 * refusals, cancellations and removals leave nothing behind, so a test that receives a prepared
 * file removes it again. The streaming tests use a fake gateway that can send an answer in pieces
 * or hold it back.
 */
#include "app/network/http/api_http_types.h"
#include "app/services/audio/pcm_wav_helpers.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Matches by prefix and does not look at the process id in the name, so a folder left by an
// earlier run would show up too.
QStringList preparedFolders()
{
    return QDir(StandardPaths::privateTemp())
        .entryList({kMeetingPcmFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Returns the full path, or an empty string when the file cannot be opened. The file is closed on
// return, which flushes it before the caller reads it. An existing file of that name is
// overwritten.
QString writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/pcm-source"_s;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes);
    return file.fileName();
}

// i * 7 alone repeats every 256 bytes; adding i / 251 shifts each round, so a lost or swapped
// chunk shows. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in a byte.
QByteArray pcmPattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// A file that cannot be opened reads as empty, so the comparisons fail instead of the test
// crashing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(MeetingAudioPcmSourceTest, PcmSourcesAreKnownByTheirPath)
{
    // The ending is judged on the trimmed path, in any case and without query or fragment, so
    // ".pcm" inside a query does not count. The dot is needed: a bare "pcm" is no match. A
    // malformed escape such as "%zz" does not get in the way.
    const struct {
        const char *source;
        bool pcm;
    } cases[] = {
        {"https://cdn.example.com/a/b.PCM?Expires=1&Signature=x", true},
        {"https://cdn.example.com/a/b.pcm#t=1", true},
        {"  /home/u/meeting.pcm  ", true},
        {"file:///home/u/meeting.pcm", true},
        {"meetings/m-1.pcm", true},
        {"pcm", false},
        {"", false},
        {"   ", false},
        {"https://cdn.example.com/a/b.m4a?x=.pcm", false},
        {"https://cdn.example.com/pcm", false},
        {"weird name.pcm?%zz", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPcmMeetingAudioSource(QString::fromUtf8(c.source)), c.pcm) << c.source;
}

TEST(MeetingAudioPcmPrepareTest, AFileBecomesAWavWithTheCanonicalHeader)
{
    // Larger than one worker chunk, so the copy takes several steps.
    const QByteArray pcm = pcmPattern(9 * 1024 * 1024 + 2);
    const QString source = writeBytes(u"meeting.pcm"_s, pcm);
    // The same file is given once as a plain path and once as a file URL; both must give the same
    // WAV.
    for (const QString &given : {source, QUrl::fromLocalFile(source).toString()}) {
        const auto prepared = test::waitFor(prepareMeetingPcmAudio(given, ApiHttpCancelToken::create()), 30s);
        ASSERT_TRUE(prepared);
        ASSERT_TRUE(prepared->isSuccess()) << prepared->error().message.toStdString();
        const QString wav = prepared->value();
        EXPECT_EQ(QFileInfo(wav).fileName(), u"recording.wav"_s);
        EXPECT_TRUE(QFileInfo(wav).absolutePath().startsWith(StandardPaths::privateTemp()));
        const QByteArray bytes = readAll(wav);
        // 9437186 bytes of sound plus the 44-byte header make 9437230.
        ASSERT_EQ(bytes.size(), pcm.size() + 44);
        EXPECT_EQ(bytes.left(44), pcmWavHeader(quint32(pcm.size()), 16000));
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of bytes on a
        // mismatch.
        EXPECT_TRUE(bytes.mid(44) == pcm);
        // Takes the path of the WAV but removes the folder around it as well.
        removePreparedMeetingPcmAudio(wav);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(wav).absolutePath()));
    }
}

TEST(MeetingAudioPcmPrepareTest, RefusalsLeaveNoFolderBehind)
{
    const QString empty = writeBytes(u"empty.pcm"_s, {});
    // PCM16 uses two bytes a sample, so three bytes cannot be whole samples.
    const QString odd = writeBytes(u"odd.pcm"_s, QByteArray(3, 'x'));
    const std::shared_ptr<ApiHttpCancelToken> cancelled = ApiHttpCancelToken::create();
    cancelled->cancel();
    // The odd file appears twice: with a cancelled token it reports the cancellation and not its
    // length, so the token is checked first. The missing source is the path of a real file with
    // more text added, so its folder exists but the file does not.
    const struct {
        QString source;
        std::shared_ptr<ApiHttpCancelToken> token;
        MeetingPcmFailureKind kind;
        QString message;
    } cases[] = {
        {empty, ApiHttpCancelToken::create(), MeetingPcmFailureKind::format, u"Invalid PCM16 audio length"_s},
        {odd, ApiHttpCancelToken::create(), MeetingPcmFailureKind::format, u"Invalid PCM16 audio length"_s},
        {odd, cancelled, MeetingPcmFailureKind::state, u"PCM loading cancelled"_s},
        {u"ftp://example.com/a.pcm"_s, ApiHttpCancelToken::create(), MeetingPcmFailureKind::argument,
         u"Unsupported PCM source"_s},
        {u"  "_s, ApiHttpCancelToken::create(), MeetingPcmFailureKind::argument, u"Unsupported PCM source"_s},
        {writeBytes(u"x.txt"_s, {}) + u".missing.pcm"_s, ApiHttpCancelToken::create(), MeetingPcmFailureKind::io,
         u"Cannot open PCM source"_s},
    };
    for (const auto &c : cases) {
        const auto prepared = test::waitFor(prepareMeetingPcmAudio(c.source, c.token));
        ASSERT_TRUE(prepared);
        ASSERT_FALSE(prepared->isSuccess()) << c.source.toStdString();
        EXPECT_EQ(prepared->error().kind, c.kind) << c.source.toStdString();
        EXPECT_EQ(prepared->error().message, c.message);
        // Checked after each row, so a leftover folder is blamed on the source that caused it.
        EXPECT_TRUE(preparedFolders().isEmpty()) << c.source.toStdString();
    }
}

TEST(MeetingAudioPcmPrepareTest, FoldersOfAProcessThatIsGoneAreRemovedAtStart)
{
    const QDir root(StandardPaths::privateTemp());
    ASSERT_TRUE(StandardPaths::ensurePrivateDirectory(root.path()));
    // No process has the highest pid the kernel can give out plus one.
    const QString gone = kMeetingPcmFolderPrefix + u"4194305-abc"_s;
    // This process is running, so its folder must survive the clean-up.
    const QString mine = kMeetingPcmFolderPrefix + QString::number(QCoreApplication::applicationPid()) + u"-def"_s;
    // Each folder gets a file, so removing one has to cope with contents.
    for (const QString &name : {gone, mine, u"nolk-other"_s}) {
        ASSERT_TRUE(root.mkpath(name));
        QFile file(root.filePath(name) + u"/recording.wav"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // One of three: the count covers the dead process's folder, not the running one's or the one
    // with no process id in its name.
    EXPECT_EQ(removeStaleMeetingPcmFolders(), 1);
    EXPECT_FALSE(root.exists(gone));
    EXPECT_TRUE(root.exists(mine));
    EXPECT_TRUE(root.exists(u"nolk-other"_s));
}

class MeetingAudioPcmStreamTest : public NetworkTestFixture { };

TEST_F(MeetingAudioPcmStreamTest, AnAddressIsStreamedWithoutTheCommonHeaders)
{
    const QByteArray pcm = pcmPattern(300000);
    FakeResponse response;
    response.streamed = true;
    // 300000 bytes go out as four writes of 70000 and one of 20000, so the WAV has to be put
    // together from several pieces.
    for (qsizetype at = 0; at < pcm.size(); at += 70000)
        response.steps.push_back(StreamStep::write(pcm.mid(at, 70000)));
    gateway.route("GET", u"/audio/m-1.pcm"_s, response);
    // Sets the sign-in headers first; without them the missing "user-token" checked below would
    // prove nothing.
    signInHeaders();
    const QString url = gateway.url(u"/audio/m-1.pcm?sig=1"_s).toString();
    const auto prepared = test::waitFor(prepareMeetingPcmAudio(url, ApiHttpCancelToken::create()));
    ASSERT_TRUE(prepared && prepared->isSuccess());
    EXPECT_TRUE(readAll(prepared->value()).mid(44) == pcm);
    ASSERT_EQ(gateway.requests().size(), 1);
    EXPECT_FALSE(gateway.requests().first().hasHeader("user-token"));
    removePreparedMeetingPcmAudio(prepared->value());
}

TEST_F(MeetingAudioPcmStreamTest, CancellingMidStreamStopsAtTheNextChunk)
{
    FakeResponse response;
    response.streamed = true;
    // After the first 4000 bytes the gateway waits until "rest" is released, which keeps the
    // download open while it is cancelled.
    response.steps = {StreamStep::write(QByteArray(4000, 'a')), StreamStep::hold(u"rest"_s),
                      StreamStep::write(QByteArray(4000, 'b'))};
    gateway.route("GET", u"/audio/slow.pcm"_s, response);
    const std::shared_ptr<ApiHttpCancelToken> token = ApiHttpCancelToken::create();
    const auto result = startTask(prepareMeetingPcmAudio(gateway.url(u"/audio/slow.pcm"_s).toString(), token));
    // The folder shows that the work has begun; cancelling sooner would test a refusal at the
    // start instead.
    ASSERT_TRUE(waitUntil([] { return !preparedFolders().isEmpty(); }));
    token->cancel();
    // "rest" is still held here, so the task has to end without the second half arriving.
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_FALSE((*result)->isSuccess());
    EXPECT_EQ((*result)->error().message, u"PCM loading cancelled"_s);
    EXPECT_TRUE(preparedFolders().isEmpty());
    gateway.release(u"rest"_s);
}

// A recording of any other format comes down as it is, for the player to read from disk.
TEST_F(MeetingAudioPcmStreamTest, ARecordingIsDownloadedAsItIsAndAFailureLeavesNothing)
{
    // 200004 bytes that are compared whole, so an added WAV header or a cut would show.
    const QByteArray file = QByteArray("ID3") + pcmPattern(200001);
    gateway.route("GET", u"/audio/m-1.mp3"_s, FakeResponse::raw(file, "audio/mpeg"));
    gateway.route("GET", u"/audio/gone.mp3"_s, FakeResponse::raw({}, "text/plain", 404));
    const auto downloaded = test::waitFor(
        downloadMeetingAudio(gateway.url(u"/audio/m-1.mp3?sig=1"_s).toString(), ApiHttpCancelToken::create()));
    ASSERT_TRUE(downloaded && downloaded->isSuccess());
    // The name is fixed and does not come from the address.
    EXPECT_EQ(QFileInfo(downloaded->value()).fileName(), kMeetingDownloadFileName);
    EXPECT_TRUE(readAll(downloaded->value()) == file);
    removePreparedMeetingPcmAudio(downloaded->value());
    EXPECT_TRUE(preparedFolders().isEmpty());

    // A 404, a local path and an ftp address: the download refuses each, and none may leave a
    // folder.
    for (const QString &url : {gateway.url(u"/audio/gone.mp3"_s).toString(), u"/tmp/local.mp3"_s, u"ftp://h/a"_s}) {
        const auto failed = test::waitFor(downloadMeetingAudio(url, ApiHttpCancelToken::create()));
        ASSERT_TRUE(failed) << url.toStdString();
        EXPECT_FALSE(failed->isSuccess()) << url.toStdString();
        EXPECT_TRUE(preparedFolders().isEmpty()) << url.toStdString();
    }
}

} // namespace
} // namespace nolk::test
