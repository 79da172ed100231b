/*
 * Loads plug-in libraries into the process and hands each one this registrar, through which it
 * reaches the messenger its channels use. Loading goes through path checks, the library load and
 * the symbol lookup in turn, and the first failure logs a warning and returns false.
 */
#include "runtime/channels/plugin_registrar.h"

#include "runtime/channels/binary_messenger.h"
#include "runtime/log/log.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kPluginsTag = u"Plugins";
// Looked up by this exact text, so a plug-in must export it with C linkage; a mangled C++ name
// would not be found.
constexpr char kRegisterSymbol[] = "nolk_plugin_register";

using RegisterFunction = void (*)(PluginRegistrar *registrar);

} // namespace

PluginRegistrar::PluginRegistrar(BinaryMessenger &messenger)
    : m_messenger(messenger)
{
}

PluginRegistrar::PluginRegistrar()
    : PluginRegistrar(BinaryMessenger::platform())
{
}

bool PluginRegistrar::loadPlugin(const QString &libraryPath)
{
    // Only the exact file: a bare name would send QLibrary through the library search path.
    const QFileInfo file(libraryPath);
    if (!file.isAbsolute()) {
        Log::warning(kPluginsTag, u"not loading plug-in %1: the path is not absolute"_s.arg(libraryPath));
        return false;
    }
    if (!file.isFile()) {
        Log::warning(kPluginsTag, u"not loading plug-in %1: no such file"_s.arg(QDir::toNativeSeparators(libraryPath)));
        return false;
    }
    // The canonical path has symbolic links and dot segments resolved.
    QLibrary library(file.canonicalFilePath());
    if (!library.load()) {
        Log::warning(kPluginsTag,
                     u"cannot load plug-in %1: %2"_s.arg(QDir::toNativeSeparators(libraryPath), library.errorString()));
        return false;
    }
    // The cast cannot check the signature; the plug-in has to match RegisterFunction.
    const auto registerPlugin = reinterpret_cast<RegisterFunction>(library.resolve(kRegisterSymbol));
    if (!registerPlugin) {
        Log::warning(kPluginsTag,
                     u"plug-in %1 exports no %2; unloaded"_s.arg(QDir::toNativeSeparators(libraryPath),
                                                                 QLatin1StringView(kRegisterSymbol)));
        library.unload();
        return false;
    }
    // The library stays loaded when the local QLibrary goes, since its destructor does not unload;
    // handlers registered here point into its code.
    registerPlugin(this);
    Log::info(kPluginsTag, u"loaded plug-in %1"_s.arg(QDir::toNativeSeparators(libraryPath)));
    return true;
}

} // namespace nolk
