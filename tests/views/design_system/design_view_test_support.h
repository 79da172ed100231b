#pragma once

#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"

#include <QtGui/QAccessible>
#include <QtGui/QEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace nolk::test {

// A window under the built-in classic light theme; controls are added to its column.
class DesignViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        m_theme = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic);
        m_root = std::make_unique<QWidget>();
        m_column = new QVBoxLayout(m_root.get());
        NolkThemeScope::install(m_root.get(), m_theme);
        m_root->resize(480, 360);
    }
    void TearDown() override
    {
        m_root.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        NolkTheme::clearCacheForTesting();
    }

    template<typename W>
    W *add(W *widget)
    {
        m_column->addWidget(widget);
        m_root->show();
        settle();
        return widget;
    }
    // Runs what adding a widget posted (its show, the layout requests of nested layouts).
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            m_root->layout()->activate();
        }
    }
    const NolkColors &colors() const { return m_theme->colors(); }

    static void hover(QWidget *w)
    {
        QEnterEvent enter(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &enter);
    }
    static void unhover(QWidget *w)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
    static void press(QWidget *w, QPoint at = {})
    {
        QTest::mousePress(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    static void release(QWidget *w, QPoint at = {})
    {
        QTest::mouseRelease(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    static void click(QWidget *w, QPoint at = {})
    {
        press(w, at);
        release(w, at);
    }
    // The widget painted over transparency, so opacity shows in the alpha channel.
    static QImage render(QWidget *w)
    {
        QImage image(w->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        w->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }
    static QAccessibleInterface *accessible(QWidget *w) { return QAccessible::queryAccessibleInterface(w); }

    std::shared_ptr<const NolkTheme> m_theme;
    std::unique_ptr<QWidget> m_root;
    QVBoxLayout *m_column = nullptr;
};

// For fields: the window's first focus goes to a widget ahead of them, not to
// the field under test.
class FieldViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        auto *first = new QWidget;
        first->setFocusPolicy(Qt::StrongFocus);
        m_column->addWidget(first);
    }
};

} // namespace nolk::test
