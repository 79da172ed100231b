// Imports one audio file through the import controller from a process of its
// own, for the test that kills an importer mid-part:
//     nolk_meeting_audio_importer <gateway base URL> <file>
// Signs in with the fake account service's SMS code, prints "started" once
// the task exists and exits 0 once the meeting is registered.

#include "app/network/http/api_http_manager.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/recordings/meeting_audio_upload_controller.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The result becomes the exit code: 0 registered, 1 the upload failed, 2 sign-in refused, 3 the
// pick did not start an upload. The arguments are taken by value so that they live in the
// coroutine's frame across each wait.
QCoro::Task<int> importOnce(QString gateway, QString file)
{
    nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = gateway});
    // Object store traffic is sent to the same gateway, under /oss.
    nolk::setOssObjectStoreOriginForTesting(QUrl(gateway + u"/oss"_s));
    auto auth = std::make_shared<nolk::AuthService>(std::make_shared<nolk::ApiService>(nolk::AppEnvironment::pro));
    QCoro::Task<nolk::ApiResponse> login = auth->login(u"123456"_s, u"13800000000"_s);
    const nolk::ApiResponse answer = co_await std::move(login);
    if (!answer.isSuccess())
        co_return 2;
    // Stands in for the file dialog and hands back the given file at once, so no window is needed.
    nolk::DesktopFilePicker::setDialogForTesting(
        [file](nolk::DesktopPickFilesRequest) -> QCoro::Task<std::optional<nolk::DesktopFilePickerResult>> {
            co_return nolk::DesktopFilePickerResult {{nolk::DesktopPickedFile {QFileInfo(file).fileName(), file}}};
        });
    // Declared before the controller whose callback writes to it, so it is destroyed after the
    // controller.
    bool registered = false;
    nolk::MeetingAudioUploadController controller(auth, {}, [&registered] { registered = true; });
    controller.setNetworkStatus(nolk::NetworkConnectivityStatus::online);
    QCoro::Task<nolk::MeetingAudioUploadPickResult> picking = controller.pickAndStartUpload();
    const nolk::MeetingAudioUploadPickResult picked = co_await std::move(picking);
    if (picked.kind != nolk::MeetingAudioUploadPickKind::started)
        co_return 3;
    std::printf("started\n");
    // Output to a pipe is buffered, so without the flush a waiting parent would not see the line
    // in time.
    std::fflush(stdout);
    while (!registered) {
        auto changed = qCoro(&controller, &nolk::MeetingAudioUploadController::changed);
        co_await std::move(changed);
        // One file was picked, so looking at the first task is enough.
        if (!controller.tasks().isEmpty() && controller.tasks().first().phase == nolk::MeetingAudioUploadPhase::failed)
            co_return 1;
    }
    co_return 0;
}

QCoro::Task<> runAndQuit(QString gateway, QString file)
{
    const int code = co_await importOnce(std::move(gateway), std::move(file));
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: nolk_meeting_audio_importer <gateway> <file>\n");
        return 64;
    }
    // Starts the work from inside the event loop, because QCoreApplication::exit() has no effect
    // before exec() runs. The dropped task runs on by itself, and main's arguments outlive it.
    QTimer::singleShot(0, &application, [&arguments] { runAndQuit(arguments[1], arguments[2]); });
    return QCoreApplication::exec();
}
