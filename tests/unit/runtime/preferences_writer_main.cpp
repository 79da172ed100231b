// Writes integer preferences from a process of its own, for the store's
// multi-process tests:
//     nolk_prefs_writer <file> <prefix> <count> [<group>]
// Keys "<prefix>.0" .. "<prefix>.<count-1>" get their index as value, each key
// its own write, `group` writes queued at a time. A count of 0 writes on until
// the process is killed, printing "written <n>" after each group.
// Exits 0 when every write reached the file.
// A file of "-" is the process-wide store: every write is queued at once, none
// is awaited, and the process quits straight away.

#include "runtime/async/spawn.h"
#include "runtime/prefs/preferences_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    QString file;
    QString prefix;
    int count = 0;
    int group = 25;
};

QCoro::Task<int> writeKeys(Options options)
{
    nolk::PreferencesStore store(options.file);
    bool allWritten = true;
    int written = 0;
    while (options.count == 0 || written < options.count) {
        const int end = options.count == 0 ? written + options.group : std::min(options.count, written + options.group);
        std::vector<QCoro::Task<bool>> writes;
        for (int i = written; i < end; ++i)
            writes.push_back(store.setInt(options.prefix + u'.' + QString::number(i), i));
        for (QCoro::Task<bool> &write : writes)
            allWritten = (co_await std::move(write)) && allWritten;
        written = end;
        if (options.count == 0) {
            std::printf("written %d\n", written);
            std::fflush(stdout);
        }
    }
    co_return allWritten ? 0 : 1;
}

void queueAndQuit(const Options &options)
{
    nolk::PreferencesStore &store = nolk::PreferencesStore::instance();
    for (int i = 0; i < options.count; ++i)
        nolk::spawn(u"PrefsWriter", u"a write"_s, store.setInt(options.prefix + u'.' + QString::number(i), i));
    QCoreApplication::exit(0);
}

QCoro::Task<> run(Options options)
{
    const int code = co_await writeKeys(std::move(options));
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    const QStringList arguments = QCoreApplication::arguments();
    Options options;
    bool countOk = false;
    bool groupOk = true;
    if (arguments.size() >= 4) {
        options.file = arguments.at(1);
        options.prefix = arguments.at(2);
        options.count = arguments.at(3).toInt(&countOk);
        if (arguments.size() >= 5)
            options.group = arguments.at(4).toInt(&groupOk);
    }
    if (!countOk || !groupOk || options.count < 0 || options.group < 1) {
        std::fprintf(stderr, "usage: nolk_prefs_writer <file> <prefix> <count> [<group>]\n");
        return 2;
    }
    if (options.file == u"-"_s)
        QTimer::singleShot(0, &application, [options] { queueAndQuit(options); });
    else
        QTimer::singleShot(0, &application, [options] { (void)run(options); });
    return QCoreApplication::exec();
}
