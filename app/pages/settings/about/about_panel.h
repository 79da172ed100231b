#pragma once

#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

struct AboutOssLicenseItem {
    QString name;
    QString license;
};

// The version line under the logo: every click (or Space) on it counts
// toward developer mode.
class AboutVersionLabel final : public SettingsRowBase {
    Q_OBJECT
public:
    explicit AboutVersionLabel(QString text, QWidget *parent = nullptr);
    NolkText *label() const { return m_label; }

private:
    NolkText *m_label;
};

// The About entry: the logo and the installed version, the update check,
// the open-source licences on a subpage and the hidden developer-mode
// gesture. Keyed "about-panel".
class AboutPanel final : public QWidget {
    Q_OBJECT
public:
    AboutPanel(ProviderContainer &container, std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged,
               QWidget *parent = nullptr);
    ~AboutPanel() override;

    // The components this program is built from, with their licences.
    static const QList<AboutOssLicenseItem> &licenses();
    // "Version <version> (Build <build>)", or "Version —" without a version.
    static QString versionLabel(const QString &version, const QString &build);

    bool showsLicenses() const { return m_showLicenses; }
    const QString &versionText() const { return m_versionLabel; }
    AboutVersionLabel *versionRow() const { return m_versionRow; }
    SettingsValueTile *checkRow() const { return m_checkRow; }
    SettingsValueTile *licensesRow() const { return m_licensesRow; }
    int tapCount() const { return m_taps.count(); }

    [[nodiscard]] QCoro::Task<> _onCheckUpdateTap();
    void _openLicenses();
    void _goHome();
    void _registerDevToolsUnlockTap();

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] static QCoro::Task<> checkIn(QPointer<AboutPanel> self, ProviderContainer *container);
    void build();
    QWidget *buildHome();
    QWidget *buildLicenses();
    void syncCheckRow();

    ProviderContainer &m_container;
    std::function<void(std::optional<SettingsSubpageHeader>)> m_onHeaderChanged;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    QPointer<AboutVersionLabel> m_versionRow;
    QPointer<SettingsValueTile> m_checkRow;
    QPointer<SettingsValueTile> m_licensesRow;
    QPointer<QWidget> m_checkSlot;
    ProviderSubscription m_updateSubscription;
    NolkDevToolsUnlockTapSeries m_taps;
    QString m_versionLabel;
    bool m_showLicenses = false;
};

} // namespace nolk
