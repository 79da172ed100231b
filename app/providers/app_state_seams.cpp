#include "app/providers/app_state_seams.h"

#include "app/providers/auth_state_provider.h"

#include "runtime/state/provider_container.h"
#include "runtime/testing/test_hooks.h"

namespace nolk::seam {
namespace {

AppStateSessionServices *appStateSessionServicesInstance = nullptr;
AppStateNeighbourServices *appStateNeighbourServicesInstance = nullptr;
SilentPushBus *silentPushBusInstance = nullptr;

QCoro::Task<Result<void, QString>> appStateUnbindNothing(std::shared_ptr<AuthService>)
{
    co_return Result<void, QString>::success();
}

QCoro::Task<MeetingPage> appStateEmptyMeetingPage(std::shared_ptr<AuthService>, int pageId, int)
{
    MeetingPage page;
    page.pageId = pageId;
    co_return page;
}

QCoro::Task<> appStateNeighbourNothing(ProviderContainer &)
{
    co_return;
}

QCoro::Task<> appStateResyncNothing(ProviderContainer &, QString)
{
    co_return;
}

} // namespace

AppStateSessionServices AppStateSessionServices::defaults()
{
    AppStateSessionServices s;
    s.pushSessionBindingTryBind = [](Auth) {};
    s.pushSessionBindingUnbind = &appStateUnbindNothing;
    s.silentPushBusClear = [] {
        SilentPushBus::instance().clear();
        return Result<void, QString>::success();
    };
    s.offlineAudioFlushAllPending = [](Auth) {};
    s.meetingServiceSaveOrphanDraft = [](Auth) {};
    s.meetingServiceFetchMeetings = &appStateEmptyMeetingPage;
    s.refreshSignedInAccountState = &nolk::refreshSignedInAccountState;
    return s;
}

AppStateSessionServices &AppStateSessionServices::current()
{
    if (!appStateSessionServicesInstance)
        appStateSessionServicesInstance = new AppStateSessionServices(defaults());
    return *appStateSessionServicesInstance;
}

AppStateSessionServices &AppStateSessionServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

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

AppStateNeighbourServices AppStateNeighbourServices::defaults()
{
    AppStateNeighbourServices s;
    s.invalidateProvider = [](ProviderContainer &, QString) {};
    s.chatTtsApplyDefaultVoice = [](int, QString) {};
    s.pointsSummaryApplySilentBalance = [](ProviderContainer &, qint64) {};
    s.pointsSummaryRefreshSilently = &appStateNeighbourNothing;
    s.calendarSyncSilentResyncFromPush = &appStateResyncNothing;
    s.cloudFilesApplySilentUpsert = [](ProviderContainer &, QJsonObject) {};
    s.cloudFilesApplySilentDeleted = [](ProviderContainer &, std::optional<QString>, std::optional<QString>) {};
    s.cloudOverviewRefreshSilently = &appStateNeighbourNothing;
    s.cloudOverviewApplySilentCapacity = [](ProviderContainer &, QJsonObject) {};
    return s;
}

AppStateNeighbourServices &AppStateNeighbourServices::current()
{
    if (!appStateNeighbourServicesInstance)
        appStateNeighbourServicesInstance = new AppStateNeighbourServices(defaults());
    return *appStateNeighbourServicesInstance;
}

AppStateNeighbourServices &AppStateNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
