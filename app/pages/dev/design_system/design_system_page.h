#pragma once

#include "app/theme/design_style/nolk_theme_style.h"
#include "runtime/appearance/appearance_settings.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QScrollArea;
class QVBoxLayout;

namespace nolk {

class NolkChip;
class DsNavTile;
template<typename T>
class NolkSegmentedControl;

// The developer's catalogue of the design system: a sidebar of the
// taxonomy's categories with the style and brightness it previews, and the
// selected category's section. The preview is the page's own theme: the
// application's appearance stays as it is.
class DesignSystemPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"design-system-page";
    static constexpr QStringView kContentKey = u"ds-content";

    explicit DesignSystemPage(QWidget *parent = nullptr);
    ~DesignSystemPage() override;

    // Where the developer panel opens it: pushed on the navigator that holds
    // `context`, or, without one, as a window of its own.
    static DesignSystemPage *open(QWidget *context);

    const QString &selectedKey() const { return m_selectedKey; }
    NolkThemeStyle previewedStyle() const { return m_style; }
    Brightness previewedBrightness() const { return m_brightness; }
    void selectCategory(const QString &key);
    void selectStyle(NolkThemeStyle style);
    void selectBrightness(Brightness brightness);

    QScrollArea *contentPane() const { return m_content; }
    // The shown section; replaced on every change of category, style or brightness.
    QWidget *section() const { return m_section; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildSidebar();
    void applyTheme();
    void applySelection();
    void replaceSection();

    QString m_selectedKey;
    NolkThemeStyle m_style = NolkThemeStyle::classic;
    Brightness m_brightness = Brightness::Light;
    QList<DsNavTile *> m_tiles;
    QList<NolkChip *> m_chips;
    NolkSegmentedControl<Brightness> *m_mode = nullptr;
    QScrollArea *m_content = nullptr;
    QWidget *m_section = nullptr;
};

} // namespace nolk
