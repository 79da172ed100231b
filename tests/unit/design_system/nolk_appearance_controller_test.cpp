/*
 * Runs the appearance controller against a real preferences file in a temporary directory. It
 * covers what the controller restores, how it moves a value from the older key to the newer one,
 * when it notifies and writes, how it derives brightness and colours, and how a container or a
 * widget tree hands it out. Stored values have to be written before load(), because that is where
 * the controller takes them up. Checks of the file go through a second store on the same path, so
 * they see what was written and not what the first store holds in memory.
 */
#include "app/common/environment/app_environment.h"
#include "app/theme/appearance_controller_provider.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/theme/nolk_appearance_controller.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/design_system/design_system_test_support.h"

#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The keys are spelled out as literals, so a key renamed in the controller, which would orphan
// values already saved, makes these tests fail.
const QString kStyle = u"nolk.appearance.style"_s;
const QString kMode = u"nolk.appearance.mode"_s;
const QString kLegacy = u"nolk.appearance.designStyle"_s;

// Members are destroyed in reverse order of declaration: the desktop and the store go first, and
// the directory holding the file goes last.
class AppearanceControllerTest : public DesignSystemTest {
protected:
    // A failed ASSERT in SetUp() keeps gtest from running the test body, so no test works with a
    // path in an invalid directory.
    void SetUp() override
    {
        DesignSystemTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(u"preferences.json"_s);
        m_store = std::make_unique<PreferencesStore>(m_path);
        // Not connected to any bus: only the override answers.
        m_desktop = std::make_unique<DesktopAppearance>(QDBusConnection(u"nolk-no-bus"_s));
    }

    // Blocks until the write task is done, so a load() that follows sees the value. A failed
    // ASSERT leaves only this helper; the calling test runs on with the failure recorded.
    void store(const QString &key, const QString &value) { ASSERT_TRUE(test::waitFor(m_store->setString(key, value))); }

    // Two things are checked: that waiting gave a result at all, and that the pointer inside it is
    // not null. Either failure is recorded without ending the test, and the caller gets nullptr.
    std::shared_ptr<NolkAppearanceController> load()
    {
        auto controller = test::waitFor(NolkAppearanceController::load(*m_store, m_desktop.get()));
        EXPECT_TRUE(controller && *controller);
        return controller ? *controller : nullptr;
    }

    // Whether another engine reads `expected` from the file once the queued writes landed.
    bool onDisk(const QString &key, const std::optional<QString> &expected)
    {
        // Each poll builds a new store, so the file is read again every time, for up to five
        // seconds. Passing std::nullopt as the expected value waits for the key to be gone.
        return waitUntil([&] { return PreferencesStore(m_path).getString(key) == expected; }, 5s);
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<PreferencesStore> m_store;
    std::unique_ptr<DesktopAppearance> m_desktop;
};

TEST_F(AppearanceControllerTest, RestoresStyleAndModeWithDefaults)
{
    // An unset optional means the key is not written at all, which is a different case from an
    // unknown text.
    struct Case {
        std::optional<QString> style;
        std::optional<QString> mode;
        NolkThemeStyle expectedStyle;
        NolkThemeMode expectedMode;
    };
    // Stored names are matched exactly: "M3" gives material3, but "Material3" and "Dark" match
    // nothing and fall back to classic and system, the same values as for missing keys.
    const Case cases[] {
        {std::nullopt, std::nullopt, NolkThemeStyle::classic, NolkThemeMode::system},
        {u"M3"_s, u"dark"_s, NolkThemeStyle::material3, NolkThemeMode::dark},
        {u"Material3"_s, u"Dark"_s, NolkThemeStyle::classic, NolkThemeMode::system},
        {u"golden-liquid-glass"_s, u"light"_s, NolkThemeStyle::goldenLiquidGlass, NolkThemeMode::light},
        {u"rimbask"_s, u"system"_s, NolkThemeStyle::rimbask, NolkThemeMode::system},
    };
    for (const Case &c : cases) {
        // Without the clear, a row that leaves a key out would restore the value of the row before
        // it.
        ASSERT_TRUE(test::waitFor(m_store->clear()));
        if (c.style)
            store(kStyle, *c.style);
        if (c.mode)
            store(kMode, *c.mode);
        const auto controller = load();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->style(), c.expectedStyle) << c.style.value_or(u"-"_s).toStdString();
        EXPECT_EQ(controller->mode(), c.expectedMode) << c.mode.value_or(u"-"_s).toStdString();
    }
}

