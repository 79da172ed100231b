#pragma once

#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "tests/support/coro_wait.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QWindow>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk::test {

// A shown window large enough for dialogs and popovers, with presses that
// arrive through the window system as real ones do.
class OverlayViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        m_root->resize(1000, 800);
        m_root->show();
        ASSERT_TRUE(waitUntil([&] { return m_root->windowHandle() && m_root->windowHandle()->isExposed(); }));
    }
    // A dialog a case leaves open ends here, so that its waiting task ends too.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        EXPECT_TRUE(waitUntil([] { return runningTasks() == 0; })) << "a task still waits on an overlay";
        DesignViewTest::TearDown();
    }

public:
    QWidget *window() const { return m_root.get(); }
    void clickAt(QPoint windowPosition)
    {
        QTest::mouseClick(m_root->windowHandle(), Qt::LeftButton, {}, windowPosition);
    }
    void clickOn(QWidget *widget, QPoint at = {})
    {
        const QPoint local = at.isNull() ? widget->rect().center() : at;
        clickAt(widget->mapTo(m_root.get(), local));
    }

    // The dialog on top, and a part of it by its object name.
    static NolkDialogRoute *openRoute()
    {
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return open.isEmpty() ? nullptr : open.last();
    }
    template<typename W>
    static W *part(QStringView key)
    {
        NolkDialogRoute *route = openRoute();
        return route ? route->findChild<W *>(key.toString()) : nullptr;
    }
    // Starts a task and keeps its result once it ends.
    template<typename T>
    static std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
    {
        auto out = std::make_shared<std::optional<T>>();
        ++runningTasks();
        [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
            *o = co_await std::move(t);
            --runningTasks();
        }(std::move(task), out);
        return out;
    }

private:
    static int &runningTasks()
    {
        static int count = 0;
        return count;
    }
};

} // namespace nolk::test
