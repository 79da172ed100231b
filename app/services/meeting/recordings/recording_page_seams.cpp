/*
 * Keeps a process-wide table of callbacks, added and removed by id, and runs them in order of
 * registration when a save is announced.
 */
#include "app/services/meeting/recordings/recording_page_seams.h"

#include <map>

namespace nolk::seam {
namespace {

struct RecordingSavedListenerTable {
    quint64 next = 0;
    std::map<quint64, std::function<void()>> listeners;
};

RecordingSavedListenerTable &recordingSavedListenerTable()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static RecordingSavedListenerTable *const table = new RecordingSavedListenerTable;
    return *table;
}

} // namespace

quint64 MeetingRecordSavedListeners::add(std::function<void()> listener)
{
    RecordingSavedListenerTable &table = recordingSavedListenerTable();
    // Ids start at 1, so 0 is never handed out.
    const quint64 id = ++table.next;
    table.listeners.emplace(id, std::move(listener));
    return id;
}

void MeetingRecordSavedListeners::remove(quint64 id)
{
    recordingSavedListenerTable().listeners.erase(id);
}

void MeetingRecordSavedListeners::notifySaved()
{
    // A listener may remove itself: call a copy.
    const std::map<quint64, std::function<void()>> listeners = recordingSavedListenerTable().listeners;
    // A listener removed earlier in this round is skipped; one added during it waits for the next.
    for (const auto &[id, listener] : listeners)
        if (recordingSavedListenerTable().listeners.contains(id))
            listener();
}

int MeetingRecordSavedListeners::count()
{
    return int(recordingSavedListenerTable().listeners.size());
}

} // namespace nolk::seam
