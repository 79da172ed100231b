#pragma once

#include "app/services/media/media_image_loader.h"
#include "app/widgets/media/nolk_style_media.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSvgRenderer;

namespace nolk {

// A network picture whose identity is the image key of its URL, so a
// re-signed URL of one object is the same picture.
class NolkStableNetworkImage final {
public:
    explicit NolkStableNetworkImage(QString url, qreal scale = 1.0);

    const QString &url() const { return m_url; }
    qreal scale() const { return m_scale; }
    const QString &stableKey() const { return m_stableKey; }
    // The cache identity: the same URL at scale 1.
    NolkStableNetworkImage obtainKey() const { return NolkStableNetworkImage(m_url, 1.0); }
    QString toString() const;
    // Through the engine's shared store of decoded pictures.
    [[nodiscard]] QCoro::Task<MediaImageResult> load(MediaProgress progress = {}) const;

    friend bool operator==(const NolkStableNetworkImage &a, const NolkStableNetworkImage &b)
    {
        return a.m_stableKey == b.m_stableKey;
    }

private:
    QString m_url;
    qreal m_scale;
    QString m_stableKey;
};

size_t qHash(const NolkStableNetworkImage &image, size_t seed = 0);

// The picture of a chat or attachment: local file, else the network (with
// one fallback URL), SVG through an SVG renderer, always centred. A missing
// or broken picture shows the album icon on the subtle background and is
// reported once through `failed`.
class NolkMediaImage final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        std::optional<QString> url;
        std::optional<QString> fallbackUrl;
        std::optional<QString> localPath;
        std::optional<QString> mimeType;
        std::optional<QString> fileName;
        NolkMediaFit fit = NolkMediaFit::cover;
    };
    enum class Phase { loading, picture, svg, failed };

    explicit NolkMediaImage(Params params, QWidget *parent = nullptr);
    ~NolkMediaImage() override;

    Phase phase() const { return m_phase; }
    bool usingFallback() const { return m_usingFallback; }
    QString errorText() const { return m_error; }
    const QImage &picture() const { return m_picture; }
    QSize sizeHint() const override { return {160, 120}; }

Q_SIGNALS:
    void failed(const QString &error);
    void loaded();
    // Bytes of the network picture so far, and its size (0 or less while unknown).
    void progressed(qint64 received, qint64 total);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void start();
    void showPicture(QImage picture);
    void fail(const QString &error);
    [[nodiscard]] static QCoro::Task<> loadLocal(QPointer<NolkMediaImage> self, QString path, int generation);
    [[nodiscard]] static QCoro::Task<> loadNetwork(QPointer<NolkMediaImage> self, QString url, int generation);
    [[nodiscard]] static QCoro::Task<> loadSvg(QPointer<NolkMediaImage> self, QString path, QString url,
                                               int generation);

    Params m_params;
    Phase m_phase = Phase::loading;
    QImage m_picture;
    std::unique_ptr<QSvgRenderer> m_svg;
    bool m_usingFallback = false;
    QString m_error;
    int m_generation = 0;
};

} // namespace nolk
