// The process side of the offline audio's crash and concurrency tests:
//     nolk_offline_audio_process record <meeting id> <start ms> <seconds>
// opens a gap at <start ms> and captures <seconds> of frames into it on a
// fake clock (each frame filled with its index), prints "gap open frames=N"
// and then waits to be killed;
//     nolk_offline_audio_process flush <gateway base URL> <object store origin>
// restores the stored session, runs one pass over every pending meeting and
// prints "flushed";
//     nolk_offline_audio_process store <meeting id> <gaps> <done file>
// stores <gaps> gaps one after another (gap i starts at i * 100 s, spans
// 60 s and holds two frames filled with i % 128), then makes <done file>;
//     nolk_offline_audio_process flush-until <gateway> <origin> <meeting id> <done file>
// flushes the meeting again and again until <done file> exists, then once
// more, and prints "flushed";
//     nolk_offline_audio_process recover
// stores the gaps of dead recordings once and prints "recovered N";
//     nolk_offline_audio_process recover-rounds <rounds> <folder>
// for each round r, waits for <folder>/go-<r>, stores the gaps of dead
// recordings once and makes <folder>/done-<r>-<pid>: two such processes race
// in every round without paying a start each;
//     nolk_offline_audio_process stop-at <step> <meeting id> <frames>
// records a gap of <frames> frames at 0 and closes it at its last frame, but
// stops for good at the named step of the store's file work, printing
// "at <step>", to be killed there.

#include "app/network/http/api_http_manager.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"
#include "runtime/clock/timer.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

int recordAndWait(const QString &meetingId, qint64 startMs, int seconds)
{
    static nolk::test::FakeClock clock;
    nolk::Clock::setCurrent(&clock);
    static nolk::OfflineAudioCaptureBuffer buffer;
    buffer.begin(startMs, meetingId);
    int frames = 0;
    nolk::Timer capture;
    capture.setInterval(320ms);
    QObject::connect(&capture, &nolk::Timer::timeout, [&frames] {
        buffer.addPcm(QByteArray(nolk::OfflineAudioBackfillStore::kFrameBytes, char(frames % 128)));
        ++frames;
    });
    capture.start();
    clock.advance(std::chrono::seconds(seconds));
    capture.stop();
    // The frames are on disk before the test is told.
    nolk::OfflineAudioBackfillStore::waitForFileWork();
    std::printf("gap open frames=%d\n", frames);
    std::fflush(stdout);
    // The recording goes on until it is killed.
    return QCoreApplication::exec();
}

// The stored session on the gateway; none once the process was told to exit with 2.
QCoro::Task<std::shared_ptr<nolk::AuthService>> signedIn(QString gateway, QString origin)
{
    nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = gateway});
    nolk::setOssObjectStoreOriginForTesting(QUrl(origin));
    auto auth = std::make_shared<nolk::AuthService>(std::make_shared<nolk::ApiService>(nolk::AppEnvironment::pro));
    QCoro::Task<bool> restoring = auth->tryRestoreSession({.verifyWithServer = false, .clearInvalidSession = false});
    if (!co_await std::move(restoring)) {
        QCoreApplication::exit(2);
        auth.reset();
    }
    co_return auth;
}

