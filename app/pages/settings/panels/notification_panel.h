#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

class QVBoxLayout;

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
    enum class Shown { none, loading, error, data };

    void sync();
    void showBody(QWidget *body, Shown shown);
    void buildData();
    void syncKinds();

    ProviderContainer &m_container;
    QVBoxLayout *m_layout;
    Shown m_shown = Shown::none;
    QPointer<QWidget> m_body;
    QPointer<SettingsSwitchTile> m_master;
    QPointer<NolkSurface> m_kinds;
    std::vector<ProviderSubscription> m_subscriptions;
};

} // namespace nolk
