/*
 * Checks the gate that decides whether an account may start a meeting recording, first through its
 * dialog alone and then through the helper that asks the points service and shows the dialog or a
 * toast. The fixture runs a fake gateway on a local address and points the HTTP client at it, so
 * the helper tests make real requests with scripted answers. Dialogs and helper calls are started
 * without being awaited: a test holds a result that stays empty, clicks or waits meanwhile, and
 * reads the result once it is filled. Account and failure scripts must be set before the helper is
 * called.
 */
#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_manager.h"
#include "app/pages/meeting/meeting_entry_points_ui.h"
#include "app/pages/meeting/meeting_points_insufficient_dialog.h"
#include "app/services/meeting/meeting_points_precheck_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/views/design_system/overlay_view_test_support.h"
#include "tests/views/purchase_screens_test_support.h"

#include <QtGui/QAccessible>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using DialogResult = MeetingPointsGateDialogResult;
using Variant = MeetingPointsInsufficientVariant;

class MeetingPointsGateViewTest : public OverlayViewTest {
protected:
    void SetUp() override
    {
        OverlayViewTest::SetUp();
        resetNetworkState();
        // A failed ASSERT leaves SetUp here, so the client is not initialised with the base URL of
        // a gateway that is not listening.
        ASSERT_TRUE(gateway.listen());
        ApiHttpManager::instance().init(ApiHttpConfig {.baseUrl = gateway.baseUrl().toString()});
        // The headers carry the same user id, u-7, that the tests below pass to the helper and
        // script in the fake service.
        ApiHttpManager::replaceSyncHeaders(
            CommonRequestHeaders::buildSync(u"zh-CN"_s, u"1.2.3"_s, true, u"Asia/Shanghai"_s, u"u-7"_s, u"tok-7"_s));
        points = FakePointsService::install(gateway);
    }
    void TearDown() override
    {
        // The overlays go first and the network state after them. The gateway is a member, so it
        // outlives both steps and is destroyed after TearDown has returned.
        OverlayViewTest::TearDown();
        resetNetworkState();
    }

    NolkDialogRoute *openRoute() const
    {
        // With several routes open the last in the list counts, and with none the result is null.
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return open.isEmpty() ? nullptr : open.last();
    }
    template<typename W>
    W *part(QStringView key) const
    {
        // Searches by object name and by type, so null can mean that no dialog is open, that it
        // has no such part, or that the part is of another class. This makes it usable as a wait
        // condition before the dialog exists.
        NolkDialogRoute *route = openRoute();
        return route ? route->findChild<W *>(key.toString()) : nullptr;
    }
    QString toastText() const
    {
        // With no toast on screen the text is empty, so a comparison with an expected message
        // fails plainly instead of reading past an empty list.
        const QList<NolkToast *> toasts = nolkToastsOnScreen();
        return toasts.isEmpty() ? QString() : toasts.last()->messageText()->text();
    }

    FakeGateway gateway;
    std::shared_ptr<FakePointsService> points;
};

TEST_F(MeetingPointsGateViewTest, EachVariantOffersItsWaysOut)
{
    struct Case {
        Variant variant;
        QString title;
        QString primary;
        QString secondary;
        DialogResult primaryResult;
    };
    const Case cases[] = {
        {Variant::subscriptionRequired, u"开通会员后开始录音"_s, u"查看订阅方案"_s, QString(), DialogResult::openPlans},
        {Variant::creditsInsufficient, u"点数不足，无法开始录音"_s, u"充值点数"_s, u"升级套餐"_s,
         DialogResult::openRecordingPack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        auto result = start(MeetingPointsInsufficientDialog::show(window(), c.variant));
        settle();
        ASSERT_NE(openRoute(), nullptr);
        EXPECT_FALSE(openRoute()->barrierDismissible());
        auto *glyph = part<NolkStatusGlyph>(MeetingPointsInsufficientDialog::kGlyphKey);
        ASSERT_NE(glyph, nullptr);
        // The title is checked through the accessible name of the glyph, which is what a screen
        // reader would be given.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(glyph)->text(QAccessible::Name), c.title);
        auto *primary = part<NolkButton>(MeetingPointsInsufficientDialog::kPrimaryKey);
        auto *secondary = part<NolkButton>(MeetingPointsInsufficientDialog::kSecondaryKey);
        auto *cancel = part<NolkButton>(MeetingPointsInsufficientDialog::kCancelKey);
        ASSERT_NE(primary, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(primary)->text(QAccessible::Name), c.primary);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(cancel)->text(QAccessible::Name), u"取消"_s);
        // An empty label in the table means that the button must be absent: subscriptionRequired
        // has one way out besides cancelling, creditsInsufficient has two.
        EXPECT_EQ(secondary != nullptr, !c.secondary.isEmpty());
        if (secondary) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(secondary)->text(QAccessible::Name), c.secondary);
        }
        // A click beside the dialog does not close it.
        clickAt(QPoint(5, 5));
        // Lets a dismissal caused by the click arrive, or the empty result checked next would
        // prove little.
        settle();
        EXPECT_FALSE(result->has_value());
        clickOn(primary);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        // One star reaches the optional and the other its value, which exists only because the
        // wait above has succeeded.
        EXPECT_EQ(**result, c.primaryResult);
    }
}

