#pragma once

#include "app/pages/settings/panels/settings_panel_body.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

namespace nolk {

class NolkSurface;
class ProviderContainer;
class ProviderSubscription;
class SettingsCheckableRow;
class SettingsSwitchTile;

// The Notifications entry: the master switch and, while it is on, the four
// kinds of notification one by one. Keyed "notification-panel".
class NotificationPanel final : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPanel(ProviderContainer &container, QWidget *parent = nullptr);
    ~NotificationPanel() override;

    // The kinds under the master switch, in order.
    static const QList<QString> &kindKeys();
    SettingsSwitchTile *masterSwitch() const { return m_master; }
    QList<SettingsCheckableRow *> kindRows() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void sync();
    void buildData();
    void syncKinds();

    ProviderContainer &m_container;
    SettingsPanelBody m_body;
    QPointer<SettingsSwitchTile> m_master;
    QPointer<NolkSurface> m_kinds;
    std::vector<ProviderSubscription> m_subscriptions;
};

} // namespace nolk
