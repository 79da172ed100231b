#pragma once

#include "app/services/push/push_landing.h"
#include "app/services/push/silent_push_bus.h"

#include <functional>
#include <optional>

namespace nolk {

class ProviderContainer;

// What a silent push asks of the shell's view. The router decides which
// event asks for what and does the rest (the app-level state) itself.
struct SilentPushViewActions {
    // "conversation": patch the one row at once.
    std::function<void(const SilentPushEvent &event)> patchConversation;
    // "message" and "task": the sidebar reloads quietly.
    std::function<void()> refreshSidebar;
    // "message" and "meeting": the unread count of the meetings.
    std::function<void()> reloadMeetingUnreadCount;
    // The hotword action from a notification: a fresh settings page on the personal terms.
    std::function<void()> openPersonalTerms;
    // A notification's landing page (or a "navigate" event's).
    std::function<void(const PushLandingTarget &target, bool openHotwordExtract)> openLanding;
};

// Routes every silent push of one shell: the app-level holders first, then
// the view. Widget-free; the shell owns one and fills the view's actions.
void routeSilentPush(ProviderContainer &container, const SilentPushEvent &event, const SilentPushViewActions &view);

// Listens to the process's bus for one shell and routes each new event once;
// an event published before it existed is not replayed.
class SilentPushRouter final {
public:
    SilentPushRouter(ProviderContainer &container, SilentPushViewActions view);
    ~SilentPushRouter();
    SilentPushRouter(const SilentPushRouter &) = delete;
    SilentPushRouter &operator=(const SilentPushRouter &) = delete;

private:
    void onBus();

    ProviderContainer &m_container;
    SilentPushViewActions m_view;
    quint64 m_lastVersion = 0;
    std::optional<quint64> m_listener;
};

} // namespace nolk