TEST_F(MeetingPointsGateViewTest, ClosingOrCancellingYieldsCancel)
{
    for (const bool viaClose : {true, false}) {
        SCOPED_TRACE(viaClose ? "close control" : "cancel button");
        auto result = start(MeetingPointsInsufficientDialog::show(window(), Variant::creditsInsufficient));
        settle();
        // The close control is reached through the panel, whereas the cancel button is found by
        // its key.
        auto *panel = qobject_cast<NolkDesktopDialogPanel *>(openRoute()->content());
        ASSERT_NE(panel, nullptr);
        // The cast gives both branches the common type QWidget *.
        clickOn(viaClose ? static_cast<QWidget *>(panel->closeButton())
                         : part<NolkButton>(MeetingPointsInsufficientDialog::kCancelKey));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_EQ(**result, DialogResult::cancel);
        EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    }
}

TEST_F(MeetingPointsGateViewTest, TheHelperLetsAnAllowedAccountGoOnAndTellsTheOthersWhy)
{
    // No account has been scripted for u-7 yet, so this part relies on the fake service letting
    // such an account through.
    auto allowed = start(MeetingEntryPointsUi::ensureProceedForMeetingRecording(window(), u"u-7"_s));
    ASSERT_TRUE(waitUntil([&] { return allowed->has_value(); }));
    EXPECT_TRUE(**allowed);
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());

    struct Failure {
        const char *name;
        std::function<void()> script;
        std::optional<QString> userId;
        QString toast;
    };
    // The rows run in order and none undoes its script, so a new row must still take effect with
    // the earlier ones in force. The first needs no script, because a user id of one space is
    // refused by itself, with the same message as a network error.
    const Failure failures[] = {
        {"missing user id", [] {}, u" "_s, u"网络异常，请稍后重试"_s},
        {"server refusal", [&] { points->setFailure(u"POINTS_ERROR"_s, u"busy"_s); }, u"u-7"_s,
         u"点数校验失败，请稍后重试"_s},
        {"network",
         [&] { gateway.route("POST", FakePointsService::kPrecheckPath.toString(), FakeResponse::error(502)); },
         u"u-7"_s, u"网络异常，请稍后重试"_s},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        // Removes the toast of the row before, so that the text read below belongs to this one.
        dismissAllNolkToasts();
        f.script();
        auto result = start(MeetingEntryPointsUi::ensureProceedForMeetingRecording(window(), f.userId));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_FALSE(**result);
        EXPECT_EQ(toastText(), f.toast);
        EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    }
}

TEST_F(MeetingPointsGateViewTest, TheHelperOpensTheBillingScreenChosenInTheDialog)
{
    struct Case {
        const char *name;
        FakePointsService::Account account;
        QStringView button;
        QStringList opened;
    };
    // The account level picks the dialog variant. For FREE the primary button leads to the plans;
    // for PRO it leads to the recording pack and the secondary button to the plans. Cancelling
    // opens nothing.
    const Case cases[] = {
        {"free account, plans",
         {.allowed = false, .accountLevel = u"FREE"_s},
         MeetingPointsInsufficientDialog::kPrimaryKey,
         {u"plans"_s}},
        {"paying account, credits",
         {.allowed = false, .accountLevel = u"PRO"_s},
         MeetingPointsInsufficientDialog::kPrimaryKey,
         {u"recordingPack"_s}},
        {"paying account, plans",
         {.allowed = false, .accountLevel = u"PRO"_s},
         MeetingPointsInsufficientDialog::kSecondaryKey,
         {u"plans"_s}},
        {"cancelled", {.allowed = false, .accountLevel = u"PRO"_s}, MeetingPointsInsufficientDialog::kCancelKey, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        points->setAccount(u"u-7"_s, c.account);
        auto result = start(MeetingEntryPointsUi::ensureProceedForMeetingRecording(window(), u"u-7"_s));
        // The dialog appears only after the precheck has been answered, so the wait is for the
        // very button that this case clicks.
        ASSERT_TRUE(waitUntil([&] { return part<NolkButton>(c.button) != nullptr; }));
        settle();
        clickOn(part<NolkButton>(c.button));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_FALSE(**result) << "the recording does not start from here";
        // The helper may return before the screen is up, so the screen gets a wait of its own. For
        // the cancelled case there is nothing to wait for, and the settle below gives an unwanted
        // screen time to show itself.
        if (!c.opened.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !openPurchaseScreens().isEmpty(); }));
        }
        settle();
        EXPECT_EQ(openPurchaseScreens(), c.opened);
        // Clears what this case opened, so that the next one finds its own button and its own
        // screens.
        dismissAllNolkDialogs();
        settle();
    }
}

} // namespace
} // namespace nolk::test
