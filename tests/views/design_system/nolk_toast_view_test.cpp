/*
 * Puts toasts and snack bars into real windows and checks which are on screen, where they sit, how
 * they look and when their callbacks run. A test calls a show function with a context widget,
 * moves the fake clock by hand, then reads the list of toasts or the window's current bar. The
 * toast list spans all windows, so the fixture empties it after each test. A timed toast replaces
 * the timed one before it, while a persistent one stays until it is dismissed or its window goes.
 */
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_snack_bar.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/ui/overlay_layer.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

class ToastViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        // The position checks rest on this size: with 16 kept free at either side, a toast may be
        // at most 640 - 32 = 608 wide.
        m_root->resize(640, 400);
        m_root->show();
        settle();
    }
    void TearDown() override
    {
        // Runs after the test body has returned, so a toast whose callback captures the body's
        // locals by reference must be gone before then; this sweep would call it too late.
        dismissAllNolkToasts();
        DesignViewTest::TearDown();
    }
    // Keeps the order of nolkToastsOnScreen(), oldest first and across windows, so tests can
    // compare whole lists.
    static QStringList messagesOnScreen()
    {
        QStringList list;
        for (NolkToast *toast : nolkToastsOnScreen())
            list.append(toast->messageText()->text());
        return list;
    }

    // As a member it is built before SetUp() and destroyed after TearDown(), so toasts start and
    // end under the fake clock.
    ScopedFakeClock m_clock;
};

TEST_F(ToastViewTest, TimedToastReplacesTheTimedOnesAndGoesAfterItsDuration)
{
    std::vector<QString> log;
    showNolkToast(m_root.get(), u"已保存"_s, {.onDismissed = [&] {
                      // Reads the list inside the callback to catch what was on screen at that
                      // very moment. An empty list joins to nothing, which leaves the text ending
                      // in ": .".
                      log.push_back(u"first gone, on screen: "_s + messagesOnScreen().join(u',') + u"."_s);
                  }});
    EXPECT_EQ(messagesOnScreen(), QStringList {u"已保存"_s});
    showNolkToast(m_root.get(), u"已复制"_s, {.onDismissed = [&] { log.push_back(u"second gone"_s); }});
    // The first went before the second was inserted.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], u"first gone, on screen: ."_s);
    EXPECT_EQ(messagesOnScreen(), QStringList {u"已复制"_s});

    // No duration was given, so the default applies: still there at 1999 ms, gone at 2000. The
    // clock had not moved before, so the second toast's time starts at zero.
    m_clock->advance(1999ms);
    EXPECT_EQ(messagesOnScreen(), QStringList {u"已复制"_s});
    m_clock->advance(1ms);
    EXPECT_TRUE(messagesOnScreen().isEmpty());
    EXPECT_EQ(log.back(), u"second gone"_s);
}

TEST_F(ToastViewTest, PersistentAndTimedToastsStackNewestOnTop)
{
    int persistentGone = 0;
    // A duration of zero makes the toast persistent; the returned function is then the way to take
    // down this one toast and leave the others.
    const auto dismissPersistent
        = showNolkToast(m_root.get(), u"离线"_s, {.duration = 0ms, .onDismissed = [&] { ++persistentGone; }});
    showNolkToast(m_root.get(), u"重试中"_s, {.tone = NolkTone::warning});
    const QList<NolkToast *> toasts = nolkToastsOnScreen();
    ASSERT_EQ(toasts.size(), 2);
    const QList<QWidget *> stack = OverlayLayer::of(m_root.get())->entries();
    // A later place in the overlay's entries means nearer to the viewer.
    EXPECT_LT(stack.indexOf(toasts[0]), stack.indexOf(toasts[1])) << "the timed one on top";
    EXPECT_EQ(toasts[0]->geometry().top(), toasts[1]->geometry().top()) << "both at the same place";

    // A second persistent one replaces nothing either.
    showNolkToast(m_root.get(), u"仍然离线"_s, {.duration = -1ms});
    EXPECT_EQ(messagesOnScreen().size(), 3);
    m_clock->advance(2000ms);
    EXPECT_EQ(messagesOnScreen(), (QStringList {u"离线"_s, u"仍然离线"_s}));

    dismissPersistent();
    // The repeat must neither run the callback again nor take away the other persistent toast.
    dismissPersistent();
    EXPECT_EQ(persistentGone, 1) << "the dismiss function works once";
    EXPECT_EQ(messagesOnScreen(), QStringList {u"仍然离线"_s});
    dismissAllNolkToasts();
    EXPECT_TRUE(messagesOnScreen().isEmpty());
}

