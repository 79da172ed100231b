#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

namespace nolk {

// A connector's brand icon as downloaded: an SVG document or a raster picture;
// neither when the download or the decoding failed.
struct ConnectorBrandPicture {
    QByteArray svg;
    QImage image;
    bool isEmpty() const { return svg.isEmpty() && image.isNull(); }
};

// The brand icons of the engine by URL, each downloaded once. Only https (or
// the loopback's http) is fetched, and a body over the cap is refused.
class ConnectorBrandIconStore final {
public:
    static constexpr qint64 kMaxIconBytes = 512 * 1024;
    static constexpr qint64 kMaxIconPixels = 2048 * 2048;

    static ConnectorBrandIconStore &instance();
    // The trimmed URL's picture; empty when it cannot be had.
    [[nodiscard]] QCoro::Task<ConnectorBrandPicture> load(QString url);
    // Drops what was kept (tests).
    void clear();

private:
    ConnectorBrandIconStore() = default;
    struct State;
    State *m_state = nullptr;
    State &state();
};

// The brand icon of a catalogue entry, size by size: an SVG when the URL ends
// in ".svg" (any letter case), otherwise a picture scaled to cover and clipped
// to the control radius. Without a URL, while loading and when the picture
// fails, the outlined extension icon at 0.72 of the size in the tertiary text colour.
class ConnectorBrandIcon final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kFallbackScale = 0.72;
    static inline const QString kFallbackAsset = QStringLiteral("assets/icons/nolk/extension.svg");

    ConnectorBrandIcon(const QString &url, qreal size, QWidget *parent = nullptr);
    ~ConnectorBrandIcon() override;

    void setUrl(const QString &url);
    const QString &url() const { return m_url; }
    qreal iconSize() const { return m_size; }
    void setIconSize(qreal size);
    bool showsFallback() const { return m_picture.isEmpty(); }
    bool isLoading() const { return m_loading; }
    bool isSvg() const { return !m_picture.svg.isEmpty(); }

    // The URL names an SVG picture: its path ends in ".svg", any letter case.
    static bool isSvgUrl(const QString &url);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startLoad();
    [[nodiscard]] static QCoro::Task<> loadPicture(QPointer<ConnectorBrandIcon> self, QString url, int generation);

    QString m_url;
    qreal m_size;
    ConnectorBrandPicture m_picture;
    bool m_loading = false;
    int m_generation = 0;
};

// The brand icon framed in a card-rounded box of the surface colour with a
// default border; the icon inside keeps one size (the compact control height
// less the tight inline space) whatever the box's size.
class ConnectorBrandMark final : public QWidget {
    Q_OBJECT
public:
    ConnectorBrandMark(const QString &iconUrl, qreal size, QWidget *parent = nullptr);

    void setIconUrl(const QString &iconUrl);
    ConnectorBrandIcon *icon() const { return m_icon; }
    qreal markSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeIcon();

    qreal m_size;
    ConnectorBrandIcon *m_icon;
};

} // namespace nolk