QCoro::Task<> flushAndQuit(QString gateway, QString origin)
{
    QCoro::Task<std::shared_ptr<nolk::AuthService>> restoring = signedIn(gateway, origin);
    const std::shared_ptr<nolk::AuthService> auth = co_await std::move(restoring);
    if (!auth)
        co_return;
    nolk::OfflineAudioBackfillService service(auth);
    QCoro::Task<> flushing = service.flushAllPending();
    co_await std::move(flushing);
    std::printf("flushed\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

int storeGaps(const QString &meetingId, int gaps, const QString &doneFile)
{
    using Store = nolk::OfflineAudioBackfillStore;
    for (int i = 0; i < gaps; ++i) {
        const qint64 start = qint64(i) * 100000;
        if (!Store::appendSegment(start + 60000, meetingId, QByteArray(2 * Store::kFrameBytes, char(i % 128)), start))
            return 3;
    }
    QFile done(doneFile);
    return done.open(QIODevice::WriteOnly) ? 0 : 4;
}

QCoro::Task<> flushUntilAndQuit(QString gateway, QString origin, QString meetingId, QString doneFile)
{
    QCoro::Task<std::shared_ptr<nolk::AuthService>> restoring = signedIn(gateway, origin);
    const std::shared_ptr<nolk::AuthService> auth = co_await std::move(restoring);
    if (!auth)
        co_return;
    nolk::OfflineAudioBackfillService service(auth);
    for (bool last = false;;) {
        last = QFileInfo::exists(doneFile);
        QCoro::Task<bool> flushing = service.flushMeeting(meetingId);
        if (!co_await std::move(flushing)) {
            QCoreApplication::exit(5);
            co_return;
        }
        if (last)
            break;
    }
    std::printf("flushed\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

int recoverRounds(int rounds, const QString &folder)
{
    using namespace std::chrono;
    for (int round = 0; round < rounds; ++round) {
        const QString go = folder + u"/go-"_s + QString::number(round);
        const auto giveUp = steady_clock::now() + 120s;
        while (!QFileInfo::exists(go)) {
            if (steady_clock::now() > giveUp)
                return 7;
            ::usleep(500);
        }
        nolk::OfflineAudioBackfillStore::recoverInterruptedGaps();
        QFile done(folder + u"/done-"_s + QString::number(round) + u'-' + QString::number(::getpid()));
        if (!done.open(QIODevice::WriteOnly))
            return 4;
    }
    return 0;
}

// The file queue stops at `step` for good; the test kills the process there.
QCoro::Task<> recordUntilStopped(QString step, QString meetingId, int frames)
{
    nolk::OfflineAudioBackfillStore::setStepHookForTesting([step](QStringView reached) {
        if (reached != step)
            return;
        std::printf("at %s\n", qPrintable(step));
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    nolk::OfflineAudioCaptureBuffer buffer;
    buffer.begin(0, meetingId);
    for (int i = 0; i < frames; ++i)
        buffer.addPcm(QByteArray(nolk::OfflineAudioBackfillStore::kFrameBytes, char(i % 128)));
    QCoro::Task<nolk::OfflineAudioGapResult> closing
        = buffer.finish(qint64(frames) * nolk::OfflineAudioBackfillStore::kFrameMs, meetingId, true);
    co_await std::move(closing);
    std::printf("never stopped at %s\n", qPrintable(step));
    std::fflush(stdout);
    QCoreApplication::exit(6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5 && arguments[1] == u"record"_s)
        return recordAndWait(arguments[2], arguments[3].toLongLong(), arguments[4].toInt());
    if (arguments.size() == 4 && arguments[1] == u"flush"_s) {
        QTimer::singleShot(0, &application, [&arguments] { flushAndQuit(arguments[2], arguments[3]); });
        return QCoreApplication::exec();
    }
    if (arguments.size() == 5 && arguments[1] == u"store"_s)
        return storeGaps(arguments[2], arguments[3].toInt(), arguments[4]);
    if (arguments.size() == 6 && arguments[1] == u"flush-until"_s) {
        QTimer::singleShot(0, &application,
                           [&arguments] { flushUntilAndQuit(arguments[2], arguments[3], arguments[4], arguments[5]); });
        return QCoreApplication::exec();
    }
    if (arguments.size() == 2 && arguments[1] == u"recover"_s) {
        std::printf("recovered %d\n", nolk::OfflineAudioBackfillStore::recoverInterruptedGaps());
        return 0;
    }
    if (arguments.size() == 4 && arguments[1] == u"recover-rounds"_s)
        return recoverRounds(arguments[2].toInt(), arguments[3]);
    if (arguments.size() == 5 && arguments[1] == u"stop-at"_s) {
        QTimer::singleShot(0, &application,
                           [&arguments] { recordUntilStopped(arguments[2], arguments[3], arguments[4].toInt()); });
        return QCoreApplication::exec();
    }
    std::fprintf(stderr,
                 "usage: nolk_offline_audio_process record <meeting> <start ms> <seconds> | flush <gateway> "
                 "<origin> | store <meeting> <gaps> <done file> | flush-until <gateway> <origin> <meeting> "
                 "<done file> | recover | recover-rounds <rounds> <folder> | stop-at <step> <meeting> <frames>\n");
    return 64;
}
