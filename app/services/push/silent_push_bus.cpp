#include "app/services/push/silent_push_bus.h"

#include "runtime/testing/test_hooks.h"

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
    deliver(std::move(event));
}

void SilentPushBus::clear()
{
    deliver(std::nullopt);
}

void SilentPushBus::deliver(std::optional<SilentPushEvent> event)
{
    // A listener that publishes would otherwise replace the event the later
    // listeners of this round have yet to hear.
    if (m_notifying) {
        m_waiting.push_back(std::move(event));
        return;
    }
    m_lastEvent = std::move(event);
    ++m_version;
    m_notifying = true;
    notify();
    while (!m_waiting.empty()) {
        m_lastEvent = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_version;
        notify();
    }
    m_notifying = false;
}

void SilentPushBus::notify()
{
    // A listener may add or remove listeners: look each one up again. One
    // added during a round first hears the next event.
    m_round.clear();
    for (const auto &entry : m_listeners)
        m_round.push_back(entry.first);
    for (const quint64 id : m_round) {
        if (const auto it = m_listeners.find(id); it != m_listeners.end()) {
            const std::shared_ptr<const Listener> listener = it->second;
            (*listener)(m_lastEvent);
        }
    }
}

quint64 SilentPushBus::addListener(Listener listener)
{
    const quint64 id = ++m_nextListenerId;
    m_listeners.emplace(id, std::make_shared<const Listener>(std::move(listener)));
    return id;
}

void SilentPushBus::removeListener(quint64 id)
{
    m_listeners.erase(id);
}

} // namespace nolk
