// Reads one secret twice from a process of its own, for the store's
// multi-process tests:
//     nolk_secret_reader <fallback file> <key>
// Prints "found <value>" or "absent" for each read and exits 0.

#include "runtime/secrets/secret_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> readTwice(QString file, QString key)
{
    {
        // Gone before the exit: its file work in flight ends first.
        nolk::SecretStore store(file);
        for (int i = 0; i < 2; ++i) {
            // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
            QCoro::Task<std::optional<QString>> reading = store.read(key);
            const std::optional<QString> value = co_await std::move(reading);
            if (value)
                std::printf("found %s\n", value->toUtf8().constData());
            else
                std::printf("absent\n");
        }
    }
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: nolk_secret_reader <fallback file> <key>\n");
        return 2;
    }
    QTimer::singleShot(0, &application, [&arguments] { (void)readTwice(arguments.at(1), arguments.at(2)); });
    return QCoreApplication::exec();
}
