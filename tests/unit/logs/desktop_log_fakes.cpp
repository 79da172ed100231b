/*
 * Gives the scripted dialogs their behaviour, which is to record the arguments, wait if told to
 * and then answer, and wires the fakes into one support object.
 */
#include "tests/unit/logs/desktop_log_fakes.h"

#include "app/services/core/desktop_log_file_sink.h"
#include "runtime/async/sleep.h"

namespace nolk::test {
namespace {

QCoro::Task<QString> readyText(QString text)
{
    co_return text;
}
QCoro::Task<bool> readyFlag(bool flag)
{
    co_return flag;
}

} // namespace

QCoro::Task<DesktopSaveFileAnswer> ScriptedSavePicker::saveFile(QString dialogTitle, QString fileName,
                                                                QStringList allowedExtensions)
{
    // Counted before any suspension, so a test can wait for the count and then advance the clock.
    ++calls;
    lastTitle = dialogTitle;
    lastFileName = fileName;
    lastExtensions = allowedExtensions;
    // With a zero delay the task finishes without suspending.
    if (delay.count() > 0)
        co_await sleepFor(delay);
    co_return answer;
}

QCoro::Task<std::optional<bool>> ScriptedConfirmDialog::confirm(QObject *over, DesktopConfirmRequest request)
{
    ++calls;
    lastOver = over;
    lastRequest = request;
    if (delay.count() > 0)
        co_await sleepFor(delay);
    co_return answer;
}

DesktopLogSupport FakeLogSupport::make(std::shared_ptr<DesktopLogFileSink> sink) const
{
    // The callbacks outlive this call, so they capture copies. The group path is fixed here, and
    // later changes to appGroup are not seen; the revealed list is shared, so appended paths reach
    // the test.
    const QString group = appGroup;
    const auto revealedPaths = revealed;
    QWidget *rootWidget = root;
    return DesktopLogSupport {
        .sink = std::move(sink),
        .toasts = toasts,
        .confirmDialog = dialog,
        .savePicker = picker,
        .rootContext = [rootWidget] { return rootWidget; },
        .appGroupPath = [group] { return readyText(group); },
        .revealInFileManager =
            [revealedPaths](QString path) {
                revealedPaths->append(path);
                return readyFlag(true);
            },
    };
}

} // namespace nolk::test
