// Renders every step of the login page into PNGs on a real display (Xvfb),
// for a person to look at: at 1440 x 900 and at the narrow layout, light and
// dark, zh_CN and en_US. QT_QPA_PLATFORM=xcb NOLK_LOGIN_SHOT_DIR=<dir> login_page_shot
#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_otp_field.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/support/shot_support.h"
#include "tests/views/login_page/login_page_test_support.h"

#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// One combination of window size, brightness and locale. The name ends each PNG file name, so it
// has to differ for every combination or one look would overwrite another.
struct LoginShotLook {
    QSize size;
    Brightness brightness;
    UiLocale locale;
    QString name;
};

// The loop order decides where a picture lands on a sheet. Within one size, light comes before
// dark and zh_CN before en_US, so four shots laid out in two columns put light on top and zh_CN on
// the left. Two sizes, two brightnesses and two locales give eight looks.
QList<LoginShotLook> loginShotLooks()
{
    QList<LoginShotLook> looks;
    for (const QSize &size : {QSize(1440, 900), QSize(760, 900)})
        for (const Brightness brightness : {Brightness::Light, Brightness::Dark})
            for (const UiLocale &locale :
                 {UiLocale {u"zh"_s, std::nullopt, u"CN"_s}, UiLocale {u"en"_s, std::nullopt, u"US"_s}})
                looks.append({size, brightness, locale,
                              u"%1x%2-%3-%4_%5"_s.arg(size.width())
                                  .arg(size.height())
                                  .arg(brightnessName(brightness), locale.languageCode, *locale.countryCode)});
    return looks;
}

class LoginPageShot : public LoginPageTest {
protected:
    void SetUp() override
    {
        LoginPageTest::SetUp();
        m_dir = shotFolder("NOLK_LOGIN_SHOT_DIR");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no step is driven
        // without a folder to write to.
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_LOGIN_SHOT_DIR";
    }
    void TearDown() override
    {
        (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        LoginPageTest::TearDown();
    }
    // Call this before fresh(), which takes the window size from m_look and builds the page under
    // the locale and theme set here.
    void look(const LoginShotLook &look)
    {
        m_look = look;
        (void)test::waitFor(S::load(look.locale));
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(look.brightness, NolkThemeStyle::classic));
    }
    // Lets pictures and animations settle on the real display, then saves the window.
    void shoot(const QString &step)
    {
        pump();
        saveShot(*m_window, m_dir + u"/login-"_s + step + u"-"_s + m_look.name + u".png"_s,
                 std::chrono::milliseconds(350));
        // Dismissed only after saving, so a toast shows in the picture of its own step and does
        // not carry over into the next one.
        dismissAllNolkToasts();
    }
    // Per step and size, the four looks in one picture at half size (light on
    // top, dark below; zh_CN left, en_US right), under <dir>/sheets.
    void writeSheets(const QStringList &steps)
    {
        // Needs the PNGs of all looks on disk, and has to build their paths exactly as shoot()
        // does.
        for (const QString &step : steps)
            for (const QSize &size : {QSize(1440, 900), QSize(760, 900)}) {
                QStringList shots;
                for (const LoginShotLook &l : loginShotLooks()) {
                    if (l.size == size)
                        shots.append(m_dir + u"/login-"_s + step + u"-"_s + l.name + u".png"_s);
                }
                // Each picture is halved, so a 1440 x 900 shot takes 720 x 450 on the sheet.
                writeShotSheet(shots, 2, size / 2,
                               u"%1/sheets/%2-%3x%4.png"_s.arg(m_dir, step).arg(size.width()).arg(size.height()));
            }
    }
    QWidget *emailInput() const { return find<NolkTextField>(u"login-email-field"_s)->edit(); }
    // Starts a step from a new page and a newly installed account service, so nothing typed or
    // polled before shows in the next picture.
    void fresh(AppMarket market)
    {
        dropPage();
        account = FakeAccountService::install(gateway);
        makePage(market, m_look.size);
    }
    void sendLink()
    {
        typeInto(emailInput(), u"ada.lovelace@example.com"_s);
        pressKey(emailInput(), Qt::Key_Return);
        waitUntil([&] { return page->step() == LoginStep::emailSent; });
    }
    void pollWith(const QJsonObject &content)
    {
        // The route has to be in place before the clock moves, because the poll due after three
        // seconds picks up this answer.
        gateway.routeEnvelope("GET", u"/pellax-account/auth/magic/status"_s, content);
        advanceSeconds(3);
        // A "failed" answer moves the page off emailSent and ends this wait early. An unknown
        // status leaves the page on emailSent, so the wait runs its full 1500 ms, which gives the
        // answer time to land.
        waitUntil([&] { return !page->isPollingMagicLink() && page->step() != LoginStep::emailSent; },
                  std::chrono::milliseconds(1500));
        waitUntil([&] { return !page->isPollingMagicLink(); });
    }

