#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_theme_style.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace nolk {

class AppEnvironment;
class DesktopAppearance;
class PreferencesStore;

enum class NolkThemeMode { system, light, dark };

// The user's visual style and theme mode for this engine: restored from the
// shared preferences at start-up, persisted on every change.
class NolkAppearanceController final : public QObject {
    Q_OBJECT
public:
    static inline const QString kStyleKey = QStringLiteral("nolk.appearance.style");
    static inline const QString kModeKey = QStringLiteral("nolk.appearance.mode");
    static inline const QString kLegacyDesignStyleKey = QStringLiteral("nolk.appearance.designStyle");

    // Loads the design-style packages first, then restores the choice.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<NolkAppearanceController>> load();
    [[nodiscard]] static QCoro::Task<std::shared_ptr<NolkAppearanceController>> load(PreferencesStore &store,
                                                                                     DesktopAppearance *desktop);

    static QList<NolkThemeStyle> selectableStylesFor(const AppEnvironment &environment);
    static QString modeName(NolkThemeMode mode);

    NolkThemeStyle style() const { return m_style; }
    NolkThemeMode mode() const { return m_mode; }

    // False when the preference write failed; the new choice stays in force.
    [[nodiscard]] QCoro::Task<bool> setStyle(NolkThemeStyle style);
    [[nodiscard]] QCoro::Task<bool> setMode(NolkThemeMode mode);

    Brightness resolveBrightness(std::optional<Brightness> platformBrightness = std::nullopt) const;
    NolkColors resolveColors(Brightness brightness) const;

Q_SIGNALS:
    void changed();

private:
    NolkAppearanceController(PreferencesStore &store, DesktopAppearance *desktop);
    void restore();

    PreferencesStore &m_store;
    QPointer<DesktopAppearance> m_desktop;
    NolkThemeStyle m_style = NolkThemeStyle::classic;
    NolkThemeMode m_mode = NolkThemeMode::system;
};

// Lets views below a root widget find the engine's controller.
class NolkAppearanceScope final {
public:
    static void install(QWidget *root, std::shared_ptr<NolkAppearanceController> controller);
    static NolkAppearanceController *maybeOf(const QWidget *widget);
};

} // namespace nolk
