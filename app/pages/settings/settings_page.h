#pragma once

#include "app/pages/settings/panels/settings_panel_host.h"
#include "app/providers/settings/settings_providers.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class NolkIcon;
class NolkIconButton;
class NolkText;
class ProviderContainer;
class ProviderSubscription;
class SettingsNavigation;
class SettingsTitlebar;

// The settings screen: the menu of fourteen entries, the title bar that
// panels may take over for their subpages, the panel of the chosen entry and
// an optional overlay over all of it; keyed "settings-page".
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<AuthService> authService;
        AccountMenuKey initialKey = AccountMenuKey::accountSecurity;
        std::function<void()> onClose;
        std::function<void(const QString &meetingId)> onOpenMeeting;
        bool openPersonalTerms = false;
        bool openAddTerms = false;
    };

    explicit SettingsPage(Params params, QWidget *parent = nullptr);
    ~SettingsPage() override;

    // The host's rebuild: a key other than the last one given switches to it.
    void setInitialKey(AccountMenuKey key);
    AccountMenuKey activeKey() const { return m_activeKey; }
    bool openAddTerms() const { return m_params.openAddTerms; }
    // The panel of the active entry.
    QWidget *panel() const { return m_panel; }
    const std::optional<SettingsSubpageHeader> &header() const { return m_header; }
    QWidget *memoryImportOverlay() const { return m_overlay; }
    SettingsNavigation *navigation() const { return m_navigation; }
    SettingsTitlebar *titlebar() const { return m_titlebar; }
    void close();

    void _selectMenu(AccountMenuKey key);
    void _onHeaderChanged(std::optional<SettingsSubpageHeader> header);
    void _onMemoryImportOverlay(QWidget *view);
    [[nodiscard]] QCoro::Task<> _signOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] static QCoro::Task<> signOutIn(QPointer<SettingsPage> self, ProviderContainer *container);
    void afterFirstFrame();
    void buildPanel();
    void syncTitlebar();
    void syncCloudStoragePanelActive();
    void syncProfileSummary();
    SettingsPanelHost panelHost();
    void placeOverlay();

    Params m_params;
    AccountMenuKey m_activeKey;
    std::optional<SettingsSubpageHeader> m_header;
    QPointer<QWidget> m_overlay;
    bool m_openPersonalTerms;
    SettingsNavigation *m_navigation;
    SettingsTitlebar *m_titlebar;
    QWidget *m_panelArea;
    QPointer<QWidget> m_panel;
    std::unique_ptr<ProviderSubscription> m_profileSubscription;
};

// One menu entry: icon and label, filled when active or hovered.
class SettingsNavItem final : public SettingsRowBase {
    Q_OBJECT
public:
    SettingsNavItem(AccountMenuKey key, QWidget *parent = nullptr);

    AccountMenuKey key() const { return m_key; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void applyTexts();
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    AccountMenuKey m_key;
    bool m_active = false;
    NolkIcon *m_icon;
    NolkText *m_label;
};

// The menu column: back to the app, the title and the list of entries.
// The entries are one stop of the Tab chain; Up and Down move between them.
class SettingsNavigation final : public QWidget {
    Q_OBJECT
public:
    SettingsNavigation(std::function<void(AccountMenuKey)> onSelect, std::function<void()> onBack,
                       QWidget *parent = nullptr);

    void setActiveKey(AccountMenuKey key);
    SettingsNavItem *item(AccountMenuKey key) const;
    QList<SettingsNavItem *> items() const { return m_items; }
    QWidget *list() const { return m_list; }
    NolkPressable *backRow() const { return m_back; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyTexts();
    void applyMetrics();

    std::function<void(AccountMenuKey)> m_onSelect;
    NolkPressable *m_back;
    NolkText *m_backLabel;
    NolkIcon *m_backIcon;
    NolkText *m_title;
    QWidget *m_list;
    QList<SettingsNavItem *> m_items;
};

// The title bar over the panel: the title, a back button just before the
// content column when there is a back action, and a trailing control.
class SettingsTitlebar final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTitlebar(QWidget *parent = nullptr);

    // The title, back action and trailing control builder to show.
    void showHeader(const QString &title, std::function<void()> onBack, std::function<QWidget *(QWidget *)> trailing);
    QString titleText() const;
    NolkIconButton *backButton() const { return m_back; }
    QWidget *trailing() const { return m_trailing; }
    // Where the title column starts, and the back button.
    int columnStart() const;
    int backStart() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();

    NolkText *m_title;
    NolkIconButton *m_back;
    QPointer<QWidget> m_trailing;
    std::function<void()> m_onBack;
};

} // namespace nolk
