#include "app/services/push/silent_push_bus.h"

#include "runtime/testing/test_hooks.h"

#include <vector>

namespace nolk {
namespace {

SilentPushBus *silentPushBusInstance = nullptr;

} // namespace

SilentPushBus &SilentPushBus::instance()
{
    if (!silentPushBusInstance) {
        silentPushBusInstance = new SilentPushBus;
        static bool pending = false;
        TestHooks::onResetOnce(pending, [] {
            delete silentPushBusInstance;
            silentPushBusInstance = nullptr;
        });
    }
    return *silentPushBusInstance;
}

void SilentPushBus::publish(SilentPushEvent event)
{
    m_lastEvent = std::move(event);
    ++m_version;
    notify(m_lastEvent);
}

void SilentPushBus::clear()
{
    m_lastEvent.reset();
    ++m_version;
    notify(std::nullopt);
}

void SilentPushBus::notify(std::optional<SilentPushEvent> event)
{
    // A listener may add or remove listeners: look each one up again.
    std::vector<quint64> ids;
    for (const auto &entry : m_listeners)
        ids.push_back(entry.first);
    for (const quint64 id : ids) {
        if (const auto it = m_listeners.find(id); it != m_listeners.end()) {
            const Listener listener = it->second;
            listener(event);
        }
    }
}

quint64 SilentPushBus::addListener(Listener listener)
{
    const quint64 id = ++m_nextListenerId;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void SilentPushBus::removeListener(quint64 id)
{
    m_listeners.erase(id);
}

} // namespace nolk