    QString m_dir;
    LoginShotLook m_look;
};

TEST_F(LoginPageShot, EmailRoute)
{
    for (const LoginShotLook &l : loginShotLooks()) {
        look(l);
        fresh(AppMarket::Overseas);
        shoot(u"email"_s);
        typeInto(emailInput(), u"not-an-address"_s);
        pressKey(emailInput(), Qt::Key_Return);
        shoot(u"email-invalid"_s);
        fresh(AppMarket::Overseas);
        click(find(u"login-google"_s));
        shoot(u"email-google-connecting"_s);
        // A new page, since the last one still has its Google sign-in in progress.
        fresh(AppMarket::Overseas);
        sendLink();
        shoot(u"email-sent"_s);
        pollWith(QJsonObject {{u"status"_s, u"odd"_s}});
        shoot(u"email-sent-retrying"_s);
        // The odd status left the page on emailSent and still polling, so the same page can
        // receive a second answer.
        pollWith(QJsonObject {{u"status"_s, u"failed"_s}, {u"failureReason"_s, u"consumed"_s}});
        shoot(u"email-expired"_s);
        fresh(AppMarket::Overseas);
        // Replaces the service that fresh() has just installed. With no pending polls, the first
        // one already reports the link as verified.
        account = FakeAccountService::install(gateway, FakeAccountOptions {.pendingPolls = 0});
        sendLink();
        advanceSeconds(3);
        waitUntil([&] { return page->step() == LoginStep::emailVerified; });
        shoot(u"email-verified"_s);
    }
    // These names must match the ones passed to shoot(), because they form the file names to
    // collect.
    writeSheets({u"email"_s, u"email-invalid"_s, u"email-google-connecting"_s, u"email-sent"_s,
                 u"email-sent-retrying"_s, u"email-expired"_s, u"email-verified"_s});
}

TEST_F(LoginPageShot, PhoneRoute)
{
    for (const LoginShotLook &l : loginShotLooks()) {
        look(l);
        fresh(AppMarket::Cn);
        shoot(u"phone"_s);
        auto *phone = find<QLineEdit>(u"login-phone-input"_s);
        // Seven digits are too few. Adding 8000 below completes the same field to 13800138000.
        typeInto(phone, u"1380013"_s);
        pressKey(phone, Qt::Key_Return);
        shoot(u"phone-invalid"_s);
        typeInto(phone, u"8000"_s);
        // The number is valid now but the agreement is not ticked, so this click brings up the
        // consent error instead of sending a code.
        click(find(u"login-get-code-button"_s));
        shoot(u"phone-consent"_s);
        click(find(u"login-agreement"_s));
        click(find(u"login-get-code-button"_s));
        waitUntil([&] { return page->step() == LoginStep::verification; });
        advanceSeconds(3);
        shoot(u"verification"_s);
        typeInto(find<NolkOtpField>(u"login-code-input"_s)->hiddenEdit(), u"111111"_s);
        waitUntil([&] { return page->errorText().has_value(); });
        // Until the shake ends, the picture would catch the cells out of place.
        waitUntil([&] { return !page->isShaking(); });
        shoot(u"verification-rejected"_s);
        // With the three seconds above, 63 have passed, more than the 60 of the countdown, so
        // resending is offered.
        advanceSeconds(60);
        shoot(u"verification-resend"_s);
    }
    writeSheets({u"phone"_s, u"phone-invalid"_s, u"phone-consent"_s, u"verification"_s, u"verification-rejected"_s,
                 u"verification-resend"_s});
}

} // namespace
} // namespace nolk::test
