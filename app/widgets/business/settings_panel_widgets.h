#pragma once

#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QList>
#include <QtCore/QMarginsF>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace nolk {

class NolkButton;
class NolkIcon;
class NolkSelectionMark;
class NolkSpinner;
class NolkSurface;
class NolkSwitch;

// What a panel hands the settings page when it opens a subpage: the title
// bar then shows the title, a back button when onBack is set and the
// trailing control, which the page builds into its title bar and owns.
struct SettingsSubpageHeader {
    QString title;
    std::function<void()> onBack;
    std::function<QWidget *(QWidget *parent)> trailing;
};

// Content insets that keep a panel's content in a centred column 760 wide
// (start and end), below the page gutter. Left is the start side.
QMarginsF settingsMemoryContentInsets(const QWidget *context, qreal width);
// The short confirmation of settings, purchase and cloud flows: 2400 ms.
void showSettingsTip(QWidget *context, const QString &text);

// A vertically scrolling column of the children, padded by the content insets of its width.
class SettingsPanelScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsPanelScrollView(const QList<QWidget *> &children, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void applyInsets();

    QVBoxLayout *m_column;
};

// The same column built from an item count, with a separator between
// consecutive items.
class SettingsPanelSeparatedScrollView final : public SettingsPanelScrollView {
    Q_OBJECT
public:
    SettingsPanelSeparatedScrollView(int itemCount, const std::function<QWidget *(int)> &itemBuilder,
                                     const std::function<QWidget *(int)> &separatorBuilder, QWidget *parent = nullptr);
};

// A centred spinner in the accent colour.
class SettingsPanelLoading final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanelLoading(QWidget *parent = nullptr);

    NolkSpinner *spinner() const { return m_spinner; }

protected:
    bool event(QEvent *event) override;

private:
    NolkSpinner *m_spinner;
};

// The failure text (or the general load failure) and a reload button.
class SettingsPanelError final : public QWidget {
    Q_OBJECT
public:
    SettingsPanelError(std::function<void()> onRetry, std::optional<QString> message = std::nullopt,
                       QWidget *parent = nullptr);

    NolkText *messageText() const { return m_message; }
    NolkButton *reloadButton() const { return m_reload; }

protected:
    bool event(QEvent *event) override;

private:
    void applyTexts();

    std::optional<QString> m_messageText;
    NolkText *m_message;
    NolkButton *m_reload;
};

// An optional title over a card that holds rows with hairlines between them.
class SettingsPanelSection final : public QWidget {
    Q_OBJECT
public:
    SettingsPanelSection(std::optional<QString> title, const QList<QWidget *> &children, QWidget *parent = nullptr);

    // More rows at the end of the card (a long list built a part at a time).
    void appendRows(const QList<QWidget *> &children);

    NolkText *titleText() const { return m_title; }
    NolkSurface *card() const { return m_card; }
    int dividerCount() const { return int(m_dividers.size()); }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    NolkText *m_title = nullptr;
    NolkSurface *m_card;
    QVBoxLayout *m_outer;
    QVBoxLayout *m_rows;
    QList<QWidget *> m_dividers;
};

// A settings row that shows the kit's state opacity: dimmed while pressed,
// and when not interactive where the row asks for it.
class SettingsRowBase : public NolkPressable {
    Q_OBJECT
public:
    explicit SettingsRowBase(QWidget *parent = nullptr);

    qreal currentOpacity() const { return m_opacity; }

protected:
    // The opacity for the current state: 0.68 while pressed, else 1.
    virtual qreal targetOpacity() const;
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;
    void syncOpacity();

private:
    QGraphicsOpacityEffect *m_effect = nullptr;
    qreal m_opacity = 1;
};

struct SettingsValueTileParams {
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> value;
    std::function<QWidget *(QWidget *parent)> leading;
    std::function<void()> onTap;
    bool destructive = false;
    std::optional<bool> showChevron;
    std::optional<QString> actionLabel;
    bool actionAsChip = false;
    std::function<QWidget *(QWidget *parent)> trailing;
    NolkTextTone valueTone = NolkTextTone::secondary;
};

