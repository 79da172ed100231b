/*
 * Paints the newest camera image centred in a widget on a black ground. setFrame() and clear()
 * only swap the held image and ask for a repaint; the fitting is worked out at each paint, so it
 * follows the widget's size.
 */
#include "host/camera/camera_preview_view.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

using namespace Qt::StringLiterals;

namespace nolk {

CameraPreviewView::CameraPreviewView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"camera-preview-view"_s);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // Every pixel is painted: the background by the palette, the frame over it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreviewView::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

void CameraPreviewView::clear()
{
    m_frame = QImage();
    update();
}

void CameraPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (m_frame.isNull())
        return;
    // A 1920 by 1080 frame in an 800 by 600 widget is fitted to 800 by 450, with 75 pixels left
    // above and below.
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

} // namespace nolk
