/*
 * Sends the table editor's action and interaction messages to the debug log under one shared tag,
 * with a prefix telling the two kinds apart.
 */
#include "app/services/meeting/minutes/meeting_minutes_editor_table_log.h"

#include "runtime/log/log.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {

void MeetingMinutesEditorTableLog::tableAction(const QString &message)
{
    Log::debug(kMeetingMinutesEditorLogTag, u"table action: "_s + message);
}

void MeetingMinutesEditorTableLog::tableInteraction(const QString &message)
{
    Log::debug(kMeetingMinutesEditorLogTag, u"table interaction: "_s + message);
}

// Child indices from the root, as in "[2, 5, 0]"; an empty path gives "[]".
QString MeetingMinutesEditorTableLog::pathText(const QList<int> &path)
{
    QStringList parts;
    for (int index : path)
        parts.append(QString::number(index));
    return u'[' + parts.join(u", "_s) + u']';
}

} // namespace nolk
