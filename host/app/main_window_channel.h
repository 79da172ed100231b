#pragma once

#include "runtime/channels/binary_messenger.h"

#include <memory>

namespace nolk {

class MethodChannel;

// The host's side of the main-window channel: "hide" hides the main window
// (leaving full screen first) instead of closing it. Only a main window that
// hides on close registers it.
class MainWindowChannel final {
public:
    explicit MainWindowChannel(BinaryMessenger &messenger = BinaryMessenger::platform());
    ~MainWindowChannel();

    // Hides in progress: later "hide" requests are answered without effect.
    bool isHiding() const;
    // What "hide" does, for the host's own close button.
    void hide();

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<MethodChannel> m_channel;
};

} // namespace nolk
