#pragma once

#include <memory>
#include <vector>

namespace nolk {

class BinaryMessenger;
class MethodChannel;

// The permissions, system proxy, audio input and meeting-app window channels of one engine,
// which answer while this object lives, and its recording power events,
// which last as long as the process.
class DesktopHostChannels final {
public:
    explicit DesktopHostChannels(BinaryMessenger &messenger);
    ~DesktopHostChannels();

    DesktopHostChannels(const DesktopHostChannels &) = delete;
    DesktopHostChannels &operator=(const DesktopHostChannels &) = delete;

private:
    std::vector<std::unique_ptr<MethodChannel>> m_channels;
};

} // namespace nolk
