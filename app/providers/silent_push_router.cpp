/*
 * Turns each new event on the silent-push bus into changes of app state and calls on the shell's
 * view. SilentPushRouter compares the bus's version with the last one it handled and passes a new
 * event to routeSilentPush. There the branches by kind run first, and a second part opens a page.
 * View actions are optional, and one that is not set is skipped.
 */
#include "app/providers/silent_push_router.h"

#include "app/providers/app_state_seams.h"
#include "app/providers/connector_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/shell_refresh.h"
#include "app/services/push/silent_push_ui.h"
#include "runtime/state/provider_container.h"

using namespace Qt::StringLiterals;

namespace nolk {

void routeSilentPush(ProviderContainer &container, const SilentPushEvent &event, const SilentPushViewActions &view)
{
    const QString &kind = event.kind;
    if (kind == u"conversation"_s && view.patchConversation)
        view.patchConversation(event);
    // A message takes this branch and the next one, a task only this one and a meeting only the
    // next.
    if ((kind == u"message"_s || kind == u"task"_s) && view.refreshSidebar)
        view.refreshSidebar();
    if ((kind == u"message"_s || kind == u"meeting"_s) && view.reloadMeetingUnreadCount)
        view.reloadMeetingUnreadCount();
    if (kind == u"knowledge"_s) {
        const seam::AppStateNeighbourServices &neighbours = seam::AppStateNeighbourServices::current();
        neighbours.invalidateHolder(container, seam::NeighbourHolder::cloudStorageOverview);
        neighbours.invalidateHolder(container, seam::NeighbourHolder::cloudStorageFiles);
    }
    if (kind == u"userConfigUpdate"_s)
        invalidateRemoteSettingsCaches(container);
    if (kind == u"connector"_s && event.action == u"status"_s) {
        if (const auto status = connectorSilentStatusFromParams(event.params))
            if (ConnectorAppsNotifier *apps = container.notifier(connectorAppsProvider))
                apps->applySilentStatus(status->first, status->second);
    }
    if (kind == u"subscription"_s)
        handleSubscriptionSilentPush(container, event);
    if (kind == u"focus"_s)
        handleFocusSilentPush(container, event);
    if (kind == u"cloud"_s)
        handleCloudSilentPush(container, event);

    // What follows opens pages, so a push that merely arrived ends here without moving the user.
    if (!event.openFromNotification && kind != u"navigate"_s)
        return;
    // Tested before the landing page is parsed, so such an event does not reach openLanding,
    // whatever its landingPage holds.
    if (event.action == u"action.settings.hotword_automaticExtract"_s) {
        if (view.openPersonalTerms)
            view.openPersonalTerms();
        return;
    }
    const std::optional<QString> landing
        = event.landingPage.isEmpty() ? std::nullopt : std::optional<QString>(event.landingPage);
    const std::optional<PushLandingTarget> target = PushLandingParser::parse(landing);
    if (!target)
        return;
    // Only a JSON true counts: a missing flag, the text "true" and the number 1 all give false.
    const QJsonValue flag = event.params.value(u"openHotwordExtract"_s);
    if (view.openLanding)
        view.openLanding(*target, flag.isBool() && flag.toBool());
}

SilentPushRouter::SilentPushRouter(ProviderContainer &container, SilentPushViewActions view)
    : m_container(container)
    , m_view(std::move(view))
{
    SilentPushBus &bus = SilentPushBus::instance();
    m_lastVersion = bus.version();
    m_listener = bus.addListener([this](const std::optional<SilentPushEvent> &) { onBus(); });
}

SilentPushRouter::~SilentPushRouter()
{
    // The listener captures this, so it has to leave the bus before the router is gone.
    if (m_listener)
        SilentPushBus::instance().removeListener(*m_listener);
}

void SilentPushRouter::onBus()
{
    SilentPushBus &bus = SilentPushBus::instance();
    if (bus.version() == m_lastVersion)
        return;
    // Stored before the routing, so a further call for the same version, even one made while the
    // event is being routed, is ignored.
    m_lastVersion = bus.version();
    if (const std::optional<SilentPushEvent> event = bus.lastEvent())
        routeSilentPush(m_container, *event, m_view);
}

} // namespace nolk
