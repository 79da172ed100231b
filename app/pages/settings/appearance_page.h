#pragma once

#include "app/theme/design_style/nolk_theme_style.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace nolk {

class NolkAppearanceController;
class NolkText;
class ProviderContainer;
enum class NolkThemeMode;
template<typename T>
class NolkSegmentedControl;

// The localised label of a style.
QString appearanceThemeLabel(const QWidget *context, NolkThemeStyle style);

// A style's live preview: its canvas gradient, its glow and two bars, in the
// brightness of the theme in use. Keyed "appearance-theme-<style>".
class AppearanceThemeThumbSurface final : public QWidget {
    Q_OBJECT
public:
    AppearanceThemeThumbSurface(NolkThemeStyle style, bool selected, QWidget *parent = nullptr);
    ~AppearanceThemeThumbSurface() override;

    void setSelected(bool selected);
    // Whether the previewed style shows a glow, and the colour it starts from.
    std::optional<QColor> glowColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NolkThemeStyle m_style;
    bool m_selected;
    QVariantAnimation *m_blend;
    qreal m_selectedAmount;
};

// One tile of the style grid: the preview over the style's label.
class AppearanceThemeThumb final : public SettingsRowBase {
    Q_OBJECT
public:
    AppearanceThemeThumb(NolkThemeStyle style, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    NolkThemeStyle style() const { return m_style; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;

private:
    void applyLabel();

    NolkThemeStyle m_style;
    bool m_selected;
    AppearanceThemeThumbSurface *m_surface;
    NolkText *m_label;
};

// The offered styles, five tiles a row. Keyed "appearance-style-selector".
class AppearanceStyleSelector final : public QWidget {
    Q_OBJECT
public:
    AppearanceStyleSelector(NolkAppearanceController *controller, QList<NolkThemeStyle> styles,
                            QWidget *parent = nullptr);

    QList<AppearanceThemeThumb *> tiles() const { return m_tiles; }
    void sync();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QPointer<NolkAppearanceController> m_controller;
    QList<AppearanceThemeThumb *> m_tiles;
};

// The Appearance entry: light, dark or the system's brightness, and the
// visual style. Keyed "appearance-page".
class AppearancePage final : public QWidget {
    Q_OBJECT
public:
    // The styles offered are those of the signed-in environment.
    AppearancePage(NolkAppearanceController *controller, ProviderContainer &container, QWidget *parent = nullptr);
    ~AppearancePage() override;

    NolkSegmentedControl<NolkThemeMode> *modeSelector() const { return m_modes; }
    AppearanceStyleSelector *styleSelector() const { return m_styles; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void sync();
    void applyTexts();

    QPointer<NolkAppearanceController> m_controller;
    NolkSegmentedControl<NolkThemeMode> *m_modes;
    NolkText *m_themeLabel;
    AppearanceStyleSelector *m_styles;
};

} // namespace nolk