TEST_F(AppearanceControllerTest, MigratesTheOlderKey)
{
    // The older value maps to classic, which is also the default. Only the "classic" found under
    // the newer key proves that the value was migrated.
    store(kLegacy, u"nolk-minimal"_s);
    auto controller = load();
    EXPECT_EQ(controller->style(), NolkThemeStyle::classic);
    EXPECT_TRUE(onDisk(kStyle, u"classic"_s));
    EXPECT_TRUE(onDisk(kLegacy, std::nullopt));

    // The older key wins over the newer one.
    store(kStyle, u"paper"_s);
    // The migrated value is written in the current spelling: "glass-morphism" is read,
    // "glassMorphism" is stored, and "paper" is overwritten.
    store(kLegacy, u"glass-morphism"_s);
    controller = load();
    EXPECT_EQ(controller->style(), NolkThemeStyle::glassMorphism);
    EXPECT_TRUE(onDisk(kStyle, u"glassMorphism"_s));
    EXPECT_TRUE(onDisk(kLegacy, std::nullopt));

    // An older value that names no style only goes away.
    store(kStyle, u"ink"_s);
    store(kLegacy, u"no-such-style"_s);
    controller = load();
    EXPECT_EQ(controller->style(), NolkThemeStyle::ink);
    EXPECT_TRUE(onDisk(kStyle, u"ink"_s));
    EXPECT_TRUE(onDisk(kLegacy, std::nullopt));
}

TEST_F(AppearanceControllerTest, ChangesNotifyOnceAndPersist)
{
    // A value that names no style: load() falls back to classic and, as the contains() check below
    // shows, writes nothing under the newer key.
    store(kLegacy, u"???"_s);
    const auto controller = load();
    // The older key is put back after load() has dealt with it, so that what setStyle() does to it
    // can be seen on its own.
    store(kLegacy, u"left-over"_s);
    int notified = 0;
    QObject::connect(controller.get(), &NolkAppearanceController::changed, [&] { ++notified; });

    // The same style: nothing happens, not even the clean-up of the older key.
    EXPECT_EQ(test::waitFor(controller->setStyle(NolkThemeStyle::classic)), true);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(m_store->getString(kLegacy), u"left-over"_s);
    EXPECT_FALSE(m_store->contains(kStyle));

    // The task is kept and not awaited yet. The new style and the signal must already be there
    // when setStyle() returns, while the write may still be pending.
    QCoro::Task<bool> write = controller->setStyle(NolkThemeStyle::gold);
    EXPECT_EQ(notified, 1) << "listeners hear of it before the write completes";
    EXPECT_EQ(controller->style(), NolkThemeStyle::gold);
    EXPECT_EQ(test::waitFor(std::move(write)), true);
    EXPECT_TRUE(onDisk(kStyle, u"gold"_s));
    EXPECT_TRUE(onDisk(kLegacy, std::nullopt));

    EXPECT_EQ(test::waitFor(controller->setMode(NolkThemeMode::dark)), true);
    // Setting the mode it already has succeeds without a signal, so the count stays at two: one
    // for gold, one for dark.
    EXPECT_EQ(test::waitFor(controller->setMode(NolkThemeMode::dark)), true);
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(onDisk(kMode, u"dark"_s));

    // A later engine starts with the stored choice.
    const auto next = load();
    EXPECT_EQ(next->style(), NolkThemeStyle::gold);
    EXPECT_EQ(next->mode(), NolkThemeMode::dark);
}

