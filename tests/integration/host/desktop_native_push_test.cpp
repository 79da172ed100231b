#include "host/desktop/desktop_native_push_bridge.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "tests/integration/host/desktop_private_bus.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kFakeNotificationsName = u"org.freedesktop.Notifications"_s;
const QString kFakeNotificationsPath = u"/org/freedesktop/Notifications"_s;

// The desktop's notification service as far as the bridge uses it: Notify
// answers a new id and remembers what it was asked to show.
class FakeNotificationService final : public QDBusVirtualObject {
public:
    // The Notify arguments the tests can look at, picked by position in handleMessage: 0 is the
    // application name, 3 the summary, 4 the body and 5 the actions.
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // The count check also guards the fixed positions read below. Returning false leaves the
        // call unhandled, and Qt answers the caller with an error.
        if (message.interface() != kFakeNotificationsName || message.member() != u"Notify"_s
            || message.arguments().size() != 8)
            return false;
        const QVariantList arguments = message.arguments();
        shown.push_back({arguments.at(0).toString(), arguments.at(3).toString(), arguments.at(4).toString(),
                         arguments.at(5).toStringList()});
        // The id is the list's size after the push, so the first notification gets 1, the second
        // 2. No shown notification has id 0, which present() returns for a failure.
        connection.send(message.createReply(QVariant::fromValue(quint32(shown.size()))));
        return true;
    }

    std::vector<Shown> shown;
};

// The bridge on one engine's messenger and the desktop's notification
// service, both on a private bus; the application library's side listens on
// the event channel.
class NativePushBridgeTest : public ::testing::Test {
protected:
    // The bridge goes first, so that whatever its end still posts is delivered by the flush below
    // while both messengers exist.
    ~NativePushBridgeTest() override
    {
        // Replies still on their way land while both ends are there.
        m_bridge.reset();
        QCoreApplication::sendPostedEvents();
    }

    // A failed assertion here keeps the test body from running, so the tests can rely on a
    // connected bus and linked messengers.
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start(u"nolk-push"_s));
        BinaryMessenger::link(m_app, m_platform);
    }

    // Can be called again within one test: without the service it takes the name and object off
    // the bus that an earlier call may have put there. The bus is in its final state before the
    // bridge is built.
    void startBridge(bool withNotificationService = true)
    {
        if (withNotificationService) {
            ASSERT_TRUE(m_bus.fake().registerVirtualObject(kFakeNotificationsPath, &m_service));
            ASSERT_TRUE(m_bus.fake().registerService(kFakeNotificationsName));
        } else {
            m_bus.fake().unregisterService(kFakeNotificationsName);
            m_bus.fake().unregisterObject(kFakeNotificationsPath);
        }
        m_bridge = std::make_unique<DesktopNativePushBridge>(m_platform, m_bus.host());
    }

    // Returns once the platform side has accepted the subscription, so an event that follows finds
    // a listener.
    void listen()
    {
        EventListener listener;
        listener.onEvent = [this](const QVariant &event) { m_events.append(event.toMap()); };
        const std::optional<MethodResult> answer = test::waitFor(m_eventsChannel.listen({}, std::move(listener)));
        ASSERT_TRUE(answer && answer->isSuccess());
    }

    // The outer optional is empty when the wait ended without a result, the inner one when the
    // bridge showed nothing. Either one fails the test and gives 0.
    quint32 present(const QVariantMap &userInfo)
    {
        const std::optional<std::optional<quint32>> id
            = test::waitFor(m_bridge->presentNotification(u"Minutes ready"_s, u"Weekly sync"_s, userInfo));
        EXPECT_TRUE(id && *id);
        return id && *id ? **id : 0;
    }

    // Sent from the connection that owns the service name, as a real server would. It returns when
    // the signal is sent, not when the bridge has handled it, so callers have to wait for an
    // effect.
    void click(quint32 id)
    {
        ASSERT_TRUE(DesktopPrivateBus::sendSignal(m_bus.fake(), kFakeNotificationsPath, kFakeNotificationsName,
                                                  u"ActionInvoked"_s, {id, u"default"_s}));
    }

    // The channel lives on the application end and stays alive until the answer is in, because the
    // wait happens before this function returns.
    std::optional<MethodResult> call(const QString &method)
    {
        const MethodChannel channel(DesktopNativePushBridge::kPushMethodChannelName.toString(), m_app);
        return test::waitFor(channel.invokeMethod(method));
    }

    // The whole event expected for a click; comparing full maps also catches extra or missing
    // keys.
    static QVariantMap opened(const QVariantMap &userInfo)
    {
        return {{u"type"_s, u"notification"_s}, {u"userInfo"_s, userInfo}, {u"source"_s, u"open"_s}};
    }

    // A click that is dropped or kept back sends no event, so the log is where a test can see that
    // it arrived.
    bool logged(const QString &text) const { return m_log.contains(LogLevel::Info, u"MacosNativePush", text); }

    // Declared first and so destroyed last: log lines written while the other members go away are
    // still captured.
    ScopedLogCapture m_log;
    // Outlives the bus it is registered on.
    FakeNotificationService m_service;
    DesktopPrivateBus m_bus;
    BinaryMessenger m_app;
    BinaryMessenger m_platform;
    // Built on m_app, so it has to be declared after it.
    EventChannel m_eventsChannel {DesktopNativePushBridge::kPushEventChannelName.toString(), m_app};
    QList<QVariantMap> m_events;
    // Declared last because it uses the messenger and the bus above.
    std::unique_ptr<DesktopNativePushBridge> m_bridge;
};

