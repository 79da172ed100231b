#pragma once

#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace nolk::test {

inline QString meetingDetailAccessibleName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// A themed, shown window for the detail page's views, on the signed-out
// engine of AppStateTest; dialogs, toasts and `page` go before the window.
class MeetingDetailWindowTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        new QVBoxLayout(window.get());
        window->resize(1000, 800);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        delete page.data();
        settle();
        window.reset();
        NolkTheme::clearCacheForTesting();
        AppStateTest::TearDown();
    }

    void pump()
    {
        for (int i = 0; i < 4; ++i) {
            if (container)
                container->flush();
            QCoreApplication::processEvents();
        }
    }
    // A press lands on what is under the pointer in the window: a control made
    // in the last turn has no height until its layout runs, so the press waits
    // until the control is laid out and on top, as it is when a user sees it.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        const QPointer<QWidget> target(widget);
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return target && underPointer(target);
        })) << "nothing to press at the centre of "
            << widget->metaObject()->className();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        pump();
    }
    // A press at the centre of `widget` reaches it (or a child of it).
    static bool underPointer(QWidget *widget)
    {
        if (!widget->isVisible() || widget->rect().isEmpty())
            return false;
        QWidget *top = widget->window();
        if (top == widget)
            return true;
        QWidget *hit = top->childAt(widget->mapTo(top, widget->rect().center()));
        return hit == widget || widget->isAncestorOf(hit);
    }
    bool toastSays(const QString &text) const
    {
        for (NolkToast *toast : nolkToastsOnScreen())
            if (meetingDetailAccessibleName(toast).contains(text))
                return true;
        return false;
    }

    std::unique_ptr<QWidget> window;
    QPointer<MeetingDetailPage> page;
};

} // namespace nolk::test
