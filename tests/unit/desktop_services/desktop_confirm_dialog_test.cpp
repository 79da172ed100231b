#include "app/services/core/desktop_confirm_dialog.h"
#include "app/services/core/desktop_views.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/desktop/desktop_qt_views.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtCore/QStringList>
#include <QtWidgets/QApplication>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The confirmation services ask through the installed views: the design
// system's dialog over the asking window.
class DesktopConfirmDialogTest : public OverlayViewTest {
protected:
    void SetUp() override
    {
        OverlayViewTest::SetUp();
        installDesktopQtViews();
    }
    void TearDown() override
    {
        OverlayViewTest::TearDown();
        DesktopViews::install(m_before);
    }

public:
    std::shared_ptr<std::optional<std::optional<bool>>> ask(QObject *over, bool barrierDismissible = true)
    {
        auto result = start(DesktopViews::current().confirmDialog->confirm(over,
                                                                           DesktopConfirmRequest {
                                                                               .title = u"清除日志"_s,
                                                                               .message = u"清除后无法恢复。"_s,
                                                                               .cancelLabel = u"再想想"_s,
                                                                               .confirmLabel = u"清除"_s,
                                                                               .confirmIsDanger = true,
                                                                               .width = 420,
                                                                               .barrierDismissible = barrierDismissible,
                                                                           }));
        settle();
        return result;
    }
    static NolkDesktopDialogPanel *openPanel()
    {
        NolkDialogRoute *route = openRoute();
        return route ? qobject_cast<NolkDesktopDialogPanel *>(route->content()) : nullptr;
    }

private:
    const DesktopViews m_before = DesktopViews::current();
};

TEST_F(DesktopConfirmDialogTest, ShowsTheRequestsTextsInItsWidthWithTheConfirmButtonAsDanger)
{
    auto result = ask(window());
    NolkDesktopDialogPanel *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window(), window());
    EXPECT_LE(openRoute()->contentGeometry().width(), 420);
    EXPECT_EQ(accessible(panel->primaryButton())->text(QAccessible::Name), u"清除"_s);
    EXPECT_EQ(accessible(panel->secondaryButton())->text(QAccessible::Name), u"再想想"_s);
    EXPECT_EQ(panel->primaryButton()->variant(), NolkButtonVariant::danger);
    const QStringList texts = [&] {
        QStringList all;
        for (const NolkText *text : panel->findChildren<NolkText *>())
            all << text->text();
        return all;
    }();
    EXPECT_TRUE(texts.contains(u"清除日志"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"清除后无法恢复。"_s)) << texts.join(u'|').toStdString();
    EXPECT_FALSE(result->has_value()) << "the question waits for an answer";
}

TEST_F(DesktopConfirmDialogTest, AnswersTrueForConfirmFalseForCancelAndNothingWhenDismissed)
{
    struct Case {
        const char *how;
        std::function<void(DesktopConfirmDialogTest &, NolkDesktopDialogPanel *)> answer;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"confirm", [](DesktopConfirmDialogTest &t, NolkDesktopDialogPanel *p) { t.clickOn(p->primaryButton()); },
         true},
        {"cancel", [](DesktopConfirmDialogTest &t, NolkDesktopDialogPanel *p) { t.clickOn(p->secondaryButton()); },
         false},
        {"close button", [](DesktopConfirmDialogTest &t, NolkDesktopDialogPanel *p) { t.clickOn(p->closeButton()); },
         false},
        {"barrier", [](DesktopConfirmDialogTest &t, NolkDesktopDialogPanel *) { t.clickAt(QPoint(5, 5)); },
         std::nullopt},
        {"escape",
         [](DesktopConfirmDialogTest &, NolkDesktopDialogPanel *) { QTest::keyClick(openRoute(), Qt::Key_Escape); },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        auto result = ask(window());
        NolkDesktopDialogPanel *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        c.answer(*this, panel);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_EQ(**result, c.expected);
        EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    }
}

TEST_F(DesktopConfirmDialogTest, TheKeyboardReachesBothAnswersAndANonDismissibleOneIgnoresEscape)
{
    struct Case {
        const char *how;
        int tabs;
        Qt::Key press;
        std::optional<bool> expected;
    };
    // The keyboard starts on cancel, as confirming destroys; Tab goes round
    // the dialog's controls only: close, cancel, confirm.
    const Case cases[] = {
        {"cancel by Space", 0, Qt::Key_Space, false},
        {"confirm by Return", 1, Qt::Key_Return, true},
        {"round to confirm", 4, Qt::Key_Enter, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        auto result = ask(window(), false);
        NolkDesktopDialogPanel *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        QTest::keyClick(openRoute(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(result->has_value()) << "Escape does not end a dialog that the barrier does not";
        EXPECT_EQ(QApplication::focusWidget(), panel->secondaryButton());
        for (int i = 0; i < c.tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(panel->isAncestorOf(focused)) << "the keyboard stays in the dialog";
        QTest::keyClick(focused, c.press);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_EQ(**result, c.expected);
    }
}

TEST_F(DesktopConfirmDialogTest, ShowsOverTheActiveWindowWhenAskedOverNoneAndIsDismissedWithoutOne)
{
    auto overActive = ask(nullptr);
    NolkDesktopDialogPanel *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window(), window());
    clickOn(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return overActive->has_value(); }));
    EXPECT_EQ(**overActive, true);

    window()->hide();
    auto nowhere = ask(nullptr);
    ASSERT_TRUE(waitUntil([&] { return nowhere->has_value(); }));
    EXPECT_EQ(**nowhere, std::nullopt);
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

} // namespace
} // namespace nolk::test
