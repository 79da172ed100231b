#pragma once

#include "app/services/permissions/desktop_permissions.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QWindow;

namespace nolk {

class SettingsValueTile;
class Timer;

// The Permissions entry: what the desktop grants each kind, kept current
// while the panel shows; a row asks for its permission or opens the
// desktop's settings for it. Keyed "system-permissions-panel".
class SystemPermissionsPanel final : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString label;
        QString description;
        DesktopPermissionKind kind;
    };

    explicit SystemPermissionsPanel(QWidget *parent = nullptr);
    ~SystemPermissionsPanel() override;

    // The rows in display order; photos is read with the others but not shown.
    QList<Row> rows() const;
    QList<SettingsValueTile *> tiles() const { return m_tiles; }
    bool checking() const { return m_checking; }
    bool refreshing() const { return m_refreshRunning; }
    const QMap<DesktopPermissionKind, DesktopPermissionStatus> &statuses() const { return m_statuses; }
    // How often new statuses were stored.
    int statusRevision() const { return m_revision; }

    static constexpr std::chrono::milliseconds kRefreshInterval {2000};

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void syncRows();
    QString statusText(DesktopPermissionKind kind) const;
    void refreshStatuses();
    void onRowTap(const Row &row);
    void onFocusWindowChanged(QWindow *focused);

    [[nodiscard]] static QCoro::Task<> refreshIn(QPointer<SystemPermissionsPanel> self);
    [[nodiscard]] static QCoro::Task<> rowActionIn(QPointer<SystemPermissionsPanel> self, Row row);
    [[nodiscard]] static QCoro::Task<> showDeniedDialog(QPointer<SystemPermissionsPanel> self, QString label,
                                                        DesktopPermissionKind kind);
    [[nodiscard]] static QCoro::Task<> openSettings(QPointer<SystemPermissionsPanel> self, DesktopPermissionKind kind);
    [[nodiscard]] static QCoro::Task<> followUpsIn(QPointer<SystemPermissionsPanel> self);

    QMap<DesktopPermissionKind, DesktopPermissionStatus> m_statuses;
    bool m_checking = true;
    bool m_refreshRunning = false;
    bool m_rowActionRunning = false;
    int m_revision = 0;
    Timer *m_timer;
    QPointer<QWidget> m_body;
    QList<SettingsValueTile *> m_tiles;
};

// Explains a missing camera permission; completes when the dialog closed and,
// after a confirmation, the desktop's camera settings were asked to open.
// `purpose` names what needs the camera.
[[nodiscard]] QCoro::Task<> showCameraPermissionDialog(QWidget *context, QString purpose);

} // namespace nolk
