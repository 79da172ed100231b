// A main process for the meeting-process tests: it writes the launch file,
// starts the program named on its command line as the meeting process and
// writes the child's pid to the file named second; then it waits to be killed.

#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSaveFile>
#include <QtGui/QGuiApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> launchMeetingChild(QString pidFile)
{
    const nolk::MethodChannel app(nolk::MeetingMultiProcessController::kChannelName.toString());
    QString writeMethod = u"writeLaunchMeetingPayload"_s;
    QVariant payload = QVariantMap {{u"conversation_id"_s, u"c-parent-helper"_s}};
    const nolk::MethodResult written = co_await app.invokeMethod(std::move(writeMethod), std::move(payload));
    QString launchMethod = u"launchMeetingSubprocess"_s;
    QVariant none;
    const nolk::MethodResult launched = co_await app.invokeMethod(std::move(launchMethod), std::move(none));
    if (!written.isSuccess() || !launched.isSuccess()) {
        std::fprintf(stderr, "meeting_parent_helper: launch failed\n");
        QCoreApplication::exit(3);
        co_return;
    }
    QSaveFile file(pidFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(launched.value().toMap().value(u"pid"_s).toLongLong()));
        file.commit();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: meeting_parent_helper <program> <pid file>\n");
        return 2;
    }
    nolk::MeetingProcessPlatform platform;
    const QString program = arguments.at(1);
    platform.programPath = [program] { return program; };
    nolk::MeetingMultiProcessController::setPlatformForTesting(platform);
    nolk::MeetingMultiProcessController::shared().registerChannel(nolk::BinaryMessenger::platform());
    launchMeetingChild(arguments.at(2));
    return QCoreApplication::exec();
}
