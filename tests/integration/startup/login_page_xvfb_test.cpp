#include "app/common/environment/app_constant.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/session/auth_session_store.h"
#include "app/pages/login/login_page.h"
#include "app/services/auth/app_market.h"
#include "app/services/auth/auth_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text_field.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/process_maps.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The e-mail field of a 1440 x 900 window as the program shows it before
// anyone touches it: where it is and what it looks like, laid out and
// painted here the way the program does it (same fonts, same default theme
// and locale).
struct LoginEmailField {
    QRect rect;
    QPoint inputCentre;
    QImage picture;
};

LoginEmailField loginEmailField(const QString &localeTag)
{
    const QStringList parts = localeTag.split(u'_');
    (void)test::waitFor(S::load(UiLocale {parts.value(0), std::nullopt, parts.value(1)}));
    LoginPage::Params params;
    params.auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    params.market = AppMarket::Overseas;
    QWidget window;
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    NolkThemeScope::install(&window, NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    auto *page = new LoginPage(std::move(params));
    window.layout()->addWidget(page);
    window.resize(1440, 900);
    window.show();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        window.layout()->activate();
    }
    LoginEmailField found;
    if (auto *field = window.findChild<NolkTextField *>(u"login-email-field"_s)) {
        found.rect = QRect(field->mapTo(&window, QPoint()), field->size());
        found.inputCentre = field->edit()->mapTo(&window, field->edit()->rect().center());
        found.picture = window.grab(found.rect).toImage().convertToFormat(QImage::Format_RGB32);
    }
    (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
    return found;
}

// Two pictures of one control alike but for a few pixels (a caret, a
// character's edge): the same layout, colours and state.
bool looksAlike(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return false;
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing
                += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 48;
        }
    return differing * 100 < qsizetype(a.width()) * a.height();
}

