/*
 * Follows one meeting through the real program on a private X server: a meeting window is listed,
 * the start prompt appears, its primary button is clicked, the window leaves the list and the end
 * prompt appears. The test plays the gateway, the window manager and the meeting application, and
 * watches the program through its log, its window properties and screen grabs. The session, the
 * consent and the deployment file must be written before the program starts. The click position
 * comes from laying out the same prompt in this process.
 */
#include "app/app/meeting_sync_prompt_sub_window.h"
#include "app/common/environment/app_constant.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_store.h"
#include "app/pages/meeting/window/meeting_sync_prompt_app.h"
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "app/theme/nolk_theme_context.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/integration/host/x_test_windows.h"
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/nolk_test_process.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Where the prompt's primary button is inside its window, laid out here as
// the program lays it out (same fonts, theme and texts).
QPoint promptPrimaryButtonCentre(const QString &localeTag, bool ended)
{
    // A tag such as zh_CN splits into "zh" and "CN"; a tag without a second part gives an empty
    // string there.
    const QStringList parts = localeTag.split(u'_');
    (void)test::waitFor(S::load(UiLocale {parts.value(0), std::nullopt, parts.value(1)}));
    QWidget window;
    NolkThemeScope::install(&window, NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding it to the layout makes `window` its parent, so it is deleted together with the window
    // on the stack.
    auto *app = new MeetingSyncPromptApp(MeetingSyncPromptApp::Params {.ended = ended});
    layout->addWidget(app);
    window.resize(int(MeetingSyncPromptSubWindow::kWidth), int(MeetingSyncPromptSubWindow::kMaxHeight));
    window.show();
    // Nested layouts settle over several rounds of events, and the button's place is only right
    // once they have.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        window.layout()->activate();
    }
    // Stays (0, 0) when the button is not found, which the caller takes as a failure. Otherwise it
    // is relative to the window, not to the screen.
    QPoint centre;
    if (auto *button = window.findChild<QWidget *>(MeetingSyncPromptPanel::kPrimaryKey.toString()))
        centre = button->mapTo(&window, button->rect().center());
    (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
    return centre;
}

// A viewable top-level of `width` wide, and where it is.
struct XPlacedWindow {
    QRect rect;
    QString properties;
};

// The width is the only mark used to tell the prompt from other windows, so the first viewable
// match wins. The 1000 wide meeting window does not match 420.
std::optional<XPlacedWindow> findViewableWindowOfWidth(XTestDisplay &display, const QString &serverName, int width)
{
    const QString xwininfo = QStandardPaths::findExecutable(u"xwininfo"_s);
    const QString xprop = QStandardPaths::findExecutable(u"xprop"_s);
    for (const XTopLevel &top : display.topLevels()) {
        if (!top.viewable || top.size.width() != width)
            continue;
        // The tools are given the id in hexadecimal: 4194305 becomes 0x400001.
        const QString id = u"0x"_s + QString::number(top.id, 16);
        const QString info = runProgram(xwininfo, {u"-display"_s, serverName, u"-id"_s, id});
        // The absolute values are relative to the screen, which the grabs and clicks need.
        const QPoint origin(numberIn(info, u"Absolute upper-left X: +(\\d+)"_s),
                            numberIn(info, u"Absolute upper-left Y: +(\\d+)"_s));
        return XPlacedWindow {QRect(origin, top.size), runProgram(xprop, {u"-display"_s, serverName, u"-id"_s, id})};
    }
    return std::nullopt;
}

// Does nothing unless the environment names a folder, and a failed save is not reported, so the
// pictures never decide the result.
void saveShot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("NOLK_TEST_SHOT_DIR");
    if (folder.isEmpty() || image.isNull())
        return;
    QDir().mkpath(folder);
    image.save(folder + u'/' + name);
}

