/*
 * Gives the meeting window tests a channel that answers with a folder below the test root, plus
 * helpers that read and write whole files.
 */
#include "tests/unit/meeting_windows/meeting_windows_test_support.h"

#include "app/common/channels/channel_names.h"
#include "runtime/channels/method_channel.h"
#include "tests/support/test_environment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Both arguments are taken by value so that the coroutine owns them for as long as it runs.
QCoro::Task<MethodResult> answerAppGroup(QString folder, MethodCall call)
{
    if (call.method == u"getAppGroupPath"_s)
        co_return MethodResult::success(folder);
    co_return MethodResult::notImplemented();
}

} // namespace

MeetingAppGroupHost::MeetingAppGroupHost()
    : folder(TestEnvironment::root() + u"/app-group"_s)
{
    // The folder is created before the handler is set, so the path in an answer already exists.
    QDir().mkpath(folder);
    channel = std::make_unique<MethodChannel>(kMultiProcessChannel.toString(), BinaryMessenger::platform());
    channel->setMethodCallHandler([path = folder](MethodCall call) { return answerAppGroup(path, std::move(call)); });
}

MeetingAppGroupHost::~MeetingAppGroupHost() = default;

QString readMeetingTestFile(const QString &path)
{
    // A file that cannot be opened gives a null string, which isEmpty does not tell apart from an
    // empty file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeMeetingTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace nolk::test
