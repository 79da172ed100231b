#pragma once

// What the recordings page's state calls of subsystems that are not built
// yet. Each carries the name of what it stands in for and the least
// behaviour that lets the page run.

#include <QtCore/QtGlobal>

#include <functional>

namespace nolk::seam {

// MeetingRecordExitBridge.addSavedListener / removeSavedListener: the exit
// bridge does not yet hear "meeting_saved" from a record window; when it
// does, it calls notifySaved(). Until then nothing calls it but tests.
class MeetingRecordSavedListeners final {
public:
    MeetingRecordSavedListeners() = delete;

    static quint64 add(std::function<void()> listener);
    static void remove(quint64 id);
    static void notifySaved();
    static int count();
};

} // namespace nolk::seam
