#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace nolk {

// The one tag of every minutes-editor debug line.
inline constexpr QStringView kMeetingMinutesEditorLogTag = u"M08 Editor";

// The debug lines of the minutes tables' commands and their interaction
// state; never shown to the user.
struct MeetingMinutesEditorTableLog final {
    static void tableAction(const QString &message);
    static void tableInteraction(const QString &message);
    // "[0, 3, 0]".
    static QString pathText(const QList<int> &path);
};

} // namespace nolk
