#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>

namespace nolk::test {

// What a helper program does with its arguments (the program's name first);
// the number it gives is the exit code.
using HelperProgram = std::function<QCoro::Task<int>(QStringList arguments)>;

[[nodiscard]] inline QCoro::Task<> runHelperProgramAndQuit(HelperProgram program, QStringList arguments)
{
    QCoro::Task<int> running = program(std::move(arguments));
    const int code = co_await std::move(running);
    QCoreApplication::exit(code);
}

// The main of a test helper that runs as a process of its own: a core
// application named as the product, so it shares the product's folders, that
// runs `program` once its event loop is up. Exits 64 with the usage line when
// it is not given `argumentCount` arguments.
inline int helperProgramMain(int argc, char **argv, int argumentCount, const char *usage, HelperProgram program)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nolk"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != argumentCount + 1) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 64;
    }
    // Left to run: it ends the program when it is done.
    QTimer::singleShot(0, &application, [&] { static_cast<void>(runHelperProgramAndQuit(program, arguments)); });
    return QCoreApplication::exec();
}

} // namespace nolk::test
