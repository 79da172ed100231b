#pragma once

#include "app/services/permissions/desktop_permissions.h"

#include <QtCore/QMap>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

namespace nolk {

class NolkIconButton;
class Timer;

// Queries, requests and opens the settings of the six desktop permissions.
// The statuses are read again every 2 s and whenever the app or the window
// comes back to the front, so a change made in the settings shows at once.
class FeatureTestPermissionsPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval {2000};

    explicit FeatureTestPermissionsPage(QWidget *parent = nullptr);

    [[nodiscard]] QCoro::Task<> refresh();
    [[nodiscard]] QCoro::Task<> request(DesktopPermissionKind kind);
    [[nodiscard]] QCoro::Task<> openSettings(DesktopPermissionKind kind);

    bool loading() const { return m_loading; }
    int refreshes() const { return m_refreshes; }
    std::optional<DesktopPermissionKind> requesting() const { return m_requesting; }
    // The card's status line.
    QString statusLine(DesktopPermissionKind kind) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    bool m_loading = true;
    bool m_refreshing = false;
    int m_refreshes = 0;
    QMap<DesktopPermissionKind, DesktopPermissionStatus> m_shown;
    QMap<DesktopPermissionKind, DesktopPermissionTccStatus> m_system;
    std::optional<DesktopPermissionKind> m_requesting;
    Timer *m_timer;
    QPointer<QWidget> m_watchedWindow;
    NolkIconButton *m_refresh;
    QVBoxLayout *m_cards;
};

// A permission's label in the page's cards.
QString devPermissionLabel(DesktopPermissionKind kind);

} // namespace nolk
