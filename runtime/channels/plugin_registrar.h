#pragma once

#include <QtCore/QString>

namespace nolk {

class BinaryMessenger;

// What a plug-in gets to register its channels with. A plug-in shared library
// exports
//     extern "C" void nolk_plugin_register(nolk::PluginRegistrar *registrar);
// and keeps its channels for the life of the process (libraries are never
// unloaded once registered).
class PluginRegistrar final {
public:
    explicit PluginRegistrar(BinaryMessenger &messenger);
    // On the platform end of the process's pipe.
    PluginRegistrar();

    BinaryMessenger &messenger() const { return m_messenger; }

    // Loads the library at an absolute path and calls its registration
    // function. False, with a log line, when the file is missing, does not
    // load, or exports no registration function.
    bool loadPlugin(const QString &libraryPath);

private:
    BinaryMessenger &m_messenger;
};

} // namespace nolk
