#pragma once

#include "app/theme/design_style/nolk_theme_style.h"
#include "runtime/ui/desktop_appearance.h"

#include <QtCore/QCache>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QTimer;

namespace nolk {

enum class NolkMediaFit { cover, contain };

// The media settings of a style's package for one brightness.
struct NolkStyleMedia {
    QString packId;
    std::optional<QString> desktopBackground;
    qreal backgroundOpacity = 1.0;
    NolkMediaFit fit = NolkMediaFit::cover;

    bool hasDesktopBackground() const;
    bool isNetworkSource() const;
    std::optional<QString> assetPath() const;
    QString suggestedCacheName() const;

    friend bool operator==(const NolkStyleMedia &, const NolkStyleMedia &) = default;
};

NolkStyleMedia resolveNolkStyleMedia(Brightness brightness, NolkThemeStyle style);

struct NolkStyleMediaContext final {
    static NolkStyleMedia nolkMedia(const QWidget *widget);
    static QColor nolkScaffoldCanvasColor(const QWidget *widget);
    static QColor nolkCanvasBackgroundOverlayColor(const QWidget *widget);
};

// Where a picture of `picture` size lands in `box` for a fit.
QRectF nolkMediaFitRect(const QSizeF &picture, const QRectF &box, NolkMediaFit fit);

// The window canvas: the canvas colour, the style's background picture, then the page.
class NolkCanvasBackground final : public QWidget {
    Q_OBJECT
public:
    explicit NolkCanvasBackground(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    const NolkStyleMedia &media() const { return m_media; }
    // A raster picture, or an SVG one rendered for the current size and fit.
    bool hasPicture() const;
    bool isSvgPicture() const { return !m_svg.isEmpty(); }
    // Tests: the media to draw instead of the theme's.
    void setMediaForTesting(std::optional<NolkStyleMedia> media);
    // Lookups still running, a superseded one included: its download carries on to its end.
    int lookupsRunning() const { return m_lookupsRunning; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncMedia();
    void startLookup();
    QString svgRenderKey() const;
    void requestSvgRender();
    [[nodiscard]] static QCoro::Task<> lookup(QPointer<NolkCanvasBackground> self, NolkStyleMedia media,
                                              int generation);
    [[nodiscard]] static QCoro::Task<> renderSvg(QPointer<NolkCanvasBackground> self, QByteArray svg, QSizeF svgSize,
                                                 NolkMediaFit fit, QSize canvas, qreal dpr, QString key,
                                                 int generation);

    QPointer<QWidget> m_child;
    NolkStyleMedia m_media;
    std::optional<NolkStyleMedia> m_mediaOverride;
    QImage m_picture;
    int m_lookupGeneration = 0;
    int m_lookupsRunning = 0;
    // An SVG background is rendered off the UI thread once per window size
    // and fit; while a new size renders, the last render is stretched.
    QByteArray m_svg;
    QSizeF m_svgSize;
    QCache<QString, QImage> m_svgRenders;
    QImage m_svgLast;
    bool m_svgRendering = false;
};

// Two soft coloured light blobs drifting behind a screen's content. The
// blobs are rendered once into small cached pictures and scaled per frame;
// frames come at most every kNolkAmbientFrameMs, and under reduced motion
// the blobs stand still. A frame is drawn once into a picture of the whole
// background that every paint until the next frame copies from, the
// ambient's own and a descendant's that paints its part of the background
// again, so that all parts match and a repaint costs a copy.
class NolkAmbientBackground final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNolkAmbientFrameMs = 33;
    static constexpr int kPrimaryPeriodMs = 11000;
    static constexpr int kSecondaryPeriodMs = 14000;
    static constexpr qreal kReducedMotionProgress = 0.35;

    NolkAmbientBackground(bool enabled, QWidget *child, QWidget *parent = nullptr);
    ~NolkAmbientBackground() override;

    void setEnabledBlobs(bool enabled);
    bool drawsBlobs() const;
    bool isAnimating() const;
    bool reducedMotion() const;
    // Eased progress of blob 0 or 1 now.
    qreal blobProgress(int blob) const;
    // Where blob 0 or 1 is drawn now, in this widget's coordinates.
    QRectF blobRect(int blob) const;
    QWidget *child() const { return m_child; }

    // Draws one frame at the given time (the painting benchmark drives it).
    void paintFrame(QPainter &painter, std::chrono::milliseconds at);
    // The nearest ambient around `widget` that draws blobs, else null. A
    // widget that paints its own background opaquely asks before it paints:
    // the ambient around it paints it again with every new frame from then
    // on, blobs or none, since Qt does not repaint it with its ancestor.
    static NolkAmbientBackground *drawingBlobsBehind(QWidget *widget);
    // Paints the current frame into `area` of `descendant`.
    void paintFrameUnder(QPainter &painter, const QWidget *descendant, const QRect &area);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncMotion();
    qreal progressAt(int blob, std::chrono::milliseconds at) const;
    QRectF blobRectAt(int blob, qreal progress) const;
    const QImage &blobPicture(int blob);
    // The background of the current frame time, drawn when it is not yet.
    const QImage &frame();
    // Paints the new frame: this and the descendants that paint it themselves.
    void updateFrame();

    QPointer<QWidget> m_child;
    bool m_enabled;
    QTimer *m_frames;
    std::chrono::milliseconds m_frameAt;
    QImage m_frame;
    std::chrono::milliseconds m_frameDrawnAt {-1};
    QList<QPointer<QWidget>> m_paintsUnder;
    QImage m_blobPictures[2];
    QColor m_blobColors[2];
};

} // namespace nolk
