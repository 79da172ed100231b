/*
 * Checks how the desktop app settles its UI language and how it decides whether a key press
 * belongs to a text input. The language cases map requested locales onto the supported list, then
 * drive one controller through load, timed re-reads of the stored preference and the bridge call,
 * with the request headers as the visible effect. The focus cases build a real window, move focus
 * between a text field, a button and a wrapped field, and question the guard directly and through
 * delivered events. Headers and guard are process-wide state, so the fixtures clear them around
 * the cases.
 */
#include "app/network/chain/accept_language.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const QString kLocaleKey = AcceptLanguage::kPreferenceKey.toString();

// Leaves the middle field unset. Without a country the last one stays unset too, which is the form
// the plain English fallback is expected in.
UiLocale locale(QString language, std::optional<QString> country = std::nullopt)
{
    return UiLocale {std::move(language), std::nullopt, std::move(country)};
}

// An exact match wins, so zh_HK stays zh_HK. Otherwise the language decides and the country gives
// way: es_ES becomes es_MX, and zh_TW becomes zh_CN rather than zh_HK. The older code "in" lands
// on "id". No request at all gives zh_CN, while a language without a match, such as fr_FR, gives
// English with no country.
TEST(DesktopSupportedLocaleTest, ResolvesOntoTheSupportedLocales)
{
    const QList<UiLocale> &supported = AppLocalizationDelegate::supportedLocales();
    struct Case {
        std::optional<UiLocale> requested;
        UiLocale expected;
    } cases[] = {
        {std::nullopt, locale(u"zh"_s, u"CN"_s)},
        {locale(u"zh"_s, u"HK"_s), locale(u"zh"_s, u"HK"_s)},
        {locale(u"zh"_s, u"TW"_s), locale(u"zh"_s, u"CN"_s)},
        {locale(u"zh"_s), locale(u"zh"_s, u"CN"_s)},
        {locale(u"es"_s, u"ES"_s), locale(u"es"_s, u"MX"_s)},
        {locale(u"in"_s, u"ID"_s), locale(u"id"_s, u"ID"_s)},
        {locale(u"ja"_s, u"JP"_s), locale(u"ja"_s, u"JP"_s)},
        {locale(u"fr"_s, u"FR"_s), locale(u"en"_s)},
    };
    for (const Case &c : cases) {
        const UiLocale resolved = resolveDesktopSupportedLocale(c.requested, supported);
        EXPECT_EQ(resolved, c.expected) << (c.requested ? c.requested->languageCode.toStdString() : "none");
    }
}

// The header cache outlives a case, so it is cleared before, when leftovers could pass for a
// refresh, and after, so that this case's language doesn't reach the next one.
class DesktopLocaleControllerTest : public ::testing::Test {
protected:
    void SetUp() override { resetNetworkState(); }
    void TearDown() override { resetNetworkState(); }

    // The request headers' language, empty until the header cache is rebuilt.
    static QString headerLanguage()
    {
        return ApiHttpManager::syncHeaders().value(u"accept-language"_s).value_or(QString());
    }
};

TEST_F(DesktopLocaleControllerTest, LoadsOnceThenFollowsThePreference)
{
    // Installed before the controller exists, so that its watch runs on this clock and a tick
    // comes from advance() instead of a real second of waiting.
    ScopedFakeClock clock;
    ASSERT_EQ(test::waitFor(PreferencesStore::instance().setString(kLocaleKey, u"ja-JP"_s)), true);
    const auto loaded = test::waitFor(DesktopLocaleController::load());
    ASSERT_TRUE(loaded && *loaded);
    const std::shared_ptr<DesktopLocaleController> controller = *loaded;
    EXPECT_EQ(controller->locale(), locale(u"ja"_s, u"JP"_s));
    EXPECT_EQ(headerLanguage(), u"ja-JP"_s) << "the first refresh always counts as a change";
    // Emptied by hand to make a rebuild visible: as long as headerLanguage() stays empty, no
    // refresh has written the headers again.
    ApiHttpManager::replaceSyncHeaders({});
    int notified = 0;
    QObject::connect(controller.get(), &DesktopLocaleController::changed, [&] { ++notified; });
    controller->startWatching();

    // An unchanged tick does nothing visible.
    clock.clock().advance(1s);
    ASSERT_TRUE(test::waitUntil([] { return true; }));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(headerLanguage(), QString()) << "no header rebuild without a change";

    // Another process changes the choice: the next tick applies it.
    ASSERT_EQ(test::waitFor(PreferencesStore::instance().setString(kLocaleKey, u"en-US"_s)), true);
    // Writing the preference alone notifies nobody; the change is picked up when the next
    // one-second tick re-reads the key.
    clock.clock().advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return notified == 1; }));
    EXPECT_EQ(controller->locale(), locale(u"en"_s, u"US"_s));
    EXPECT_EQ(headerLanguage(), u"en-US"_s);

    // The bridge: an empty choice removes the key and follows the system.
    ASSERT_EQ(test::waitFor(controller->refreshFromPrefs(u"  "_s)), true);
    // Two spaces count as an empty choice, so the key is removed rather than stored blank.
    EXPECT_FALSE(PreferencesStore::instance().contains(kLocaleKey));
    // The bridge's text is normalised before it is stored: " ko_kr " loses its spaces, the
    // underscore becomes a hyphen and the country goes to upper case, giving "ko-KR".
    ASSERT_EQ(test::waitFor(controller->refreshFromPrefs(u" ko_kr "_s)), true);
    EXPECT_EQ(PreferencesStore::instance().getString(kLocaleKey), u"ko-KR"_s);
    EXPECT_EQ(controller->locale(), locale(u"ko"_s, u"KR"_s));
    controller->dispose();
    EXPECT_FALSE(controller->isWatching());
}

class KeyboardFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        button = new QPushButton(u"ok"_s, window.get());
        // A control whose inner text field hands its focus to the control itself.
        wrapper = new QWidget(window.get());
        wrapper->setFocusPolicy(Qt::StrongFocus);
        auto *inner = new QLineEdit(wrapper);
        // Focus given to the inner field lands on the wrapper, so the focus object is a plain
        // QWidget. A check that looked at the focus object's own type would miss the text field.
        inner->setFocusProxy(wrapper);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(wrapper);
        window->show();
        window->activateWindow();
        // Qt gives keyboard focus inside the active window, so the focus() calls of the cases
        // depend on this wait.
        ASSERT_TRUE(test::waitUntil([this] { return QApplication::activeWindow() == window.get(); }));
    }
    // Runs even when a case stops early at an ASSERT, so an installed guard can't reach the next
    // case.
    void TearDown() override { DesktopKeyboardFocus::uninstall(); }

    // The wait ends when Qt reports the widget as focus object. An ASSERT failing here leaves this
    // helper, not the calling case.
    void focus(QWidget *widget)
    {
        widget->setFocus();
        ASSERT_TRUE(test::waitUntil([widget] { return QGuiApplication::focusObject() == widget; }));
    }
    // Asks for the decision alone: the event is never sent, so no widget reacts to it.
    static bool absorbs(QEvent::Type type, Qt::KeyboardModifiers modifiers)
    {
        const QKeyEvent event(type, Qt::Key_A, modifiers, u"a"_s);
        return absorbUnfocusedDesktopKeyEvent(&event);
    }

    std::unique_ptr<QWidget> window;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    QWidget *wrapper = nullptr;
};

// With the button focused, a plain or shifted press is absorbed, while releases and presses with
// Ctrl, Alt or Meta are left alone for shortcuts. With the text field focused, the same plain
// press is not absorbed.
TEST_F(KeyboardFocusTest, DecidesOnPlainKeysOutsideTextInputs)
{
    focus(button);
    EXPECT_TRUE(absorbs(QEvent::KeyPress, Qt::NoModifier));
    EXPECT_TRUE(absorbs(QEvent::KeyPress, Qt::ShiftModifier));
    EXPECT_FALSE(absorbs(QEvent::KeyRelease, Qt::NoModifier));
    EXPECT_FALSE(absorbs(QEvent::KeyPress, Qt::ControlModifier));
    EXPECT_FALSE(absorbs(QEvent::KeyPress, Qt::AltModifier));
    EXPECT_FALSE(absorbs(QEvent::KeyPress, Qt::MetaModifier));
    EXPECT_FALSE(hasEditableTextFocus());

    focus(field);
    EXPECT_TRUE(hasEditableTextFocus());
    EXPECT_FALSE(hasEditableTextFocus(field)) << "the exception itself holds focus";
    EXPECT_FALSE(absorbs(QEvent::KeyPress, Qt::NoModifier));

    focus(wrapper);
    EXPECT_TRUE(DesktopKeyboardFocus::probe(wrapper)) << "its text field below holds its focus";

    // The property marks a widget as editable whatever its class, so even a push button now counts
    // as text focus.
    button->setProperty("nolkMeetingMinutesEditor", true);
    focus(button);
    EXPECT_TRUE(hasEditableTextFocus());
}

TEST_F(KeyboardFocusTest, TheInstalledGuardNeverTakesAKeyAndCoalescesSyncs)
{
    // Installing twice, like uninstalling twice below, must be harmless: one uninstall has to be
    // enough whatever the number of installs.
    DesktopKeyboardFocus::install();
    DesktopKeyboardFocus::install();
    focus(field);
    EXPECT_TRUE(DesktopKeyboardFocus::editableFocusFlag());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, u"b"_s);
    QApplication::sendEvent(field, &press);
    EXPECT_EQ(field->text(), u"b"_s);

    // A plain key outside text inputs still reaches the focused button.
    focus(button);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
    // A push button clicks on the release of the space bar, so both events have to get through for
    // the count to reach 1.
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s);
    QApplication::sendEvent(button, &space);
    QApplication::sendEvent(button, &spaceUp);
    EXPECT_EQ(pressed, 1);

    // Three focus changes before the next turn: one re-read.
    ASSERT_TRUE(test::waitUntil([] { return true; }));
    // Earlier focus changes have already raised this counter, so the case compares the difference
    // and not the total.
    const int before = DesktopKeyboardFocus::keyboardStateSyncCount();
    field->setFocus();
    wrapper->setFocus();
    button->setFocus();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(DesktopKeyboardFocus::keyboardStateSyncCount() - before, 1);

    DesktopKeyboardFocus::uninstall();
    DesktopKeyboardFocus::uninstall();
    EXPECT_FALSE(DesktopKeyboardFocus::isInstalled());
    EXPECT_FALSE(DesktopKeyboardFocus::editableFocusFlag());
}

} // namespace
} // namespace nolk::test