TEST_F(ToastViewTest, ToastsGoIntoTheWindowOfTheirContext)
{
    QWidget other;
    other.resize(300, 200);
    other.show();
    // The context need not be a window: the toast goes to the window that holds inner, which is
    // other.
    auto *inner = new QWidget(&other);
    showNolkToast(m_root.get(), u"主窗口"_s, {.duration = 0ms});
    showNolkToast(inner, u"另一个窗口"_s);
    const QList<NolkToast *> toasts = nolkToastsOnScreen();
    ASSERT_EQ(toasts.size(), 2);
    for (NolkToast *toast : toasts) {
        // Tells the toasts apart by message, so this check does not lean on their order in the
        // list.
        QWidget *expected = toast->messageText()->text() == u"主窗口"_s ? m_root.get() : &other;
        EXPECT_EQ(toast->window(), expected);
        EXPECT_TRUE(OverlayLayer::of(expected)->contains(toast));
    }

    // One list for the engine: a timed toast in either window replaces the timed ones.
    showNolkToast(m_root.get(), u"第二个"_s);
    EXPECT_EQ(messagesOnScreen(), (QStringList {u"主窗口"_s, u"第二个"_s}));
}

TEST_F(ToastViewTest, WithoutAnyOverlayNothingShows)
{
    bool gone = false;
    // With a null context and no overlay host there is nowhere to show. The caller still gets a
    // function it can call, and onDismissed stays silent because nothing was ever shown.
    const auto dismiss = showNolkToast(nullptr, u"无处显示"_s, {.onDismissed = [&] { gone = true; }});
    EXPECT_TRUE(messagesOnScreen().isEmpty());
    dismiss();
    EXPECT_FALSE(gone);
}

TEST_F(ToastViewTest, ActionShowsOnlyWithLabelAndCallbackAndDismissesFirst)
{
    // Both are persistent so that they stand side by side for the loop: one has a label without a
    // callback, the other a callback without a label. Timed ones would replace each other.
    showNolkToast(m_root.get(), u"a"_s, {.duration = 0ms, .actionLabel = u"重试"_s});
    showNolkToast(m_root.get(), u"b"_s, {.duration = 0ms, .onAction = [] {}});
    for (NolkToast *toast : nolkToastsOnScreen())
        EXPECT_EQ(toast->action(), nullptr);
    dismissAllNolkToasts();

    std::vector<QString> log;
    showNolkToast(
        m_root.get(), u"上传失败"_s,
        {.tone = NolkTone::danger,
         .actionLabel = u"重试"_s,
         .onAction = [&] { log.push_back(u"action, on screen "_s + QString::number(messagesOnScreen().size())); },
         .onDismissed = [&] { log.push_back(u"dismissed"_s); }});
    NolkToast *toast = nolkToastsOnScreen().value(0);
    ASSERT_TRUE(toast && toast->action());
    QAccessibleInterface *action = accessible(toast->action());
    EXPECT_EQ(action->role(), QAccessible::Button);
    EXPECT_EQ(action->text(QAccessible::Name), u"重试"_s);
    EXPECT_EQ(toast->action()->cursor().shape(), Qt::PointingHandCursor);
    click(toast->action());
    EXPECT_EQ(log, (std::vector<QString> {u"dismissed"_s, u"action, on screen 0"_s}));
}

