/*
 * Holds the chosen style and theme mode, keeps them in the preferences, and resolves them to a
 * brightness and colours. load() waits for the style catalog, builds the controller and restores
 * the stored choice before handing it out. A setter changes the member, emits changed() and then
 * writes, so listeners act on the new value before it is stored. NolkAppearanceScope attaches a
 * controller to a root widget, and widgets below find it by walking up their parents.
 */
#include "app/theme/nolk_appearance_controller.h"

#include "app/common/environment/app_environment.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "runtime/async/spawn.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/ui/desktop_appearance.h"

#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {

NolkAppearanceController::NolkAppearanceController(PreferencesStore &store, DesktopAppearance *desktop)
    : m_store(store)
    , m_desktop(desktop)
{
}

QCoro::Task<std::shared_ptr<NolkAppearanceController>> NolkAppearanceController::load()
{
    co_return co_await load(PreferencesStore::instance(), &DesktopAppearance::instance());
}

QCoro::Task<std::shared_ptr<NolkAppearanceController>> NolkAppearanceController::load(PreferencesStore &store,
                                                                                      DesktopAppearance *desktop)
{
    co_await NolkDesignStyleCatalog::ensureLoaded();
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<NolkAppearanceController> controller(new NolkAppearanceController(store, desktop));
    controller->restore();
    co_return controller;
}

// Runs without suspending, so the members are final when it returns even though the migration
// writes may still be running.
void NolkAppearanceController::restore()
{
    m_style = NolkThemeStyles::fromName(m_store.getString(kStyleKey));
    // A recognised legacy value wins over the style read above.
    if (const auto legacy = m_store.getString(kLegacyDesignStyleKey)) {
        if (const auto migrated = NolkThemeStyles::fromDesignPackId(legacy)) {
            m_style = *migrated;
            // The migration writes of a restore are not awaited.
            spawn(u"NolkAppearance", u"migrating the style"_s,
                  m_store.setString(kStyleKey, NolkThemeStyles::name(*migrated)));
        }
        // The legacy key goes even when its value is unknown; in that case the style from
        // kStyleKey stands.
        spawn(u"NolkAppearance", u"removing the legacy style"_s, m_store.remove(kLegacyDesignStyleKey));
    }
    const std::optional<QString> mode = m_store.getString(kModeKey);
    // An absent or unknown stored mode matches no name in the loop and leaves system in force.
    m_mode = NolkThemeMode::system;
    for (const NolkThemeMode m : {NolkThemeMode::system, NolkThemeMode::light, NolkThemeMode::dark}) {
        if (mode == modeName(m))
            m_mode = m;
    }
}

// The result for pro is a subset of the full list, in the same order. It only lists choices:
// setStyle() does not check against it.
QList<NolkThemeStyle> NolkAppearanceController::selectableStylesFor(const AppEnvironment &environment)
{
    if (environment == AppEnvironment::pro)
        return {NolkThemeStyle::classic, NolkThemeStyle::dawn, NolkThemeStyle::ink, NolkThemeStyle::paper,
                NolkThemeStyle::gold};
    return NolkThemeStyles::values();
}

QString NolkAppearanceController::modeName(NolkThemeMode mode)
{
    switch (mode) {
    case NolkThemeMode::light: return u"light"_s;
    case NolkThemeMode::dark: return u"dark"_s;
    case NolkThemeMode::system: break;
    }
    return u"system"_s;
}

QCoro::Task<bool> NolkAppearanceController::setStyle(NolkThemeStyle style)
{
    if (style == m_style)
        co_return true;
    m_style = style;
    Q_EMIT changed();
    // After the co_await only this local reference is used, so the resumed coroutine does not read
    // the controller's members.
    PreferencesStore &store = m_store;
    const bool written = co_await store.setString(kStyleKey, NolkThemeStyles::name(style));
    if (!written)
        co_return false;
    // A legacy value left behind would override the new style at the next restore. It is removed
    // only after the new style is written, so a failed write leaves the old entry in place.
    co_return co_await store.remove(kLegacyDesignStyleKey);
}

QCoro::Task<bool> NolkAppearanceController::setMode(NolkThemeMode mode)
{
    if (mode == m_mode)
        co_return true;
    m_mode = mode;
    Q_EMIT changed();
    PreferencesStore &store = m_store;
    co_return co_await store.setString(kModeKey, modeName(mode));
}

// An explicit mode wins, then the caller's value, then the desktop's. The desktop is held by a
// QPointer, so light is the answer if none was given or it has been destroyed.
Brightness NolkAppearanceController::resolveBrightness(std::optional<Brightness> platformBrightness) const
{
    switch (m_mode) {
    case NolkThemeMode::dark: return Brightness::Dark;
    case NolkThemeMode::light: return Brightness::Light;
    case NolkThemeMode::system: break;
    }
    if (platformBrightness)
        return *platformBrightness;
    return m_desktop ? m_desktop->brightness() : Brightness::Light;
}

// The argument counts only in system mode: with the mode set to dark, passing Light still resolves
// the dark colours.
NolkColors NolkAppearanceController::resolveColors(Brightness brightness) const
{
    Brightness effective = brightness;
    if (m_mode == NolkThemeMode::dark)
        effective = Brightness::Dark;
    else if (m_mode == NolkThemeMode::light)
        effective = Brightness::Light;
    return NolkStyleResolver::resolve(effective, m_style);
}

namespace {

// Ties a share of the controller to the root widget: as a child QObject it is deleted with the
// root. The lookups search for its object name, so that name must match theirs.
class AppearanceScopeHolder final : public QObject {
public:
    AppearanceScopeHolder(QObject *parent, std::shared_ptr<NolkAppearanceController> c)
        : QObject(parent)
        , controller(std::move(c))
    {
        setObjectName(u"nolk-appearance-scope"_s);
    }
    std::shared_ptr<NolkAppearanceController> controller;
};

} // namespace

void NolkAppearanceScope::install(QWidget *root, std::shared_ptr<NolkAppearanceController> controller)
{
    // Deleting the old holder first leaves one for maybeOf() to find. Installing the same
    // controller again is fine, as the parameter holds its own share meanwhile.
    if (auto *old = root->findChild<AppearanceScopeHolder *>(u"nolk-appearance-scope"_s, Qt::FindDirectChildrenOnly))
        delete old;
    new AppearanceScopeHolder(root, std::move(controller));
}

// The nearest holder wins, starting with the widget itself. Searching direct children only keeps a
// holder deeper in another branch from being picked up. The pointer is not owning, so callers must
// not keep it beyond the scope's life.
NolkAppearanceController *NolkAppearanceScope::maybeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *holder
            = w->findChild<AppearanceScopeHolder *>(u"nolk-appearance-scope"_s, Qt::FindDirectChildrenOnly))
            return holder->controller.get();
    }
    return nullptr;
}

} // namespace nolk
