/*
 * Runs a meeting detail's playback from end to end: a stored reference is resolved to a URL, the
 * recording is fetched from a fake gateway over HTTP, and the sound is played into a test
 * PulseAudio server and recorded there. The gateway is served from a second thread, so it can
 * answer whatever the test's thread is doing. One long test walks through play, pause, two seeks,
 * play again and release, each step starting from the state the last one left. At the end it
 * checks the recorded tone, the number of downloads and the removal of the local copy.
 */
#include "app/models/meeting/meeting_detail.h"
#include "app/providers/meeting/meeting_detail_playback.h"
#include "app/services/audio/pcm_wav_helpers.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"
#include "runtime/paths/standard_paths.h"
#include "tests/integration/meeting_audio/meeting_audio_pulse_sink.h"
#include "tests/integration/system_audio/pulse_monitor_recorder.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/integration/system_audio/system_audio_test_signal.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace nolk::test {
namespace {

constexpr int kDetailPulseRate = 16000;

QByteArray detailToneWav(double frequency, int seconds)
{
    // 40 s gives 640,000 samples, or 1,280,000 bytes of PCM after the header.
    const int count = kDetailPulseRate * seconds;
    QByteArray pcm(count * 2, '\0');
    for (int i = 0; i < count; ++i) {
        const auto value
            = qint16(std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * frequency * i / kDetailPulseRate)));
        qToLittleEndian(value, pcm.data() + 2 * i);
    }
    return pcmWavHeader(quint32(pcm.size()), kDetailPulseRate) + pcm;
}

// The file whole, or the byte range asked for, as a file server answers.
FakeResponse detailRangeResponse(const QByteArray &file, const RecordedRequest &request)
{
    // Matches a single range that has a start. Other forms, such as the suffix range "bytes=-500"
    // or a list of ranges, do not match and get the whole file, as does a request without the
    // header.
    static const QRegularExpression range(u"^bytes=(\\d+)-(\\d*)$"_s);
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(request.header("Range")));
    if (!match.hasMatch())
        return FakeResponse::raw(file, "audio/wav").withHeader("Accept-Ranges", "bytes");
    const qsizetype first = match.captured(1).toLongLong();
    // An open end means the last byte, and an end past the file is cut back to it. With a file of
    // 1,000 bytes, "bytes=900-2000" gives 900 to 999.
    const qsizetype last
        = match.captured(2).isEmpty() ? file.size() - 1 : std::min(match.captured(2).toLongLong(), file.size() - 1);
    // A start at the file's size is already past its last byte, so it is answered 416 with no
    // body.
    if (first >= file.size())
        return FakeResponse::raw({}, "audio/wav", 416);
    // Both ends of an HTTP range are inclusive, hence the + 1: 900 to 999 is 100 bytes.
    return FakeResponse::raw(file.mid(first, last - first + 1), "audio/wav", 206)
        .withHeader("Accept-Ranges", "bytes")
        .withHeader("Content-Range",
                    "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                        + QByteArray::number(file.size()));
}

// The gateway answers from a thread of its own while this lives, as a real
// server does from its own machine.
class GatewayThread final {
public:
    explicit GatewayThread(FakeGateway &gateway)
        : m_gateway(gateway)
    {
        // A QObject can only be moved away by the thread it lives in, so the gateway is handed
        // over here, by its present owner. Its events are handled once the new thread's loop runs.
        m_gateway.moveToThread(&m_thread);
        m_thread.start();
    }
    ~GatewayThread()
    {
        QThread *home = QThread::currentThread();
        // The way back has to run on the gateway's thread for the same reason. The blocking call
        // returns only when the move is done, so the loop is not stopped before it; called from
        // the gateway's own thread it would deadlock.
        QMetaObject::invokeMethod(
            &m_gateway, [this, home] { m_gateway.moveToThread(home); }, Qt::BlockingQueuedConnection);
        // The loop is ended and the thread joined before m_thread is destroyed, as destroying a
        // running QThread aborts the process.
        m_thread.quit();
        m_thread.wait();
    }
    GatewayThread(const GatewayThread &) = delete;
    GatewayThread &operator=(const GatewayThread &) = delete;

private:
    // Not owned: the gateway must outlive this object, which moves it back in its destructor.
    FakeGateway &m_gateway;
    QThread m_thread;
};