TEST_F(AppearanceControllerTest, BrightnessAndColoursFollowTheMode)
{
    const auto controller = load();
    // No mode is stored, so the controller is in system mode. A brightness passed in then decides
    // the result, and without one the desktop's Dark is used.
    m_desktop->setOverride(AppearanceSettings {Brightness::Dark, false});
    EXPECT_EQ(controller->resolveBrightness(Brightness::Dark), Brightness::Dark);
    EXPECT_EQ(controller->resolveBrightness(Brightness::Light), Brightness::Light);
    EXPECT_EQ(controller->resolveBrightness(), Brightness::Dark) << "the desktop's current brightness";
    EXPECT_EQ(controller->resolveColors(Brightness::Dark).backgroundCanvas.rgba(), 0xFF1A1918u);

    // A fixed mode beats both sources: Dark is passed in and the desktop is Dark, yet the result
    // is Light.
    ASSERT_TRUE(test::waitFor(controller->setMode(NolkThemeMode::light)));
    EXPECT_EQ(controller->resolveBrightness(Brightness::Dark), Brightness::Light);
    EXPECT_EQ(controller->resolveBrightness(), Brightness::Light);
    EXPECT_EQ(controller->resolveColors(Brightness::Dark).brightness, Brightness::Light);

    ASSERT_TRUE(test::waitFor(controller->setStyle(NolkThemeStyle::dawn)));
    // The argument is replaced before the palette is resolved, so passing Dark gives dawn's light
    // colours.
    EXPECT_EQ(controller->resolveColors(Brightness::Dark),
              NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::dawn));
}

TEST_F(AppearanceControllerTest, SelectableStylesByEnvironment)
{
    // QList compares element by element, so the order of the offered styles is fixed here as well
    // as their number.
    EXPECT_EQ(NolkAppearanceController::selectableStylesFor(AppEnvironment::pro),
              (QList<NolkThemeStyle> {NolkThemeStyle::classic, NolkThemeStyle::dawn, NolkThemeStyle::ink,
                                      NolkThemeStyle::paper, NolkThemeStyle::gold}));
    for (const AppEnvironment &env : {AppEnvironment::dev, AppEnvironment::pre, AppEnvironment::canal})
        EXPECT_EQ(NolkAppearanceController::selectableStylesFor(env), NolkThemeStyles::values());

    // A stored style outside the offered list stays in force.
    store(kStyle, u"ostrel"_s);
    EXPECT_EQ(load()->style(), NolkThemeStyle::ostrel);
}

TEST_F(AppearanceControllerTest, ProviderMustBeOverriddenAtTheRoot)
{
    {
        // The capture has to exist before the read, since the log line naming the provider is
        // written during it. Reading without an override gives nullptr and does not throw.
        ScopedLogCapture logs;
        ProviderContainer container;
        EXPECT_EQ(container.read(appearanceControllerProvider), nullptr);
        EXPECT_TRUE(logs.lines().join(u'\n').contains(u"appearanceControllerProvider"_s));
    }
    const auto controller = load();
    ProviderContainer container({appearanceControllerProvider.overrideWithValue(controller)});
    EXPECT_EQ(container.read(appearanceControllerProvider), controller);

    // The child is declared after its parent, so it is destroyed first and takes itself off the
    // parent's list. In the other order the parent would delete a stack object.
    QWidget root;
    QWidget child(&root);
    EXPECT_EQ(NolkAppearanceScope::maybeOf(&child), nullptr);
    // Installing on the root is enough: maybeOf() starts at the child and finds the controller on
    // its parent.
    NolkAppearanceScope::install(&root, controller);
    EXPECT_EQ(NolkAppearanceScope::maybeOf(&child), controller.get());
}

} // namespace
} // namespace nolk::test
