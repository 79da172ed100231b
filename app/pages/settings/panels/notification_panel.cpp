/*
 * Shows a master switch and, while it is on, one row for each notification kind, all fed by the
 * notification settings provider. The widgets are built once and then updated in place: sync()
 * calls buildData() only when the data is not yet showing, sets the switch, and lets syncKinds()
 * add the rows on first use and refresh their marks. Taps go to the provider's notifier, and the
 * panel sets its marks from the provider's state. buildData() must run before syncKinds(), since
 * it creates m_master and m_kinds.
 */
#include "app/pages/settings/panels/notification_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/settings/settings_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kNotificationPanelTag = u"NotificationPanel";

struct NotificationKindCopy {
    QString title;
    QString description;
};

NotificationKindCopy notificationKindCopy(const S &s, const QString &key)
{
    if (key == u"conversationReply"_s)
        return {s.settingsNotifConversationReply(), s.settingsNotifConversationReplyDesc()};
    if (key == u"recordingTranscription"_s)
        return {s.settingsNotifRecording(), s.settingsNotifRecordingDesc()};
    if (key == u"calendarEvent"_s)
        return {s.settingsNotifCalendar(), s.settingsNotifCalendarDesc()};
    // This return catches every other key, not just "usageNotification", so a key added to
    // kindKeys() without a branch here would show the usage texts.
    return {s.settingsNotifUsage(), s.settingsNotifUsageDesc()};
}

} // namespace

NotificationPanel::NotificationPanel(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_body(new QVBoxLayout(this), SettingsPanelBody::Leave::deleteNow)
{
    setObjectName(u"notification-panel"_s);
    m_subscriptions.push_back(m_container.listen(
        notificationSettingsProvider,
        [this](const AsyncValue<NotificationSettings> &, const AsyncValue<NotificationSettings> &) { sync(); }));
    sync();
}

NotificationPanel::~NotificationPanel() = default;

// The order here is the order of the rows. Each key is also what valueFor() and setValue() are
// called with and the end of its row's object name, so a change affects all of these.
const QList<QString> &NotificationPanel::kindKeys()
{
    static const QList<QString> keys {u"conversationReply"_s, u"recordingTranscription"_s, u"calendarEvent"_s,
                                      u"usageNotification"_s};
    return keys;
}

QList<SettingsCheckableRow *> NotificationPanel::kindRows() const
{
    // The rows sit inside a holder widget, and findChildren() finds them there because it searches
    // recursively. Before buildData() has set m_kinds the list is empty.
    return m_kinds ? m_kinds->findChildren<SettingsCheckableRow *>() : QList<SettingsCheckableRow *>();
}

// The switch tile stays while the data shows, so that a save it awaits ends on it.
void NotificationPanel::sync()
{
    const AsyncValue<NotificationSettings> state = m_container.read(notificationSettingsProvider);
    // Returning here while there is no data also keeps the code below from using m_master and
    // m_kinds before they exist.
    if (!m_body.showPending(
            state.hasError(), state.value().has_value(),
            [this] { m_container.invalidate(notificationSettingsProvider); },
            S::of(this).settingsNotificationLoadFailed()))
        return;
    if (m_body.shown() != SettingsPanelBody::Shown::data)
        buildData();
    m_master->setValue(state.value()->pushNotification);
    syncKinds();
}

void NotificationPanel::buildData()
{
    const S s = S::of(this);
    ProviderContainer *container = &m_container;
    SettingsSwitchTileParams master;
    master.title = s.settingsNotificationUsageTitle();
    master.subtitle = s.settingsNotificationUsageSubtitle();
    // Only a starting value: sync() sets the real one right after buildData() returns, and
    // syncKinds() fills the still empty kinds surface.
    master.value = false;
    // Captures the container, not the panel, so the container must outlive the tile. The
    // notifier's result is returned so that the tile can await the save.
    master.onChanged = [container](bool value) {
        return container->notifier(notificationSettingsProvider)->setPushNotification(value);
    };
    auto *tile = new SettingsSwitchTile(std::move(master));
    tile->setObjectName(u"notification-master-switch"_s);
    m_master = tile;
    auto *column = new QWidget;
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(tile);
    auto *kinds = new NolkSurface(NolkSurfaceVariant::subtle);
    kinds->setObjectName(u"notification-kinds"_s);
    const int inset = nolkPx(nolkSpace(this).insetControl());
    kinds->setPadding(QMargins(inset, inset, inset, inset));
    kinds->setClip(true);
    m_kinds = kinds;
    rows->addWidget(kinds);
    auto *card = new NolkSurface(NolkSurfaceVariant::card, column);
    card->setPadding(QMargins());
    card->setClip(true);
    card->setBorderRadius(nolkShape(this).containerCard());
    m_body.show(new SettingsPanelScrollView({card}), SettingsPanelBody::Shown::data);
}

// The rows stay and show each change in place, so the focus stays on the row the user changed.
void NotificationPanel::syncKinds()
{
    const std::optional<NotificationSettings> settings = m_container.read(notificationSettingsProvider).value();
    // Switching the master off only hides the kind rows; their own values are not changed and show
    // again when it is switched on.
    const bool on = settings && settings->pushNotification;
    m_master->setShowDivider(on);
    m_kinds->setVisible(on);
    if (!settings)
        return;
    // The rows are made once per surface. After a language change buildData() makes a new surface
    // without a child, so they are created again with the new texts.
    if (!m_kinds->child()) {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const S s = S::of(this);
        ProviderContainer *container = &m_container;
        const QList<QString> &keys = kindKeys();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString key = keys.at(i);
            const NotificationKindCopy copy = notificationKindCopy(s, key);
            SettingsCheckableRowParams row;
            row.title = copy.title;
            row.subtitle = copy.description;
            // Every row but the last gets a divider: with four keys, i = 2 gives 3 < 4 and draws
            // one, while i = 3 gives 4 < 4 and does not.
            row.showDivider = i + 1 < keys.size();
            row.appearance = SettingsCheckableSelectionAppearance::circle;
            row.onTap = [container, key] {
                // The value is read at the time of the tap, not when the row was built, because
                // the row outlives many changes. A kind that is on now is sent as false.
                const std::optional<NotificationSettings> now = container->read(notificationSettingsProvider).value();
                if (!now)
                    return;
                // The holder shows the change at once and takes it back when refused.
                spawn(kNotificationPanelTag, u"notification kind"_s,
                      container->notifier(notificationSettingsProvider)->setValue(key, !now->valueFor(key)));
            };
            auto *widget = new SettingsCheckableRow(std::move(row));
            widget->setObjectName(u"notification-kind-"_s + key);
            column->addWidget(widget);
        }
        m_kinds->setChild(holder);
    }
    // The object name carries the key: "notification-kind-calendarEvent" without its 18-character
    // prefix gives "calendarEvent". The prefix must match the one used when the row was named.
    for (SettingsCheckableRow *row : kindRows())
        row->setSelected(settings->valueFor(row->objectName().mid(u"notification-kind-"_s.size())));
}

void NotificationPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && m_body.shown() != SettingsPanelBody::Shown::none) {
        // sync() keeps existing widgets while the data shows, so the body has to be forgotten
        // first or the old texts would stay.
        m_body.forget();
        sync();
    }
    QWidget::changeEvent(event);
}

} // namespace nolk
