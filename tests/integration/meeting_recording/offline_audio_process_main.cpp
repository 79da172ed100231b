// The process side of the offline audio's crash and concurrency tests:
//     nolk_offline_audio_process record <meeting id> <start ms> <seconds>
// opens a gap at <start ms> and captures <seconds> of frames into it on a
// fake clock (each frame filled with its index), prints "gap open frames=N"
// and then waits to be killed;
//     nolk_offline_audio_process flush <gateway base URL> <object store origin>
// restores the stored session, runs one pass over every pending meeting and
// prints "flushed".

#include "app/network/api_http_manager.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"
#include "runtime/clock/timer.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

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

QCoro::Task<> flushAndQuit(QString gateway, QString origin)
{
    nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = gateway});
    nolk::setOssObjectStoreOriginForTesting(QUrl(origin));
    auto auth = std::make_shared<nolk::AuthService>(std::make_shared<nolk::ApiService>(nolk::AppEnvironment::pro));
    QCoro::Task<bool> restoring = auth->tryRestoreSession({.verifyWithServer = false, .clearInvalidSession = false});
    if (!co_await std::move(restoring)) {
        QCoreApplication::exit(2);
        co_return;
    }
    nolk::OfflineAudioBackfillService service(auth);
    QCoro::Task<> flushing = service.flushAllPending();
    co_await std::move(flushing);
    std::printf("flushed\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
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
    std::fprintf(stderr,
                 "usage: nolk_offline_audio_process record <meeting> <start ms> <seconds> | flush <gateway> "
                 "<origin>\n");
    return 64;
}