TEST(MeetingDetailPlaybackPulseTest, TheDetailPlaysItsRecordingFromTheGatewayPausesSkipsAndSeeks)
{
    PulseTestServer server({kMeetingAudioPulseSink.toString()});
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    server.exportToEnvironment();
    const QByteArray wav = detailToneWav(440, 40);
    FakeGateway gateway;
    ASSERT_TRUE(gateway.listen());
    // The route is set while the gateway still lives in this thread. The handler holds its own
    // copy of the bytes, as it will run on the other one.
    gateway.route("GET", u"/audio/m-1.wav"_s,
                  [wav](const RecordedRequest &request) { return detailRangeResponse(wav, request); });
    const QString url = gateway.url(u"/audio/m-1.wav"_s).toString();
    // Declared after the gateway so that it is destroyed first and the gateway is back in this
    // thread when its own destructor runs.
    const GatewayThread serving(gateway);
    PulseMonitorRecorder recorder(server.serverString(), kMeetingAudioPulseSink + u".monitor"_s, kDetailPulseRate);

    MeetingDetail detail;
    detail.ossUrl = u"meetings/m-1.wav"_s;
    detail.totalDuration = 40000;
    QStringList resolved;
    // Both callbacks refer to locals declared above, which therefore outlive the playback. The
    // second is a coroutine: its reference argument is taken by value and so lives in the
    // coroutine's frame, while the captures stay in the closure, which must last until the
    // coroutine ends.
    MeetingDetailPlayback playback([&detail]() -> const MeetingDetail * { return &detail; },
                                   [&resolved, url](QString reference) -> QCoro::Task<AudioUrlResult> {
                                       resolved.append(reference);
                                       co_return AudioUrlResult {url, std::nullopt};
                                   });
    const auto state = [&] { return playback.controller()->value(); };

    // The card's play: resolved, loaded and playing into the sink.
    ASSERT_TRUE(waitFor(playback._toggleAudio(), 30s));
    ASSERT_TRUE(playback.audioReady()) << state().errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(resolved, QStringList {u"meetings/m-1.wav"_s});
    ASSERT_TRUE(waitUntil([&] { return state().position > 800ms; }, 30s)) << int(state().phase);
    // A stream's length comes once the player has read its head.
    ASSERT_TRUE(waitUntil([&] { return state().duration > 0ms; }, 10s));
    EXPECT_NEAR(double(state().duration.count()), 40000, 100);
    EXPECT_EQ(state().phase, MeetingAudioPhase::playing);

    // Paused.
    ASSERT_TRUE(waitFor(playback._toggleAudio()));
    EXPECT_EQ(state().phase, MeetingAudioPhase::paused);
    // The pause falls somewhere past 800 ms, so the next target is counted from where it really
    // stopped.
    const milliseconds held = state().position;

    // Forward 15 s, then a seek: the player goes there and plays on from it.
    ASSERT_TRUE(waitFor(playback._seekAudio(held + 15000ms), 20s));
    // The 100 ms of slack allows the player to land slightly before the target; the second seek,
    // to a round position, is expected to be exact.
    EXPECT_GE(state().position, held + 15000ms - 100ms);
    ASSERT_TRUE(waitFor(playback._seekAudio(30000ms), 20s));
    EXPECT_EQ(state().position, 30000ms);
    ASSERT_TRUE(waitFor(playback._toggleAudio()));
    ASSERT_TRUE(waitUntil([&] { return state().position > 30600ms; }, 30s)) << state().position.count();
    // Going past 30,600 ms shows that playing resumed from the seek target; staying under 38,000
    // ms shows that it did not run on towards the 40 s end.
    EXPECT_LT(state().position, 38000ms);
    ASSERT_FALSE(recorder.failed());

    const std::vector<qint16> heard = recorder.samples();
    const std::optional<size_t> start = firstLoudSample(heard);
    ASSERT_TRUE(start) << "the sink received no sound (" << heard.size() << " samples)";
    // A quarter of a second is 4,000 samples. The first stretch of playing ran beyond 800 ms, so
    // the window ends before the pause.
    const ToneMeasure tone = measureTone(heard, *start, kDetailPulseRate / 4, kDetailPulseRate);
    EXPECT_NEAR(tone.frequency, 440, 10);

    // The recording came down once, whole, and the seeks read the local copy;
    // a release while playing (here right after a seek) leaves no copy behind.
    const QList<RecordedRequest> fetched = gateway.requestsTo(u"/audio/m-1.wav"_s);
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_TRUE(fetched.constFirst().header("Range").isEmpty());
    ASSERT_TRUE(waitFor(playback._seekAudio(10000ms), 20s));
    playback.dispose();
    // Lists the folders anew at each call. The check below polls it, so the removal may finish
    // some time after dispose returns.
    const auto copies = [] {
        return QDir(StandardPaths::privateTemp())
            .entryList({kMeetingPcmFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    EXPECT_TRUE(waitUntil([&] { return copies().isEmpty(); }, 10s)) << copies().join(u' ').toStdString();
}

} // namespace
} // namespace nolk::test