// The real program, signed in, on an X server of the test's own where a fake
// Zoom meeting window comes and goes.
TEST(MeetingSyncPromptXvfbTest, AMeetingWindowBringsTheStartPromptRecordingFollowsAndItsEndAsksToSave)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(u"xwininfo"_s).isEmpty()
        || QStandardPaths::findExecutable(u"xprop"_s).isEmpty())
        GTEST_SKIP() << "Xvfb, xwininfo or xprop is missing";
    PrivateXServer server;
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    const QString display = server.display();
    XTestInput input;
    if (!input.open(display))
        GTEST_SKIP() << "libXtst is missing";
    XTestDisplay desktop;
    ASSERT_TRUE(desktop.open(display));

    // A stored session the gateway accepts, and the recording consent given before.
    AuthSessionFileBridge::resetForTesting();
    FakeGateway gateway;
    ASSERT_TRUE(gateway.listen());
    const std::shared_ptr<FakeAccountService> account = FakeAccountService::install(gateway);
    const FakeAccountUser &user = account->options().user;
    // The gateway has to accept the same user's token that the stored session carries.
    account->acceptToken(user.userToken);
    ASSERT_TRUE(storeSignedInSession(user));
    PreferencesStore &prefs = PreferencesStore::instance();
    // Consent is kept per user: the key is the prefix followed by the user id, so it must be the
    // id of the account signed in above.
    ASSERT_EQ(test::waitFor(prefs.setBool(MeetingRecordingComplianceStore::kKeyPrefix.toString() + user.userId, true)),
              true);
    const QString deployment = writeGatewayDeploymentFile(gateway.baseUrl());
    ASSERT_FALSE(deployment.isEmpty());

    // Zoom's meeting window, listed by the window manager this test plays.
    const quint32 zoom = desktop.createWindow({.instanceName = u"zoom"_s,
                                               .className = u"zoom"_s,
                                               .title = u"Zoom Meeting"_s,
                                               .pid = qint64(::getpid()),
                                               .size = {1000, 700}});
    desktop.setClientList({zoom});
    desktop.sync();

    // Declared after the X server, the displays and the gateway, so it is destroyed before them
    // and the program does not outlive what it is connected to.
    DemoNolkRun run;
    run.useDeploymentFile(deployment);
    ASSERT_TRUE(run.startNolk(display));
    // A reference, so later checks see what the program has written since.
    const QString &output = run.output();
    const auto sawLine = [&run](const QString &text) { return run.sawLine(text); };

    ASSERT_TRUE(sawLine(u"[MeetingAppDetector] signal=started app=zoom"_s)) << output.toStdString();
    ASSERT_TRUE(sawLine(u"[MeetingSyncPrompt] opened ended=false"_s)) << output.toStdString();
    ASSERT_TRUE(sawLine(u"[MeetingSyncPrompt] shown"_s)) << output.toStdString();

    // Top right, frameless, above other windows.
    std::optional<XPlacedWindow> prompt;
    // The lookup is stored in `prompt` as part of the condition, so success leaves it filled for
    // the checks below.
    ASSERT_TRUE(waitUntil([&] { return (prompt = findViewableWindowOfWidth(desktop, display, 420)).has_value(); },
                          kXvfbStartBound))
        << output.toStdString();
    // QRect::right() is the last column inside the rectangle, hence the 1. A left edge of 1490 and
    // a width of 420 give 1909, and 1910 is 1920 - 10.
    EXPECT_EQ(prompt->rect.right() + 1, 1920 - 10);
    EXPECT_EQ(prompt->rect.top(), 10);
    EXPECT_GE(prompt->rect.height(), 120);
    EXPECT_LE(prompt->rect.height(), 320);
    EXPECT_TRUE(prompt->properties.contains(u"_MOTIF_WM_HINTS"_s)) << prompt->properties.toStdString();
    EXPECT_TRUE(prompt->properties.contains(u"_NET_WM_STATE_ABOVE"_s)) << prompt->properties.toStdString();
    QImage shown;
    // A viewable window may not have drawn yet, so it is grabbed again until its centre differs
    // from its corner.
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = input.grab(prompt->rect);
            // Painted: more than the empty screen's one colour.
            return !shown.isNull() && shown.pixel(shown.width() / 2, shown.height() / 2) != shown.pixel(0, 0);
        },
        kXvfbStartBound));
    saveShot(shown, u"meeting-sync-prompt-start.png"_s);

    // "Record": the record window opens.
    const QString locale = QRegularExpression(u"\\[L10n\\] locale -> (\\S+)"_s).match(output).captured(1);
    // Window place plus offset: a prompt at (1490, 10) with the button's centre at (300, 100) is
    // clicked at (1790, 110).
    const QPoint button = prompt->rect.topLeft() + promptPrimaryButtonCentre(locale, false);
    ASSERT_FALSE(button == prompt->rect.topLeft());
    input.click(button.x(), button.y());
    ASSERT_TRUE(
        sawLine(u"[MeetingAppDetector] startPromptOutcome app=zoom outcome=MeetingRecordLaunchOutcome.opened"_s))
        << "clicked at " << button.x() << "," << button.y() << "\n"
        << output.toStdString();

    // The meeting window goes while recording: the end prompt.
    desktop.setClientList({});
    desktop.sync();
    ASSERT_TRUE(sawLine(u"[MeetingAppDetector] signal=ended app=zoom"_s)) << output.toStdString();
    ASSERT_TRUE(sawLine(u"[MeetingSyncPrompt] opened ended=true"_s)) << output.toStdString();
    // The start prompt's line is still in the output, so the end prompt is proved by a second one.
    ASSERT_TRUE(waitUntil([&] { return output.count(u"[MeetingSyncPrompt] shown"_s) >= 2; }, kXvfbStartBound))
        << output.toStdString();
    std::optional<XPlacedWindow> endPrompt;
    // Both prompts are 420 wide, so the lookup is repeated with each grab instead of keeping a
    // place that may belong to the closing start prompt.
    ASSERT_TRUE(waitUntil(
        [&] {
            endPrompt = findViewableWindowOfWidth(desktop, display, 420);
            if (!endPrompt)
                return false;
            shown = input.grab(endPrompt->rect);
            return !shown.isNull() && shown.pixel(shown.width() / 2, shown.height() / 2) != shown.pixel(0, 0);
        },
        kXvfbStartBound))
        << output.toStdString();
    saveShot(shown, u"meeting-sync-prompt-end.png"_s);
    EXPECT_EQ(endPrompt->rect.right() + 1, 1920 - 10);
}

} // namespace
} // namespace nolk::test
