/*
 * Checks how the language panel reads, shows and stores a choice, and how that choice reaches the
 * rest of the app. The stored preference feeds AcceptLanguage, and from there the locale that
 * localeProvider gives and the accept-language header of requests. The tests write the preference
 * directly or click a row, then compare the selection, the stored text, the locale and the header
 * of the next request. The preference and the system locale are shared beyond one test, so the
 * teardown puts both back.
 */
#include "app/generated/l10n/l10n.h"
#include "app/network/chain/accept_language.h"
#include "app/pages/settings/panels/preferred_language_panel.h"
#include "app/providers/app_providers.h"
#include "app/services/settings/settings_service.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The language panel of a signed-in user on an English-speaking system.
class PreferredLanguagePanelTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        // Fixes the system locale, so that following the system gives en-US on whatever machine
        // runs the tests.
        AcceptLanguage::setSystemLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        window = makeSettingsTestWindow(QSize(1000, 900));
    }
    void TearDown() override
    {
        window.reset();
        settle();
        // Clears the stored tag before AcceptLanguage is reset, so that the next test starts
        // without a choice. The result is dropped because the teardown goes on either way.
        static_cast<void>(test::waitFor(AcceptLanguage::persist(std::nullopt)));
        AcceptLanguage::resetForTesting();
        AppStateHoldersTest::TearDown();
    }

    // Writes the tag as it stands, past the panel, then makes AcceptLanguage read it again;
    // without the refresh it would go on with its earlier value. A failed ASSERT leaves just this
    // helper, and the calling test runs on.
    void store(const QString &tag)
    {
        ASSERT_TRUE(test::waitFor(PreferencesStore::instance().setString(key(), tag)).value_or(false));
        ASSERT_TRUE(test::waitFor(AcceptLanguage::refreshFromPrefs()));
    }
    static QString key() { return AcceptLanguage::kPreferenceKey.toString(); }
    static std::optional<QString> stored() { return PreferencesStore::instance().getString(key()); }
    PreferredLanguagePanel *open()
    {
        panel = new PreferredLanguagePanel(*container);
        window->layout()->addWidget(panel);
        // This is an EXPECT because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return !panel->loading(); }));
        settle();
        return panel;
    }
    // Does not settle, so a caller can check what has changed by the end of the click itself.
    void choose(const QString &id)
    {
        QTest::mouseClick(panel->row(id), Qt::LeftButton, {}, panel->row(id)->rect().center());
    }
    // Sends a profile fetch and reads the header from the newest recorded request. The answer does
    // not matter here, so its result is ignored.
    QByteArray nextAcceptLanguage()
    {
        const SettingsService service;
        static_cast<void>(test::waitFor(service.fetchProfile()));
        return gateway.requests().last().header("accept-language");
    }

    std::unique_ptr<QWidget> window;
    QPointer<PreferredLanguagePanel> panel;
};

TEST_F(PreferredLanguagePanelTest, TheStoredTagIsNormalisedAndAnUnknownOneShowsTheSystem)
{
    // The tag en is matched to the listed en-US, while zh-TW finds no row and falls back to the
    // system one.
    const QList<std::pair<QString, QString>> rows {{u"en"_s, u"en-US"_s}, {u"zh-TW"_s, u"system"_s}};
    for (const auto &[tag, shown] : rows) {
        SCOPED_TRACE(tag.toStdString());
        store(tag);
        open();
        EXPECT_EQ(panel->selection(), shown);
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(panel->row(shown))->state().selected);
        EXPECT_EQ(stored(), tag) << "reading changes nothing stored";
        // Takes the panel out of the window before the next round opens a fresh one; the QPointer
        // turns null by itself.
        delete panel.data();
    }
}

TEST_F(PreferredLanguagePanelTest, AChoiceIsStoredCarriedByTheNextRequestAndShownByTheMainWindow)
{
    open();
    EXPECT_EQ(panel->selection(), u"system"_s);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->row(u"system"_s))->text(QAccessible::Name),
              S::of(panel).settingsLanguageFollowSystem());
    choose(u"zh-HK"_s);
    EXPECT_EQ(panel->selection(), u"zh-HK"_s) << "shown at once";
    // The selection changes with the click, but the write behind it is asynchronous, so the locale
    // has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return container->read(localeProvider) == u"zh-HK"_s; }));
    EXPECT_EQ(stored(), u"zh-HK"_s);
    EXPECT_TRUE(nextAcceptLanguage().startsWith("zh-HK")) << nextAcceptLanguage().toStdString();

    // The chosen row again writes nothing.
    ASSERT_TRUE(test::waitFor(PreferencesStore::instance().setString(key(), u"ja-JP"_s)).value_or(false));
    // The store now holds ja-JP without the panel knowing, as a marker: a write for the row that
    // is already selected would replace it with zh-HK.
    choose(u"zh-HK"_s);
    settle();
    EXPECT_EQ(stored(), u"ja-JP"_s);

    choose(u"system"_s);
    ASSERT_TRUE(waitUntil([&] { return container->read(localeProvider) == u"en-US"_s; })) << "the system's language";
    EXPECT_EQ(stored(), std::nullopt) << "following the system stores nothing";
    EXPECT_TRUE(nextAcceptLanguage().startsWith("en-US")) << nextAcceptLanguage().toStdString();
}

} // namespace
} // namespace nolk::test
