#pragma once

#include "app/services/media/media_image_loader.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QSvgRenderer;
class QVariantAnimation;

namespace nolk {

class NolkPressable;
class Timer;

struct ImagePreviewItem {
    std::optional<QString> url;
    std::optional<QString> localPath;
    std::optional<QString> mimeType;
    std::optional<QString> fileName;
    qint64 size = 0;

    bool isSvg() const;
};

struct ImagePreviewScales {
    qreal minimum = 1;
    qreal maximum = 1;
    qreal initial = 1;
};

// Scales of a page whose content is `content` in a `viewport`: contained
// fits the whole content, covered fills the viewport.
qreal imagePreviewContainedScale(const QSizeF &content, const QSizeF &viewport);
qreal imagePreviewCoveredScale(const QSizeF &content, const QSizeF &viewport);
// A raster picture: never enlarged at first (fit is at most 1, one picture
// pixel per logical pixel), zoomed out to 0.8 of it, in to 3x covered.
ImagePreviewScales imagePreviewRasterScales(const QSizeF &pixels, const QSizeF &viewport);
// An SVG drawn in its 800 x 800 box.
ImagePreviewScales imagePreviewSvgScales(const QSizeF &viewport);
// A page showing the window-size fallback or progress.
ImagePreviewScales imagePreviewPlaceholderScales(const QSizeF &viewport);

// One zoomable page of the preview.
class ImagePreviewPage final : public QWidget {
    Q_OBJECT
public:
    enum class Content { pending, picture, svg, failed };
    static constexpr qreal kSvgBoxEdge = 800;

    ImagePreviewPage(ImagePreviewItem item, int index, QWidget *parent = nullptr);
    ~ImagePreviewPage() override;

    const ImagePreviewItem &item() const { return m_item; }
    Content content() const { return m_content; }
    ImagePreviewScales scales() const;
    qreal scale() const { return m_scale; }
    QPointF panOffset() const { return m_pan; }
    // The content's box in page coordinates.
    QRectF contentRect() const;
    std::optional<QSize> pixelSize() const;
    bool hasProvider() const { return m_content != Content::pending; }
    QString heroTag() const;

    // Zoom about a point of the page; clamped to the page's scales.
    void zoomBy(qreal factor, std::optional<QPointF> anchor = std::nullopt);
    void setScale(qreal scale);
    void resetZoom();
    bool isZoomedIn() const;
    // Moves a zoomed picture; false when it cannot move that way.
    bool panBy(const QPointF &delta);

    void setPicture(QImage picture);
    void setSvg(std::unique_ptr<QSvgRenderer> svg);
    void setFailed();
    void setProgress(qint64 received, qint64 total);
    std::optional<std::pair<qint64, qint64>> progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSizeF contentSize() const;
    void clampPan();

    ImagePreviewItem m_item;
    int m_index;
    Content m_content = Content::pending;
    QImage m_picture;
    std::unique_ptr<QSvgRenderer> m_svg;
    qreal m_scale = 1;
    QPointF m_pan;
    bool m_userZoomed = false;
    std::optional<std::pair<qint64, qint64>> m_progress;
};

// The full-window picture viewer: dark whatever the app's brightness, pages
// that snap, per-page zoom and pan, a counter and a close button. Arrows
// page, + and - zoom, Escape closes; the wheel zooms, a horizontal wheel or
// Shift pages.
class ImagePreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSnapMs = 250;
    static constexpr qreal kKeyZoomFactor = 1.25;
    static constexpr std::chrono::milliseconds kFadeInDuration {250};
    static constexpr std::chrono::milliseconds kFadeOutDuration {200};
    static constexpr std::chrono::milliseconds kFadeFrameInterval {16};

    ImagePreview(QList<ImagePreviewItem> items, int initialIndex, QWidget *parent = nullptr);
    ~ImagePreview() override;

    // Opens over the window of `context`; completes when the preview closes.
    [[nodiscard]] static QCoro::Task<> show(QWidget *context, QString url, std::optional<QString> fileName = {},
                                            std::optional<QString> localPath = {},
                                            std::optional<QString> mimeType = {});
    [[nodiscard]] static QCoro::Task<> showList(QWidget *context, QList<ImagePreviewItem> items, int initialIndex = 0);
    // The preview open over a window, if any.
    static ImagePreview *openOver(const QWidget *window);

    int currentIndex() const { return m_currentIndex; }
    int pageCount() const { return int(m_pages.size()); }
    ImagePreviewPage *page(int index) const { return m_pages.value(index); }
    ImagePreviewPage *currentPage() const { return page(m_currentIndex); }
    // Empty with one picture.
    QString counterText() const;
    // Horizontal position of the strip, in pages (1.0 = second page in place).
    qreal stripPosition() const { return m_strip; }
    bool isSnapping() const;
    NolkPressable *closeButton() const { return m_close; }
    void goToPage(int index);
    // Waiters are released at once; the preview fades out, then goes.
    void closePreview();
    // Fades in on the runtime clock; at once under reduced motion.
    void fadeIn();
    qreal fadeOpacity() const { return m_fadeOpacity; }
    bool isFading() const;

Q_SIGNALS:
    void closed();
    void currentIndexChanged(int index);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutPages();
    void layoutTopBar();
    void setStrip(qreal position);
    void snapTo(int index);
    void settle(int index);
    void startFade(qreal to, std::chrono::milliseconds duration);
    void stepFade();
    void setFadeOpacity(qreal opacity);
    [[nodiscard]] static QCoro::Task<> resolveAll(QPointer<ImagePreview> self);
    [[nodiscard]] static QCoro::Task<> resolvePage(QPointer<ImagePreview> self, int index);
    QList<bool> m_resolving;

    QList<ImagePreviewPage *> m_pages;
    int m_currentIndex = 0;
    qreal m_strip = 0;
    QVariantAnimation *m_snap;
    QWidget *m_topBar;
    QWidget *m_counter;
    NolkPressable *m_close;
    QPointer<QWidget> m_window;
    std::optional<QPointF> m_dragFrom;
    qreal m_dragStrip = 0;
    bool m_dragPans = false;
    bool m_closing = false;
    QGraphicsOpacityEffect *m_fade;
    Timer *m_fadeTimer;
    qreal m_fadeOpacity = 1;
    qreal m_fadeFrom = 1;
    qreal m_fadeTo = 1;
    std::chrono::milliseconds m_fadeDuration {0};
    std::chrono::milliseconds m_fadeStartedAt {0};
};

} // namespace nolk