// The real program against the demo gateway on an X server of the test's
// own; a user signs in through the page's own widgets with pointer and keys.
TEST(LoginPageXvfbTest, ANewUserSignsInByEmailLinkAndReachesTheShellWithTheirConversations)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    const QString xwininfo = QStandardPaths::findExecutable(u"xwininfo"_s);
    if (xvfb.isEmpty() || xwininfo.isEmpty())
        GTEST_SKIP() << "Xvfb or xwininfo is missing";
    // The default build's market is overseas: the page offers the e-mail link, not the phone route.
    ASSERT_EQ(resolveAppMarket(), AppMarket::Overseas);

    PrivateXServer server;
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    const QString display = server.display();
    XTestInput input;
    if (!input.open(display))
        GTEST_SKIP() << "libXtst is missing";

    QProcess gateway;
    QProcess nolk;
    // Before the guards below, so that output arriving while they stop the processes finds them.
    QString gatewayOutput;
    QString output;
    // Whatever ends the case, the program goes first, then its gateway.
    const std::unique_ptr<QProcess, void (*)(QProcess *)> stopGateway(&gateway, [](QProcess *p) { stopProcess(*p); });
    const std::unique_ptr<QProcess, void (*)(QProcess *)> stopNolk(&nolk, [](QProcess *p) { stopProcess(*p); });
    gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gateway.start(QCoreApplication::applicationDirPath() + u"/nolk_fake_gateway"_s, {u"--demo"_s, u"--port"_s, u"0"_s});
    ASSERT_TRUE(gateway.waitForStarted(10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            gatewayOutput += QString::fromUtf8(gateway.readAllStandardOutput());
            return gatewayOutput.contains(u'\n') || gateway.state() == QProcess::NotRunning;
        },
        30s));
    const QString baseUrl = QRegularExpression(u"listening on (http://\\S+)"_s).match(gatewayOutput).captured(1);
    ASSERT_FALSE(baseUrl.isEmpty()) << gatewayOutput.toStdString();

    const QString deployment = TestEnvironment::root() + u"/login-deployment.json"_s;
    ASSERT_TRUE(TestEnvironment::writeDeploymentOn(deployment, baseUrl));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"NOLK_DEPLOYMENT_FILE"_s, deployment);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    nolk.setProcessEnvironment(environment);
    nolk.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&nolk, &QProcess::readyRead, [&] { output += QString::fromUtf8(nolk.readAll()); });
    nolk.start(QCoreApplication::applicationDirPath() + u"/Nolk"_s);
    ASSERT_TRUE(nolk.waitForStarted(10000));
    const auto sawLine = [&](const QString &text) {
        return waitUntil([&] { return output.contains(text) || nolk.state() == QProcess::NotRunning; }, kXvfbStartBound)
            && output.contains(text);
    };

    QString info;
    const bool mapped = waitUntil(
                            [&] {
                                info = runProgram(xwininfo, {u"-display"_s, display, u"-name"_s, u"Nolk"_s});
                                return info.contains(u"IsViewable"_s) || nolk.state() == QProcess::NotRunning;
                            },
                            kXvfbStartBound)
        && info.contains(u"IsViewable"_s);
    ASSERT_TRUE(mapped) << info.toStdString();
    ASSERT_TRUE(sawLine(u"restore → signedOut"_s)) << output.toStdString();

    const QPoint origin(numberIn(info, u"Absolute upper-left X: +(\\d+)"_s),
                        numberIn(info, u"Absolute upper-left Y: +(\\d+)"_s));
    const QString locale = QRegularExpression(u"\\[L10n\\] locale -> (\\S+)"_s).match(output).captured(1);
    const LoginEmailField expected = loginEmailField(locale);
    ASSERT_FALSE(expected.picture.isNull());
    const QRect onScreen = expected.rect.translated(origin);
    // The page's frame is on the screen: the field shows where and as the layout has it.
    QImage shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = input.grab(onScreen);
            return looksAlike(shown, expected.picture) || nolk.state() == QProcess::NotRunning;
        },
        kXvfbStartBound))
        << "the field is not where the layout puts it";
    const QPoint field = origin + expected.inputCentre;
    input.click(field.x(), field.y());
    // The field has the focus when its outline takes the focus colour.
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = input.grab(onScreen);
            return !looksAlike(shown, expected.picture) || nolk.state() == QProcess::NotRunning;
        },
        kXvfbStartBound))
        << "the click gave the field no focus";
    // Signed out, the page has drawn and taken a click: nothing a reply needs is mapped yet.
    const QStringList signedOutMaps = mappedFileNames(nolk.processId());
    ASSERT_FALSE(signedOutMaps.isEmpty());
    for (const QString &library : {u"libapp_katex.so"_s, u"libapp_code_highlight.so"_s})
        EXPECT_FALSE(signedOutMaps.contains(library)) << library.toStdString() << " is mapped on the login page";
    input.type(u"ada@example.com"_s);
    input.pressKey("Return");

    // The demo prints the link it would have mailed; opening it confirms the sign-in.
    QString link;
    ASSERT_TRUE(waitUntil(
                    [&] {
                        gatewayOutput += QString::fromUtf8(gateway.readAllStandardOutput());
                        link = QRegularExpression(u"e-mail sign-in link for ada@example\\.com: (\\S+)"_s)
                                   .match(gatewayOutput)
                                   .captured(1);
                        return !link.isEmpty() || gateway.state() == QProcess::NotRunning;
                    },
                    kXvfbStartBound)
                && !link.isEmpty())
        << "clicked at " << field.x() << "," << field.y() << "\n"
        << gatewayOutput.toStdString() << output.toStdString();
    QNetworkAccessManager browser;
    QNetworkReply *opened = browser.get(QNetworkRequest(QUrl(link)));
    ASSERT_TRUE(waitUntil([opened] { return opened->isFinished(); }));
    EXPECT_EQ(opened->error(), QNetworkReply::NoError) << opened->errorString().toStdString();
    opened->deleteLater();

    ASSERT_TRUE(sawLine(u"[LoginPage] signed in, entering the app"_s))
        << "clicked at " << field.x() << "," << field.y() << "\n"
        << output.toStdString();
    ASSERT_TRUE(sawLine(u"[NolkDesktopApp] home → signed-in u-1001:pro"_s)) << output.toStdString();
    // The home is the shell, and its sidebar shows the demo user's first page of conversations.
    ASSERT_TRUE(sawLine(u"[SidebarConversationList] showing 20 conversations, newest demo-conv-"_s))
        << output.toStdString();

    // Signed in, the libraries of a first reply are made ready while the user gets to the chat.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList maps = mappedFileNames(nolk.processId());
            return maps.contains(u"libapp_katex.so"_s) && maps.contains(u"libapp_code_highlight.so"_s);
        },
        kXvfbStartBound))
        << "the shell did not make the formula and code libraries ready";

    PreferencesStore &prefs = PreferencesStore::instance();
    (void)test::waitFor(prefs.reload());
    const std::optional<std::optional<StoredCredentials>> stored
        = test::waitFor(AuthSessionStore::readCredentials(prefs, u"pro"_s));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->has_value()) << "the session is in the secret store";
    EXPECT_EQ((*stored)->userId, u"u-1001"_s);
    EXPECT_EQ((*stored)->userToken, u"tok-demo-1001"_s);

    stopProcess(nolk);
    EXPECT_EQ(nolk.exitStatus(), QProcess::NormalExit);
}

} // namespace
} // namespace nolk::test