TEST_F(ToastViewTest, LooksAndSemantics)
{
    // Persistent, so that the timed toast that follows leaves it standing and both looks can be
    // compared.
    showNolkToast(m_root.get(), u"已复制"_s, {.duration = 0ms, .iconAsset = u"assets/icons/nolk/copy.svg"_s});
    showNolkToast(m_root.get(), u"已保存"_s, {.tone = NolkTone::success});
    const QList<NolkToast *> toasts = nolkToastsOnScreen();
    ASSERT_EQ(toasts.size(), 2);
    NolkToast *plain = toasts[0];
    EXPECT_EQ(plain->fillColor(), colors().textPrimary) << "no tone: the inverted look";
    EXPECT_EQ(plain->foregroundColor(), colors().textInverse);
    EXPECT_FALSE(plain->borderColor().has_value());
    EXPECT_EQ(plain->actionColor(), colors().actionAccent);
    ASSERT_TRUE(plain->icon());
    EXPECT_EQ(plain->icon()->edge(), 20);
    EXPECT_EQ(plain->height(), 44);
    const NolkToneColors success = NolkToneColors::resolve(colors(), NolkTone::success);
    EXPECT_EQ(toasts[1]->fillColor(), success.background);
    EXPECT_EQ(toasts[1]->borderColor(), success.border);
    EXPECT_EQ(toasts[1]->messageText()->resolvedStyle().color, success.foreground);
    EXPECT_EQ(toasts[1]->messageText()->resolvedStyle().fontWeight, 600);

    // Top centre, space.pageGutter below the top.
    const QRect g = toasts[1]->geometry();
    EXPECT_EQ(g.top(), 20);
    // QRect::right() is the last pixel inside, hence the extra 1. An odd remainder cannot be
    // halved: a toast 101 wide in 640 has 269 on the left and 270 on the right, so a difference of
    // 1 is allowed.
    EXPECT_LE(std::abs(g.left() - (m_root->width() - g.right() - 1)), 1);
    QAccessibleInterface *a = accessible(toasts[1]);
    EXPECT_EQ(a->role(), QAccessible::AlertMessage);
    EXPECT_EQ(a->text(QAccessible::Name), u"已保存"_s);
    EXPECT_TRUE(toasts[1]->semantics().liveRegion);
}

TEST_F(ToastViewTest, LongMessageIsCutToTheWindow)
{
    // Seven characters thirty times make 210, far too wide for the window's 608.
    const QString longText = QString(u"很长的提示文字"_s).repeated(30);
    showNolkToast(m_root.get(), longText);
    NolkToast *toast = nolkToastsOnScreen().value(0);
    ASSERT_TRUE(toast);
    settle();
    EXPECT_LE(toast->width(), m_root->width() - 2 * 16);
    EXPECT_GE(toast->geometry().left(), 16);
    // sizeHint() still tells the width of the whole message, so a narrower label means that the
    // text was cut and not that it was short.
    EXPECT_LT(toast->messageText()->width(), toast->messageText()->sizeHint().width()) << "elided, one line";
    EXPECT_EQ(toast->height(), 44);
    m_root->resize(400, 300);
    settle();
    EXPECT_LE(toast->width(), 400 - 2 * 16) << "follows the window";
}

