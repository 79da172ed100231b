#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <memory>
#include <vector>

namespace nolk {

class BinaryMessenger;
class DesktopHostChannels;
class MainWindowChannel;
class MethodChannel;

// What an engine is, decided once at launch: the window the user started,
// a window another engine started, or the second instance run for a meeting.
enum class HostEngineRole { mainWindow, secondaryWindow, meetingProcess };

QString hostEngineRoleName(HostEngineRole role);

// The host's channels of one engine, exactly those of its role; they answer
// while this object lives (the power events and the multi-process channel
// last as long as the process).
class HostEngineChannels final {
public:
    HostEngineChannels(HostEngineRole role, BinaryMessenger &messenger);
    ~HostEngineChannels();

    HostEngineChannels(const HostEngineChannels &) = delete;
    HostEngineChannels &operator=(const HostEngineChannels &) = delete;

    // Every host or plug-in channel name the messenger answers, sorted: what
    // the start-up line reports, so that an engine's channels can be checked
    // from outside.
    static QStringList registeredChannelNames(BinaryMessenger &messenger);

    // The main window's hide, in the main process only.
    MainWindowChannel *mainWindowChannel() const { return m_mainWindow.get(); }

private:
    std::unique_ptr<DesktopHostChannels> m_desktop;
    std::unique_ptr<MainWindowChannel> m_mainWindow;
    std::vector<std::unique_ptr<MethodChannel>> m_channels;
};

} // namespace nolk