TEST_F(NativePushBridgeTest, ClickArrivesOnceAsOpenWithinASecond)
{
    // Time stands still unless the test advances it, so the two clicks below fall at the same
    // moment however slow the machine is.
    ScopedFakeClock clock;
    startBridge();
    listen();
    const QVariantMap userInfo {{u"extra"_s, u"{\"action\":\"action.meeting.detail\"}"_s}};
    const quint32 id = present(userInfo);
    ASSERT_EQ(m_service.shown.size(), 1u);
    EXPECT_EQ(m_service.shown[0].summary, u"Minutes ready"_s);
    EXPECT_EQ(m_service.shown[0].body, u"Weekly sync"_s);
    EXPECT_EQ(m_service.shown[0].appName, QCoreApplication::applicationName());
    EXPECT_TRUE(m_service.shown[0].actions.contains(u"default"_s));

    // Some servers report one click twice.
    click(id);
    click(id);
    // The skipped click sends no event; its log line is the sign that both clicks have been
    // handled. The flush further down gives a wrong second event the chance to show before the
    // comparison.
    ASSERT_TRUE(waitUntil([this] { return logged(u"open dedupe skip"_s); }));
    ASSERT_TRUE(waitUntil([this] { return !m_events.isEmpty(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_events, QList<QVariantMap> {opened(userInfo)});

    // A second later the same click is a new one.
    clock->advance(std::chrono::seconds(1));
    // Exactly one second later already counts as a new click, and the bridge still knows the id
    // after its first click.
    click(id);
    ASSERT_TRUE(waitUntil([this] { return m_events.size() >= 2; }));
    EXPECT_EQ(m_events, (QList<QVariantMap> {opened(userInfo), opened(userInfo)}));
}

TEST_F(NativePushBridgeTest, ClickBeforeAnyListenerIsDeliveredOnListen)
{
    startBridge();
    const QVariantMap first {{u"action"_s, u"action.meeting.detail"_s}};
    // The nested map with a number checks that the user info comes through with its structure and
    // not only as flat text.
    const QVariantMap latest {{u"action"_s, u"action.settings.hotword"_s}, {u"params"_s, QVariantMap {{u"id"_s, 7}}}};
    const quint32 firstId = present(first);
    const quint32 latestId = present(latest);
    click(firstId);
    click(latestId);
    // Signals from one connection arrive in order, so once the latest click is handled the earlier
    // one has been too.
    ASSERT_TRUE(waitUntil([this] { return logged(u"action.settings.hotword"_s); }));

    // Only the latest waits, and it is delivered once.
    listen();
    EXPECT_EQ(m_events, QList<QVariantMap> {opened(latest)});
    // The gathered events are not cleared before the second listen, so a list that still holds one
    // entry shows that nothing was delivered again.
    ASSERT_TRUE(test::waitFor(m_eventsChannel.cancel()));
    listen();
    EXPECT_EQ(m_events, QList<QVariantMap> {opened(latest)});
}

TEST_F(NativePushBridgeTest, ClicksOnNotificationsNotShownOrClosedSayNothing)
{
    startBridge();
    listen();
    const QVariantMap closedInfo {{u"action"_s, u"closed"_s}};
    const QVariantMap openInfo {{u"action"_s, u"open"_s}};
    const quint32 closedId = present(closedInfo);
    const quint32 openId = present(openInfo);
    ASSERT_TRUE(DesktopPrivateBus::sendSignal(m_bus.fake(), kFakeNotificationsPath, kFakeNotificationsName,
                                              u"NotificationClosed"_s, {closedId, quint32(2)}));
    click(closedId);
    // Another program's notification.
    click(openId + 100);
    // Sent last on purpose: when its event arrives, the two clicks before it have already been
    // passed over. The ids here are 1 and 2, so the foreign click went to 102.
    click(openId);
    ASSERT_TRUE(waitUntil([this] { return !m_events.isEmpty(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_events, QList<QVariantMap> {opened(openInfo)});
}

TEST_F(NativePushBridgeTest, NoDeviceTokenExists)
{
    struct Case {
        bool notificationService;
        QString message;
    };
    for (const Case &entry : {Case {true, DesktopNativePushBridge::kNoRemotePushMessage.toString()},
                              Case {false, u"notification permission denied"_s}}) {
        SCOPED_TRACE(entry.message.toStdString());
        m_events.clear();
        // The old bridge has to be gone before the next one is built on the same messenger.
        m_bridge.reset();
        startBridge(entry.notificationService);
        listen();
        const std::optional<MethodResult> registered = call(u"registerForRemoteNotifications"_s);
        ASSERT_TRUE(registered && registered->isSuccess());
        // The call itself succeeds with an empty value; the outcome is reported as a registerError
        // event.
        EXPECT_FALSE(registered->value().isValid());
        ASSERT_TRUE(waitUntil([this] { return !m_events.isEmpty(); }));
        EXPECT_EQ(m_events, (QList<QVariantMap> {{{u"type"_s, u"registerError"_s}, {u"message"_s, entry.message}}}));
        const std::optional<MethodResult> token = call(u"getDeviceToken"_s);
        ASSERT_TRUE(token && token->isSuccess());
        EXPECT_FALSE(token->value().isValid());
    }
    const std::optional<MethodResult> other = call(u"unregister"_s);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isNotImplemented());
}

TEST_F(NativePushBridgeTest, NothingShownWithoutNotificationService)
{
    startBridge(false);
    // The call completes even though there is no one to show the notification: the outer optional
    // is set and the inner one is empty.
    const std::optional<std::optional<quint32>> id = test::waitFor(m_bridge->presentNotification(u"t"_s, u"b"_s, {}));
    ASSERT_TRUE(id);
    EXPECT_FALSE(*id);
    EXPECT_TRUE(m_log.contains(LogLevel::Warning, u"MacosNativePush", u"notification not shown"));
}

} // namespace
} // namespace nolk::test