TEST_F(ToastViewTest, HostTakesTheToastsAndRebuildsWhenTheLastGoes)
{
    auto *host = new NolkToastOverlayHost(m_root.get());
    host->show();
    settle();
    EXPECT_EQ(host->geometry(), m_root->rect());
    EXPECT_EQ(NolkToastOverlayHost::currentOverlay(), host->overlay());
    // A starting value, since showing the host may already have counted; the checks below use
    // differences.
    const int resets = host->overlayResets();

    showNolkToast(m_root.get(), u"一"_s);
    EXPECT_TRUE(host->overlay()->contains(nolkToastsOnScreen().value(0)));
    // The sweep inside a new timed toast bumps nothing.
    showNolkToast(m_root.get(), u"二"_s);
    EXPECT_EQ(host->overlayResets(), resets);
    // Both toasts were timed and the first was replaced, so one expiry empties the list and adds
    // one reset.
    m_clock->advance(2s);
    EXPECT_EQ(host->overlayResets(), resets + 1) << "the last toast went";

    showNolkToast(m_root.get(), u"三"_s, {.duration = 0ms});
    showNolkToast(m_root.get(), u"四"_s, {.duration = 0ms});
    // Two toasts leave in one sweep, yet the count rises from resets + 1 to resets + 2 only.
    dismissAllNolkToasts();
    EXPECT_EQ(host->overlayResets(), resets + 2) << "one bump for the whole sweep";
    EXPECT_TRUE(messagesOnScreen().isEmpty());

    delete host;
    EXPECT_EQ(NolkToastOverlayHost::currentOverlay(), nullptr);
}

TEST_F(ToastViewTest, ToastOfAClosedWindowHasGone)
{
    auto other = std::make_unique<QWidget>();
    other->show();
    int gone = 0;
    // Persistent, so no timer can end it and the callback can only come from the window's
    // destruction.
    showNolkToast(other.get(), u"再见"_s, {.duration = 0ms, .onDismissed = [&] { ++gone; }});
    other.reset();
    EXPECT_EQ(gone, 1);
    EXPECT_TRUE(messagesOnScreen().isEmpty());
}

TEST_F(ToastViewTest, SnackBarReplacesHidesAndTimesOut)
{
    const auto hideFirst = showNolkSnackBar(m_root.get(), u"邮件已发送"_s);
    NolkSnackBar *first = currentNolkSnackBar(m_root.get());
    ASSERT_TRUE(first);
    const NolkSnackBarTheme &theme = m_theme->components().snackBar;
    EXPECT_EQ(first->fillColor(), theme.background);
    EXPECT_EQ(first->messageText()->resolvedStyle().color, theme.contentStyle.color);
    // QRect::bottom() is the last row inside, so a gap of 16 in a window 400 high gives 400 - 16 -
    // 1 = 383.
    EXPECT_EQ(first->geometry().bottom(), m_root->height() - 16 - 1) << "floating at the bottom";
    EXPECT_EQ(accessible(first)->role(), QAccessible::AlertMessage);

    bool pressed = false;
    showNolkSnackBar(m_root.get(), u"登录失败"_s, {.actionLabel = u"重试"_s, .onAction = [&] { pressed = true; }});
    NolkSnackBar *second = currentNolkSnackBar(m_root.get());
    ASSERT_TRUE(second && second != first);
    // From here on first serves only as an address to compare or look up; the bar behind it has
    // been replaced and must not be read.
    EXPECT_FALSE(OverlayLayer::of(m_root.get())->contains(first));
    hideFirst();
    EXPECT_EQ(currentNolkSnackBar(m_root.get()), second) << "an old hide function leaves the new bar alone";
    ASSERT_TRUE(second->action());
    EXPECT_EQ(second->actionColor(), theme.actionText);
    click(second->action());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(currentNolkSnackBar(m_root.get()), nullptr);

    showNolkSnackBar(m_root.get(), u"稍后"_s);
    // The default time of a snack bar is 4000 ms, twice that of a toast; the two steps test either
    // side of the limit.
    m_clock->advance(3999ms);
    EXPECT_TRUE(currentNolkSnackBar(m_root.get()));
    m_clock->advance(1ms);
    EXPECT_EQ(currentNolkSnackBar(m_root.get()), nullptr);
    showNolkSnackBar(m_root.get(), u"再一次"_s, {.duration = 0ms});
    // The clock has not moved since this bar was shown, so it is the hide call that ends it.
    hideCurrentNolkSnackBar(m_root.get());
    EXPECT_EQ(currentNolkSnackBar(m_root.get()), nullptr);
}

} // namespace
} // namespace nolk::test
