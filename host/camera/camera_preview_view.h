#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace nolk {

// The live camera image: the whole frame with its aspect ratio kept, black bars around it.
class CameraPreviewView final : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreviewView(QWidget *parent = nullptr);

    const QImage &frame() const { return m_frame; }
    void setFrame(const QImage &frame);
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_frame;
};

} // namespace nolk
