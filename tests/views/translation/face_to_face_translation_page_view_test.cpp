/*
 * Runs the face-to-face translation page in a shown window against a scripted gateway, a scripted
 * microphone permission and an engine double that records its calls. The tests compare what the
 * user sees with what reaches the service and the engine. A start goes through the microphone
 * check, the configuration request, the chat id, the channel join and the publishing of the
 * microphone; the tests break this path at each stage or follow it to the end. Time is a fake
 * clock, so timeouts and reconnection delays pass only when a test advances it. The engine has to
 * be installed before the page is built, and the page has to go before the window, the engine and
 * the server.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/translation/face_to_face_translation_page.h"
#include "app/pages/translation/translation_panel_view.h"
#include "app/services/auth/auth_service.h"
#include "app/services/translation/ding_rtc_bridge.h"
#include "app/services/translation/translation_utterance_model.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_snack_bar.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_dictation.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_translation.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QMetaObject>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The real-time engine as a test scripts it: every call recorded, each answer set.
class FakeRtcPlatform final : public DingRtcBridgePlatform {
public:
    // In call order, with arguments after a colon, as in "publish:on". Tests clear the list midway
    // so that later checks cover just the step that follows.
    QStringList calls;
    // What joinChannel returns at once. A negative value is a refusal: no call is entered and no
    // join event follows, whatever joinEvent holds.
    int joinResult = 0;
    // The engine's join event: its result, or none at all.
    std::optional<qint64> joinEvent = 0;
    // Used only when publishing is turned on; turning it off returns 0 even in the failure case.
    int publishResult = 0;
    bool inCall = false;
    // Kept as handed over and emptied by clearEngineCallbacks, so a test can see whether the page
    // has let go of the engine.
    DingRtcEngineHandlers handlers;

    // None of these coroutines awaits anything, so each has its result ready as soon as it is
    // called; only the join event comes later.
    QCoro::Task<> initEngine() override
    {
        calls.append(u"initEngine"_s);
        co_return;
    }
    QCoro::Task<> destroyEngine() override
    {
        calls.append(u"destroyEngine"_s);
        inCall = false;
        co_return;
    }
    QCoro::Task<int> joinChannel(DingRtcAuthInfoParams params) override
    {
        calls.append(u"joinChannel:"_s + params.channelId + u':' + params.appId);
        // Acceptance alone puts the engine in the call. With joinResult 0 and joinEvent 5 it is in
        // the call although the event then reports an error.
        inCall = joinResult >= 0;
        if (joinEvent && joinResult >= 0) {
            // Copied out now, so a test that sets joinEvent for its next case does not change an
            // event already queued.
            const qint64 result = *joinEvent;
            // Queued rather than called directly, so the event comes from the event loop after
            // joinChannel has returned, and the page has to wait for it.
            QMetaObject::invokeMethod(
                qApp,
                [this, result, channel = params.channelId] {
                    // The callbacks may have been cleared between queueing and delivery, in which
                    // case the event is dropped.
                    if (handlers.onJoinChannelResult)
                        handlers.onJoinChannelResult(result, channel, u"ru"_s, 3);
                },
                Qt::QueuedConnection);
        }
        co_return joinResult;
    }
    QCoro::Task<int> leaveChannel() override
    {
        calls.append(u"leaveChannel"_s);
        inCall = false;
        co_return 0;
    }
    QCoro::Task<int> setAudioProfile(DingRtcAudioProfile, DingRtcAudioScenario) override { co_return 0; }
    QCoro::Task<int> setAudioDenoise(DingRtcAudioDenoiseMode) override { co_return 0; }
    QCoro::Task<int> subscribeAllRemoteAudioStreams(bool subscribe) override
    {
        calls.append(u"subscribeAudio:"_s + (subscribe ? u"on"_s : u"off"_s));
        co_return 0;
    }
    QCoro::Task<int> subscribeAllRemoteVideoStreams(bool) override { co_return 0; }
    QCoro::Task<int> publishLocalAudioStream(bool enabled) override
    {
        calls.append(u"publish:"_s + (enabled ? u"on"_s : u"off"_s));
        co_return enabled ? publishResult : 0;
    }
    QCoro::Task<int> publishLocalVideoStream(bool) override { co_return 0; }
    QCoro::Task<int> enableAudioVolumeIndication(int, int, int) override { co_return 0; }
    QCoro::Task<bool> isInCall() override { co_return inCall; }
    void setEngineCallback(DingRtcEngineHandlers h) override
    {
        calls.append(u"setEngineCallback"_s);
        handlers = std::move(h);
    }
    void setAudioFrameCallbacks(DingRtcAudioFrameHandlers) override { }
    void clearEngineCallbacks() override
    {
        calls.append(u"clearEngineCallbacks"_s);
        handlers = {};
    }
    void clearAudioFrameCallbacks() override { }

    // The calls that touch the channel, without the set-up's.
    QStringList channelCalls() const
    {
        QStringList kept;
        for (const QString &call : calls) {
            if (!call.startsWith(u"subscribeAudio:on"_s) || call == calls.last())
                kept.append(call);
        }
        return kept;
    }
};

// Holds everything a page needs to run: gateway, signed-in user, permission answer, engine and
// window. Most tests get their page from mount(); those that need it before it connects, or with a
// refused connection, build it themselves.
class FaceToFaceTranslationPageTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        useGatewayDeployment();
        server = std::make_unique<FakeTranslationGateway>(gateway, FakeTranslationGateway::Options {});
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        // A fatal failure during set-up keeps the test body from running, so no test goes on
        // without a signed-in user.
        ASSERT_TRUE(signInStoredSession(*auth, u"u-4001"_s));
        // Given the address of the member, not its value, so a test changes the answer by
        // assigning to permission.
        permissions = fakePermissionsAnswering(&permission);
        auto platform = std::make_unique<FakeRtcPlatform>();
        // Taken before ownership moves into setInstance, which leaves the unique_ptr empty.
        rtc = platform.get();
        DingRtcBridgePlatform::setInstance(std::move(platform));
        // Cleared before the lookup below and again in TearDown, so no theme cached by one test
        // reaches another.
        NolkTheme::clearCacheForTesting();
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->resize(900, 760);
        window->show();
        // The window system exposes a window some time after show(), and the tests click on real
        // widgets in it.
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        // Dialogs and the snack bar are dismissed first, while the window they belong to still
        // exists.
        dismissAllNolkDialogs();
        hideCurrentNolkSnackBar(window.get());
        // The QPointer is null once a test has deleted the page itself, and deleting null does
        // nothing.
        delete page.data();
        // Deleting a page in mid-conversation still sends a stop request and closes the socket;
        // this lets that finish while the server is there to receive it.
        advance(100ms);
        window.reset();
        DingRtcBridgePlatform::setInstance(nullptr);
        permissions.reset();
        server.reset();
        NolkTheme::clearCacheForTesting();
        NetworkTestFixture::TearDown();
    }

    // Builds the page, puts it in the window and returns once its socket is connected. Without
    // onPop the page has no back control. An engine other than the default fake must be installed
    // before this call.
    FaceToFaceTranslationPage *mount(std::function<void()> onPop = {})
    {
        page = new FaceToFaceTranslationPage({.authService = auth, .onPop = std::move(onPop)});
        // The layout makes the page a child of the window, which would delete it if nobody else
        // did.
        window->layout()->addWidget(page);
        QCoreApplication::processEvents();
        // Not a fatal assertion, because those can only be used in functions that return void.
        EXPECT_TRUE(advanceUntil([&] { return page->client()->state() == WsConnectionState::connected; }));
        return page;
    }
    // Steps the fake clock until done holds and returns false if it does not within the bound, so
    // callers assert on the result. A condition that waits for a timeout may need a larger step
    // and bound than these.
    bool advanceUntil(const std::function<bool()> &done, std::chrono::milliseconds step = 20ms,
                      std::chrono::milliseconds bound = 10s)
    {
        return advanceFakeClockUntil(clock.clock(), done, step, bound);
    }
    void advance(std::chrono::milliseconds total) { advanceFakeClockBy(clock.clock(), total); }
    // Sends a real mouse click to the middle of the widget. The visibility check ends only this
    // helper when it fails; the calling test carries on to its next line.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The text of the snack bar now showing, or an empty string when there is none, so comparing
    // with QString() checks that no notice is up.
    QString notice() const
    {
        NolkSnackBar *bar = currentNolkSnackBar(window.get());
        return bar ? bar->messageText()->text() : QString();
    }
    // Starts and runs the conversation up to translating.
    void startToTranslating()
    {
        click(page->startButton());
        // A start that ends elsewhere usually leaves a notice, which the failure message prints as
        // the reason.
        ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::translating; }))
            << notice().toStdString();
    }
    static AsrTextData utterance(QString chatId, QString lang, QList<std::pair<QString, QString>> translations,
                                 qint64 isEnd = 1)
    {
        AsrTextData data;
        data.chatId = std::move(chatId);
        data.currLang = std::move(lang);
        data.translations = std::move(translations);
        data.isEnd = isEnd;
        return data;
    }

    // Declared first, so it is destroyed after the members below.
    ScopedFakeClock clock;
    std::unique_ptr<FakeTranslationGateway> server;
    std::shared_ptr<AuthService> auth;
    std::unique_ptr<FakeHostChannel> permissions;
    QString permission = u"granted"_s;
    // Not owned: the object belongs to DingRtcBridgePlatform and must not be used once another
    // instance is set.
    FakeRtcPlatform *rtc = nullptr;
    std::unique_ptr<QWidget> window;
    // Becomes null by itself when the page is deleted, whether by a test or by the window.
    QPointer<FaceToFaceTranslationPage> page;
};

TEST_F(FaceToFaceTranslationPageTest, OpensIdleWithItsSocketAndNamedControls)
{
    mount();
    const S s = S::current();
    // The page opens its session by itself, before anyone presses start.
    EXPECT_EQ(server->sessionCount(), 1);
    EXPECT_EQ(page->phase(), FaceToFaceTranslationPage::Phase::init);
    EXPECT_EQ(page->myChip()->semanticLabel(), s.translationSelectMyLanguage() + u": "_s + s.translationLangChinese());
    EXPECT_EQ(page->theirChip()->semanticLabel(),
              s.translationSelectTheirLanguage() + u": "_s + s.translationLangEnglish());
    EXPECT_TRUE(page->startButton()->isVisible());
    EXPECT_FALSE(page->stopButton()->isVisible());
    EXPECT_EQ(page->backButton(), nullptr) << "the shell offers no way back";
    // Every control has a role and a name on the accessibility bus.
    for (QWidget *control : std::initializer_list<QWidget *> {page->myChip(), page->theirChip(), page->swapButton(),
                                                              page->startButton()}) {
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->role(), QAccessible::Button) << control->objectName().toStdString();
        EXPECT_FALSE(a11y->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->objectName().toStdString();
    }
    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(page->theirPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->role(), QAccessible::List);
    EXPECT_EQ(panel->text(QAccessible::Name), s.translationLangEnglish());
    // With no utterances yet, the panel's description carries the placeholder text.
    EXPECT_EQ(panel->text(QAccessible::Description), s.translationPlaceholderTarget());

    // Languages: swap, and the same language on both sides is allowed.
    click(page->swapButton());
    EXPECT_EQ(page->myLanguage(), TranslationLanguage::english);
    EXPECT_EQ(page->theirLanguage(), TranslationLanguage::chinese);
    // Picking waits for the dialog's answer, so it runs as a task beside the test, and *picking
    // turns true when it has finished. The argument true selects the reader's own side, which is
    // why myLanguage changes below.
    auto picking = startTask(page->pickLanguage(true));
    ASSERT_TRUE(waitUntil([&] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    auto *korean = NolkDialogRoute::openRoutes().last()->findChild<NolkButton *>(u"translation-language-korean"_s);
    ASSERT_NE(korean, nullptr);
    click(korean);
    ASSERT_TRUE(waitUntil([&] { return *picking; }));
    EXPECT_EQ(page->myLanguage(), TranslationLanguage::korean);
    page->setLanguages(TranslationLanguage::japanese, TranslationLanguage::japanese);
    EXPECT_EQ(page->theirLanguage(), TranslationLanguage::japanese);
}

// Either refusal brings the page back to init before anything is sent to the service. A standing
// refusal opens a dialog and gives no notice; a question left without a grant gives a notice and
// no dialog.
TEST_F(FaceToFaceTranslationPageTest, TheMicrophoneCheckStopsAStartThatMayNotListen)
{
    mount();
    const S s = S::current();
    struct Case {
        const char *what;
        QString permission;
        bool settingsDialog;
        QString notice;
    };
    const std::vector<Case> cases {
        {"refused for good", u"denied"_s, true, QString()},
        {"not granted when asked", u"notDetermined"_s, false, s.translationMicPermissionNeeded()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the notice of the case before, which notice() would otherwise still return.
        hideCurrentNolkSnackBar(window.get());
        permission = c.permission;
        click(page->startButton());
        if (c.settingsDialog) {
            ASSERT_TRUE(advanceUntil([&] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
            // The page stays in the check for as long as the dialog is open; dismissing it lets
            // the start end.
            EXPECT_EQ(page->phase(), FaceToFaceTranslationPage::Phase::checkingMic);
            dismissAllNolkDialogs();
        }
        ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::init; }));
        EXPECT_EQ(notice(), c.notice);
        EXPECT_TRUE(server->requestsOf(u"REQ_ASR_TRANSLATE_CONFIG").isEmpty());
    }
}

TEST_F(FaceToFaceTranslationPageTest, StartJoinsTheChannelPublishesAndTranslates)
{
    mount();
    click(page->startButton());
    // Read straight after the click with no clock step between, so the phase has to change within
    // the click itself.
    EXPECT_EQ(page->phase(), FaceToFaceTranslationPage::Phase::checkingMic);
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::translating; }));
    const QList<QJsonObject> config = server->requestsOf(u"REQ_ASR_TRANSLATE_CONFIG");
    ASSERT_EQ(config.size(), 1);
    EXPECT_EQ(config.first().value("sourceLanguage"_L1).toString(), u"chinese"_s);
    EXPECT_EQ(config.first().value("targetLanguage"_L1).toString(), u"english"_s);
    // The fake gateway numbers what it hands out: the first configured conversation gets chat-1
    // and channel-1, the next chat-2 and channel-2.
    EXPECT_EQ(page->chatId(), u"chat-1"_s);
    EXPECT_FALSE(page->statusText());
    EXPECT_TRUE(rtc->calls.contains(u"joinChannel:channel-1:k7qm4vtp"_s)) << rtc->calls.join(u' ').toStdString();
    // Publishing is the last engine call of a start, after the join has been confirmed.
    EXPECT_EQ(rtc->calls.last(), u"publish:on"_s);
    EXPECT_TRUE(page->stopButton()->isVisible());
    // The languages were sent with the configuration, so they cannot be changed while the
    // conversation runs.
    EXPECT_FALSE(page->myChip()->usable());
    EXPECT_EQ(page->controlStatus()->text(), S::current().translationListeningBroadcast());
}

// Each case breaks the start at a later point than the one before, or in another way, and ends in
// the error phase with a notice. The cases run on one page, so from the second on each start also
// begins from the error phase.
TEST_F(FaceToFaceTranslationPageTest, AFailedJoinEndsInErrorWithItsNotice)
{
    mount();
    const S s = S::current();
    struct Case {
        const char *what;
        bool rtcInfo;
        int joinResult;
        std::optional<qint64> joinEvent;
        int publishResult;
        QString notice;
    };
    // A confirmation that never comes (joinResult 0, no event) and one that reports an error
    // (event 5) give the same notice. In the first case the engine would accept the join, so the
    // missing channel data alone causes the failure.
    const std::vector<Case> cases {
        {"no channel data", false, 0, 0, 0, s.translationJoinChannelFailed()},
        {"the engine refuses the join", true, -1, std::nullopt, 0, s.translationJoinChannelFailed()},
        {"the join is never confirmed", true, 0, std::nullopt, 0, u"RTC 频道连接超时，请重试"_s},
        {"the join result is an error", true, 0, 5, 0, u"RTC 频道连接超时，请重试"_s},
        {"the microphone is not published", true, 0, 0, 3, s.translationMicStartFailed()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hideCurrentNolkSnackBar(window.get());
        server->setSendsRtcInfo(c.rtcInfo);
        rtc->joinResult = c.joinResult;
        rtc->joinEvent = c.joinEvent;
        rtc->publishResult = c.publishResult;
        const std::chrono::milliseconds before = clock->monotonic();
        click(page->startButton());
        // A longer step and bound than usual, to leave room for the join timeout; the time is the
        // fake clock's.
        ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::error; }, 100ms, 20s));
        EXPECT_EQ(notice(), c.notice);
        // Only the unconfirmed join has to last the full timeout. The refused join has no event
        // either, but its joinResult of -1 keeps it out of this check.
        if (!c.joinEvent && c.joinResult == 0) {
            EXPECT_GE(clock->monotonic() - before, FaceToFaceTranslationPage::kJoinTimeout);
        }
        EXPECT_TRUE(page->startButton()->isVisible()) << "a failed start may be tried again";
    }
}

TEST_F(FaceToFaceTranslationPageTest, WithoutANativeEngineTheStartEndsAtAFailedJoin)
{
    // Replaces the fake before the page is built. The fixture's pointer to the fake is then
    // cleared, since the platform no longer holds that object.
    DingRtcBridgePlatform::setInstance(std::make_unique<MethodChannelDingRtcBridge>());
    rtc = nullptr;
    mount();
    click(page->startButton());
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::error; }));
    EXPECT_EQ(notice(), S::current().translationJoinChannelFailed());
}

// Partial texts of one utterance replace each other in a single row until one arrives with isEnd
// 1; the next text then opens a new row. Both panels show the same rows, each in its own language
// and with its own tags.
TEST_F(FaceToFaceTranslationPageTest, PartialResultsMergeIntoOneRowAndOnlyTheChatsCount)
{
    mount();
    startToTranslating();
    TranslationUtteranceModel *list = page->utterances();
    // Three growing versions of one sentence, flagged 0, 0 and 1, must leave one row that holds
    // the last version.
    server->sendAsrText(u"chinese"_s, {{u"chinese"_s, u"你"_s}, {u"english"_s, u"You"_s}}, 0);
    server->sendAsrText(u"chinese"_s, {{u"chinese"_s, u"你好"_s}, {u"english"_s, u"Hello"_s}}, 0);
    server->sendAsrText(u"chinese"_s, {{u"chinese"_s, u"你好。"_s}, {u"english"_s, u"Hello."_s}}, 1);
    // The row count is 1 from the first partial text on, so the end flag is what shows that the
    // last one has arrived.
    ASSERT_TRUE(advanceUntil([&] { return list->rowCount() == 1 && list->at(0).isEnd == 1; }));
    server->sendAsrText(u"english"_s, {{u"english"_s, u"Hi"_s}, {u"chinese"_s, u"嗨"_s}}, 0);
    // Another chat's utterance, and one without translations, change nothing.
    server->send(u"BACK_ASR_TEXT",
                 {{u"chatId"_s, u"chat-other"_s}, {u"translations"_s, QJsonObject {{u"english"_s, u"x"_s}}}});
    server->send(u"BACK_ASR_TEXT", {{u"chatId"_s, page->chatId().value()}, {u"translations"_s, QJsonObject {}}});
    server->sendAsrText(u"english"_s, {{u"english"_s, u"Hi there"_s}, {u"chinese"_s, u"你好啊"_s}}, 1);
    ASSERT_TRUE(advanceUntil([&] { return list->rowCount() == 2 && list->at(1).isEnd == 1; }));
    // Gives a row added by mistake time to appear before the count is read again.
    advance(100ms);
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->at(1).textForRow(u"chinese"_s), u"你好啊"_s);

    // Each panel reads its own language and tags the reader's own words "Me".
    const S s = S::current();
    QAccessibleInterface *mine = QAccessible::queryAccessibleInterface(page->myPanel());
    QAccessibleInterface *theirs = QAccessible::queryAccessibleInterface(page->theirPanel());
    // Fatal, because the children are dereferenced below.
    ASSERT_GE(mine->childCount(), 2);
    EXPECT_EQ(mine->child(0)->role(), QAccessible::ListItem);
    // The Chinese utterance is the reader's own here and tagged as "Me"; the other panel tags the
    // same row as "You", in English.
    EXPECT_EQ(mine->child(0)->text(QAccessible::Name), s.translationMeChinese() + u": 你好。"_s);
    EXPECT_EQ(mine->child(1)->text(QAccessible::Name), s.translationYouChinese() + u": 你好啊"_s);
    // The turned panel still reads in order, in its reader's language.
    EXPECT_EQ(theirs->child(0)->text(QAccessible::Name), s.translationYouEnglish() + u": Hello."_s);
    EXPECT_EQ(theirs->child(1)->text(QAccessible::Name), s.translationMeEnglish() + u": Hi there"_s);
    EXPECT_TRUE(page->theirPanel()->isRotated());
}

// French is neither side's language (Chinese and English), so neither reader can claim the words
// and both panels use their "You" tag.
TEST_F(FaceToFaceTranslationPageTest, AnUtteranceInAnotherLanguageIsTheOtherPersonsInBothPanels)
{
    mount();
    startToTranslating();
    server->sendAsrText(u"french"_s, {{u"french"_s, u"Bonjour"_s}, {u"english"_s, u"Hello"_s}}, 1);
    ASSERT_TRUE(advanceUntil([&] { return page->utterances()->rowCount() == 1; }));
    const QModelIndex row = page->utterances()->index(0);
    EXPECT_EQ(page->myPanel()->delegate()->tagOf(row), S::current().translationYouChinese());
    EXPECT_EQ(page->theirPanel()->delegate()->tagOf(row), S::current().translationYouEnglish());
}

TEST_F(FaceToFaceTranslationPageTest, NewRowsScrollBothPanelsToTheLatest)
{
    mount();
    startToTranslating();
    // Enough rows to overflow a panel, which the check on maxScrollExtent confirms; without
    // overflow the scroll checks would hold trivially.
    for (int i = 0; i < 30; ++i)
        server->sendAsrText(u"chinese"_s, {{u"chinese"_s, u"第 %1 句"_s.arg(i)}, {u"english"_s, u"Line %1"_s.arg(i)}},
                            1);
    ASSERT_TRUE(advanceUntil([&] { return page->utterances()->rowCount() == 30; }));
    // Gives the panels time to follow the rows just added.
    advance(40ms);
    TranslationPanelView *mine = page->myPanel();
    ASSERT_GT(mine->maxScrollExtent(), 0);
    EXPECT_EQ(mine->scrollOffset(), mine->maxScrollExtent());
    EXPECT_EQ(page->theirPanel()->scrollOffset(), page->theirPanel()->maxScrollExtent());
    // Scrolled back, the panel offers the jump; the jump lands on the latest and hides it.
    mine->setFocus();
    // Home goes to the first row, away from the latest. The key reaches the panel only because it
    // was given focus.
    QTest::keyClick(mine, Qt::Key_Home);
    EXPECT_TRUE(mine->jumpFlag());
    EXPECT_TRUE(mine->jumpButton()->isVisible());
    // Each panel keeps its own scroll state: moving one does not offer a jump in the other.
    EXPECT_FALSE(page->theirPanel()->jumpFlag());
    click(mine->jumpButton());
    advance(40ms);
    EXPECT_FALSE(mine->jumpFlag());
    EXPECT_EQ(mine->scrollOffset(), mine->maxScrollExtent());
    // The turned panel's jump sits where its reader sees the bottom right: the screen's top left.
    page->theirPanel()->scrollTo(0);
    EXPECT_TRUE(page->theirPanel()->jumpButton()->isVisible());
    // Widget coordinates grow downwards, so a centre above half the height is in the upper half of
    // the screen.
    EXPECT_LT(page->theirPanel()->jumpButton()->geometry().center().y(), page->theirPanel()->height() / 2);
}

TEST_F(FaceToFaceTranslationPageTest, MuteAndStopResetTheConversation)
{
    mount();
    startToTranslating();
    const S s = S::current();
    // Muting only ends the subscription to the remote audio; the conversation goes on, as the
    // utterance sent below shows.
    click(page->broadcastButton());
    ASSERT_TRUE(advanceUntil([&] { return !page->broadcast(); }));
    EXPECT_EQ(rtc->calls.last(), u"subscribeAudio:off"_s);
    EXPECT_EQ(page->controlStatus()->text(), s.translationListeningMuted());
    server->sendAsrText(u"chinese"_s, {{u"chinese"_s, u"好"_s}, {u"english"_s, u"OK"_s}}, 1);
    ASSERT_TRUE(advanceUntil([&] { return page->utterances()->rowCount() == 1; }));

    // Emptied so that the comparison below covers the calls of the stop and nothing earlier.
    rtc->calls.clear();
    click(page->stopButton());
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::init; }));
    // The whole list is compared, so order counts: the microphone goes off first, and the
    // callbacks are cleared before the channel is left, so no engine event reaches the page while
    // it leaves.
    EXPECT_EQ(rtc->calls, (QStringList {u"publish:off"_s, u"clearEngineCallbacks"_s, u"leaveChannel"_s}));
    const QList<QJsonObject> stops = server->requestsOf(u"REQ_TRANSLATE_STOP");
    // The request may reach the server after the page is already back in init, so it gets its own
    // wait.
    ASSERT_TRUE(advanceUntil([&] { return server->requestsOf(u"REQ_TRANSLATE_STOP").size() == 1; }));
    EXPECT_EQ(server->requestsOf(u"REQ_TRANSLATE_STOP").first().value("chatId"_L1).toString(), u"chat-1"_s);
    EXPECT_TRUE(page->broadcast()) << "stop turns the spoken translation back on";
    EXPECT_EQ(page->utterances()->rowCount(), 0);
    EXPECT_FALSE(page->chatId());
    EXPECT_TRUE(page->myChip()->usable());

    // A stop acknowledgement alone resets too, but keeps a muted translation muted.
    startToTranslating();
    // Muted first, so that the check after the acknowledgement can tell a kept setting from the
    // default, which is on.
    click(page->broadcastButton());
    ASSERT_TRUE(advanceUntil([&] { return !page->broadcast(); }));
    server->send(u"BACK_TRANSLATE_STOP_ACK", {{u"chatId"_s, u"chat-2"_s}});
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::init; }));
    EXPECT_FALSE(page->broadcast());
    EXPECT_FALSE(page->chatId());
}

TEST_F(FaceToFaceTranslationPageTest, StartWhileTheFirstOpeningIsUnderWayWaitsForIt)
{
    // Built by hand, because mount() returns only after the connection this test has to catch
    // while it is opening.
    page = new FaceToFaceTranslationPage({.authService = auth});
    window->layout()->addWidget(page);
    // A layout shows a new child only from the event loop. Showing it directly makes the button
    // clickable without running the loop, which could let the socket move on.
    page->show();
    ASSERT_EQ(page->client()->state(), WsConnectionState::connecting);
    click(page->startButton());
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::translating; }))
        << notice().toStdString();
    // One configuration and one session show that the start used the opening already under way
    // instead of beginning another.
    EXPECT_EQ(server->requestsOf(u"REQ_ASR_TRANSLATE_CONFIG").size(), 1);
    EXPECT_EQ(server->sessionCount(), 1);
}

TEST_F(FaceToFaceTranslationPageTest, AFailedConnectionAtStartShowsBothNoticesInTurn)
{
    // Set before the page is built, so its first connection is refused as well. mount() would fail
    // here, since it expects a connected socket.
    gateway.routeWebSocket(FakeTranslationGateway::kPath.toString(),
                           WebSocketScript {.refuse = [](const RecordedRequest &) { return 503; }});
    page = new FaceToFaceTranslationPage({.authService = auth});
    window->layout()->addWidget(page);
    ASSERT_TRUE(advanceUntil([&] { return page->client()->state() == WsConnectionState::error; }));
    // Begins after the opening connection has failed, so only notices from the start itself are
    // counted.
    ScopedLogCapture log;
    click(page->startButton());
    // The second notice replaces the first on screen, so waiting for it shows that both have been
    // raised; the log is where the first can still be read.
    ASSERT_TRUE(advanceUntil([&] {
        return page->phase() == FaceToFaceTranslationPage::Phase::init
            && notice() == S::current().translationConnectFailed();
    }));
    QStringList notices;
    for (const QString &line : log.lines()) {
        // The text after the marker is kept; 8 is the length of "notice: " with its space.
        if (line.contains(u"notice: "_s))
            notices.append(line.mid(line.indexOf(u"notice: "_s) + 8));
    }
    ASSERT_EQ(notices.size(), 2) << notices.join(u'\n').toStdString();
    // Only the beginning is compared: formatted with an empty detail, the message is the fixed
    // part that comes before the actual error.
    EXPECT_TRUE(notices[0].startsWith(S::current().translationConnectionError(QString()))) << notices[0].toStdString();
    EXPECT_EQ(notices[1], S::current().translationConnectFailed());
}

TEST_F(FaceToFaceTranslationPageTest, ALostSocketReconnectsAndConfiguresTheConversationAgain)
{
    mount();
    const S s = S::current();
    // Lost before the chat id came: the configuration goes out again on reconnection.
    server->setAnswersConfig(false);
    click(page->startButton());
    ASSERT_TRUE(advanceUntil([&] { return server->requestsOf(u"REQ_ASR_TRANSLATE_CONFIG").size() == 1; }));
    server->abortSession();
    ASSERT_TRUE(advanceUntil([&] { return page->statusText() == s.translationDisconnectedReconnecting(); }));
    EXPECT_EQ(page->phase(), FaceToFaceTranslationPage::Phase::connecting);
    server->setAnswersConfig(true);
    // Moves fake time past the reconnection delay before waiting for the result.
    advance(16s);
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::translating; }));
    // The count runs over the whole test: one request before the loss and one after it, then a
    // third after the second loss.
    EXPECT_EQ(server->requestsOf(u"REQ_ASR_TRANSLATE_CONFIG").size(), 2);

    // Lost while translating: configured again, and the new chat id joins anew.
    rtc->calls.clear();
    server->abortSession();
    ASSERT_TRUE(advanceUntil([&] { return page->statusText() == s.translationDisconnectedReconnecting(); }));
    EXPECT_TRUE(rtc->calls.contains(u"leaveChannel"_s));
    // Unlike the loss during connecting above, the phase stays at translating; only the status
    // text tells the reader about the break.
    EXPECT_EQ(page->phase(), FaceToFaceTranslationPage::Phase::translating);
    advance(16s);
    // Three configurations went out, but the first was never answered and used up no id, so the
    // third gets chat-2.
    ASSERT_TRUE(advanceUntil([&] { return page->chatId() == u"chat-2"_s; }));
    ASSERT_TRUE(advanceUntil([&] { return rtc->calls.contains(u"joinChannel:channel-2:k7qm4vtp"_s); }));
    EXPECT_EQ(server->requestsOf(u"REQ_ASR_TRANSLATE_CONFIG").size(), 3);
}

TEST_F(FaceToFaceTranslationPageTest, AServiceErrorShowsItsTextAndARetryWhenRetryable)
{
    mount();
    const S s = S::current();
    // An error with a text of its own and no retryable flag: the text is shown as it came, with no
    // action beside it.
    server->send(u"BACK_ERROR", {{u"errorMessage"_s, u"busy"_s}});
    ASSERT_TRUE(advanceUntil([&] { return notice() == u"busy"_s; }));
    EXPECT_EQ(currentNolkSnackBar(window.get())->action(), nullptr);
    // Without a text the page falls back to its own wording, and the flag adds the retry action.
    server->send(u"BACK_ERROR", {{u"retryable"_s, true}});
    ASSERT_TRUE(advanceUntil([&] { return notice() == s.translationServiceError(); }));
    ASSERT_NE(currentNolkSnackBar(window.get())->action(), nullptr);
    advance(10s);
    EXPECT_EQ(notice(), s.translationServiceError()) << "a retryable error stays until dismissed";
    // No conversation had been started, so the retry carries out a full start up to translating.
    click(currentNolkSnackBar(window.get())->action());
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::translating; }));
}

TEST_F(FaceToFaceTranslationPageTest, TheBackControlAsksBeforeLeavingARunningConversation)
{
    int pops = 0;
    mount([&] { ++pops; });
    ASSERT_NE(page->backButton(), nullptr);
    click(page->backButton());
    // The callback only counts and does not remove the page, so the test can go on with the same
    // one.
    EXPECT_EQ(pops, 1) << "idle: leaves at once";
    startToTranslating();
    click(page->backButton());
    ASSERT_TRUE(advanceUntil([&] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    EXPECT_EQ(pops, 1);
    // Cancel keeps the conversation.
    dismissAllNolkDialogs();
    // Gives the page time to act on the dismissed dialog, so that a wrong stop would show in the
    // phase.
    advance(40ms);
    EXPECT_EQ(page->phase(), FaceToFaceTranslationPage::Phase::translating);
    click(page->backButton());
    ASSERT_TRUE(advanceUntil([&] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    QList<NolkButton *> buttons = NolkDialogRoute::openRoutes().last()->findChildren<NolkButton *>();
    NolkButton *leave = nullptr;
    for (NolkButton *button : buttons) {
        // Found by its variant rather than its label, so the test does not depend on the wording.
        if (button->variant() == NolkButtonVariant::danger)
            leave = button;
    }
    ASSERT_NE(leave, nullptr);
    click(leave);
    // One from the idle page and one from the confirmed leave; the dismissed dialog added none.
    ASSERT_TRUE(advanceUntil([&] { return pops == 2; }));
    ASSERT_TRUE(advanceUntil([&] { return page->phase() == FaceToFaceTranslationPage::Phase::init; }));
    ASSERT_TRUE(advanceUntil([&] { return server->requestsOf(u"REQ_TRANSLATE_STOP").size() == 1; }));
}

TEST_F(FaceToFaceTranslationPageTest, LeavingThePageStopsTheConversationAndLeavesTheChannel)
{
    mount();
    startToTranslating();
    rtc->calls.clear();
    delete page.data();
    // Checked directly after the delete with no clock step, so the page has to make these calls
    // within its destructor. The stop request and the closing of the socket may follow later,
    // hence the waits below.
    EXPECT_EQ(rtc->calls, (QStringList {u"publish:off"_s, u"clearEngineCallbacks"_s, u"leaveChannel"_s}));
    // With the callback gone, a join event still in the queue cannot call into the deleted page.
    EXPECT_FALSE(rtc->handlers.onJoinChannelResult);
    ASSERT_TRUE(advanceUntil([&] { return server->requestsOf(u"REQ_TRANSLATE_STOP").size() == 1; }));
    ASSERT_TRUE(advanceUntil([&] { return !server->hasOpenSession(); }));
    // An idle page that goes touches no channel.
    mount();
    // Drops whatever mounting recorded, so the list shows only what the deletion does.
    rtc->calls.clear();
    delete page.data();
    EXPECT_TRUE(rtc->calls.isEmpty());
}

} // namespace
} // namespace nolk::test
