/*
 * Writes the minutes editor's errors and table messages to the debug log, and copies Qt's warnings
 * about the editor there while an installation is held. The Qt handler and the exception guard
 * both end in editorError, which gives them one format. The installation count and the saved
 * handler are shared by the whole process, so each install needs its matching uninstall.
 */
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_debug_log.h"

#include "app/services/meeting/minutes/meeting_minutes_editor_table_log.h"
#include "runtime/log/log.h"

#include <QtCore/QtGlobal>

#include <exception>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kTag = kMeetingMinutesEditorLogTag;

int s_installCount = 0;
QtMessageHandler s_previousHandler = nullptr;

// Where a message comes from the minutes editor: its files, the block editor's, or its types.
bool shouldLogStack(const QString &text)
{
    return text.contains(u"meeting_minutes_editor"_s) || text.contains(u"rich_text_"_s)
        || text.contains(u"MeetingMinutes"_s);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        // Qt may leave file and function null; the origin is then blank and the message is only
        // forwarded.
        const QString origin = QString::fromUtf8(context.file ? context.file : "") + u' '
            + QString::fromUtf8(context.function ? context.function : "");
        if (shouldLogStack(origin))
            MeetingMinutesEditorDebugLog::editorError(message, origin.trimmed(), u"qt"_s);
    }
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

} // namespace

void MeetingMinutesEditorDebugLog::tableHandle(const QString &message)
{
    Log::debug(kTag, u"table handle: "_s + message);
}

void MeetingMinutesEditorDebugLog::editorError(const QString &error, const QString &stackTrace, const QString &label)
{
    QString line = u"editor error"_s;
    if (!label.isEmpty())
        line += u" ("_s + label + u')';
    line += u": "_s + error;
    if (!stackTrace.isEmpty())
        line += u'\n' + stackTrace;
    Log::debug(kTag, line);
}

// An empty action is caught as well: calling it throws std::bad_function_call, which is a
// std::exception.
void MeetingMinutesEditorDebugLog::runGuarded(const QString &label, const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        editorError(QString::fromUtf8(error.what()), {}, label);
    } catch (...) {
        editorError(u"unknown error"_s, {}, label);
    }
}

void MeetingMinutesEditorErrorLogger::install()
{
    // With two editors the count goes 1, 2, 1, 0, and the handler is swapped only at the first and
    // the last step.
    if (++s_installCount == 1)
        s_previousHandler = qInstallMessageHandler(handleMessage);
}

void MeetingMinutesEditorErrorLogger::uninstall()
{
    // An unmatched call must not push the count below zero, or the next install would reach 0 and
    // skip the handler.
    if (s_installCount <= 0)
        return;
    if (--s_installCount == 0) {
        qInstallMessageHandler(s_previousHandler);
        s_previousHandler = nullptr;
    }
}

int MeetingMinutesEditorErrorLogger::installCount()
{
    return s_installCount;
}

} // namespace nolk
