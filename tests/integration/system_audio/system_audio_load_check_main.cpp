// Loads the system-audio plug-in as the host does, in a process that links no
// libpulse itself, and reports what of the sound server's client library is
// mapped before and after the plug-in's first questions to the server:
//     nolk_system_audio_load_check <plug-in>
// Prints one "<step> <answer>" line per step:
//     loaded <libpulse files mapped once the plug-in registered, comma-separated>
//     getAvailableBackends <the backends, comma-separated, or the error code>
//     startCapture <true, or the error code>
//     stopCapture <true, or the error code>
//     asked <libpulse files mapped after those calls>
// Exits 0 once every step ran, 1 when the plug-in did not load.

#include "nolk_system_audio/nolk_system_audio_channels.h"

#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registrar.h"
#include "tests/support/helper_program_main.h"
#include "tests/support/process_maps.h"

#include <QtCore/QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The files of this process's mappings whose names start with "libpulse".
QString mappedPulseFiles()
{
    QStringList files = nolk::test::mappedFileNames();
    files.removeIf([](const QString &name) { return !name.startsWith(u"libpulse"); });
    return files.join(u',');
}

void report(const char *step, const QString &answer)
{
    std::printf("%s %s\n", step, answer.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString answerText(const nolk::MethodResult &result)
{
    if (!result.isSuccess())
        return result.error().code;
    const QVariant value = result.value();
    return value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList
        ? value.toStringList().join(u',')
        : value.toString();
}

QCoro::Task<int> checkPluginLoad(QStringList arguments)
{
    nolk::PluginRegistrar registrar;
    if (!registrar.loadPlugin(arguments.at(1)))
        co_return 1;
    report("loaded", mappedPulseFiles());
    const nolk::MethodChannel methods(nolk::kSystemAudioChannel.toString());
    for (const char *method : {"getAvailableBackends", "startCapture", "stopCapture"}) {
        QCoro::Task<nolk::MethodResult> call = methods.invokeMethod(QString::fromLatin1(method));
        const nolk::MethodResult result = co_await std::move(call);
        report(method, answerText(result));
    }
    report("asked", mappedPulseFiles());
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return nolk::test::helperProgramMain(argc, argv, 1, "nolk_system_audio_load_check <plug-in>", &checkPluginLoad);
}
