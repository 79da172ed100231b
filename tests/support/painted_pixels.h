#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

namespace nolk::test {

// What paint events covered of a widget and its children while counting, in
// the widget's coordinates: what a frame drew again rather than kept.
class PaintedPixels final : public QObject {
public:
    explicit PaintedPixels(QWidget *root)
        : m_root(root)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintedPixels() override { QCoreApplication::instance()->removeEventFilter(this); }

    void start()
    {
        m_painted = QRegion();
        m_counting = true;
    }
    // The region painted since start(), within the widget.
    QRegion stop()
    {
        m_counting = false;
        return m_painted & m_root->rect();
    }
    // The region painted so far, counting on.
    QRegion region() const { return m_painted & m_root->rect(); }
    static qint64 area(const QRegion &region)
    {
        qint64 pixels = 0;
        for (const QRect &rect : region)
            pixels += qint64(rect.width()) * rect.height();
        return pixels;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_counting && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_root || m_root->isAncestorOf(widget))
                m_painted += static_cast<QPaintEvent *>(event)->region().translated(widget->mapTo(m_root, QPoint()));
        }
        return false;
    }

private:
    QWidget *m_root;
    QRegion m_painted;
    bool m_counting = false;
};

} // namespace nolk::test