// A row with a title, an optional subtitle and one trailing item: a control,
// an action, or a value; a chevron when it leads somewhere.
class SettingsValueTile final : public SettingsRowBase {
    Q_OBJECT
public:
    explicit SettingsValueTile(SettingsValueTileParams params, QWidget *parent = nullptr);

    bool showsChevron() const { return m_chevron != nullptr; }
    bool showsAction() const { return m_action != nullptr; }
    bool hasSubtitle() const { return m_subtitle != nullptr; }
    NolkText *titleText() const { return m_title; }
    NolkText *valueText() const { return m_value; }
    NolkText *actionText() const { return m_action; }
    NolkIcon *chevron() const { return m_chevron; }
    // The gap before the chevron; 0 when it stands alone.
    int chevronGap() const { return m_chevronGap; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    SettingsValueTileParams m_params;
    QWidget *m_leading = nullptr;
    NolkText *m_title;
    NolkText *m_subtitle = nullptr;
    QWidget *m_trailing = nullptr;
    NolkText *m_action = nullptr;
    NolkText *m_value = nullptr;
    NolkIcon *m_chevron = nullptr;
    int m_chevronGap = 0;
};

enum class SettingsCheckableSelectionAppearance { check, circle };

struct SettingsCheckableRowParams {
    QString title;
    std::optional<QString> subtitle;
    bool selected = false;
    std::function<void()> onTap;
    bool showDivider = false;
    bool enabled = true;
    SettingsCheckableSelectionAppearance appearance = SettingsCheckableSelectionAppearance::check;
    std::optional<QString> upgradeLabel;
    std::function<void()> onUpgrade;
};

// One option of a choice: a check or a circle mark, or an upgrade chip
// when the option is locked and can be bought.
class SettingsCheckableRow final : public SettingsRowBase {
    Q_OBJECT
public:
    explicit SettingsCheckableRow(SettingsCheckableRowParams params, QWidget *parent = nullptr);

    bool showsUpgradeChip() const;
    // A circle row shows a new selection in place, keeping the focus.
    void setSelected(bool selected);
    bool showsCheck() const { return m_check != nullptr; }
    bool showsCircle() const { return m_circle != nullptr; }
    NolkText *titleText() const { return m_title; }

protected:
    qreal targetOpacity() const override;
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    bool interactive() const;
    void applyMetrics();

    SettingsCheckableRowParams m_params;
    NolkText *m_title;
    NolkText *m_subtitle = nullptr;
    NolkText *m_chip = nullptr;
    NolkIcon *m_check = nullptr;
    NolkSelectionMark *m_circle = nullptr;
};

struct SettingsSwitchTileParams {
    QString title;
    QString subtitle;
    bool value = false;
    // Answers whether the change was saved.
    std::function<QCoro::Task<bool>(bool value)> onChanged;
    std::function<QWidget *(QWidget *parent)> titleAccessory;
    bool showDivider = false;
};

// A titled switch whose owner saves the change. The switch is disabled while
// the save runs and shows what the owner passes in, never its own flip.
class SettingsSwitchTile final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSwitchTile(SettingsSwitchTileParams params, QWidget *parent = nullptr);

    void setValue(bool value);
    void setShowDivider(bool show);
    bool saving() const { return m_saving; }
    NolkSwitch *switchControl() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void flip(bool value);
    [[nodiscard]] static QCoro::Task<> flipIn(QPointer<SettingsSwitchTile> self, QCoro::Task<bool> saving);
    void setSaving(bool saving);
    void applyMetrics();

    SettingsSwitchTileParams m_params;
    bool m_saving = false;
    NolkText *m_title;
    NolkText *m_subtitle;
    NolkSwitch *m_switch;
};

} // namespace nolk
