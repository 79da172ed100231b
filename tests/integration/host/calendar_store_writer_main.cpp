// A second writer of the calendar store, for the tests: adds `count` events
// titled "<prefix> <n>" to one calendar, each write on its own.
#include "host/calendar/calendar_ics_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fputs("usage: calendar_store_writer <folder> <calendar id> <prefix> <count>\n", stderr);
        return 2;
    }
    nolk::CalendarIcsStore store(arguments.at(1));
    const int count = arguments.at(4).toInt();
    for (int i = 0; i < count; ++i) {
        nolk::CalendarEventDraft draft;
        draft.title = arguments.at(3) + u' ' + QString::number(i);
        draft.startSeconds = 1'780'000'000 + i * 3600;
        draft.endSeconds = draft.startSeconds + 1800;
        draft.timeZone = u"UTC"_s;
        const nolk::CalendarWriteResult result = store.save(arguments.at(2), QString(), draft);
        if (!result.ok) {
            std::fprintf(stderr, "write %d failed: %s\n", i, qPrintable(result.error));
            return 1;
        }
    }
    return 0;
}
