#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

namespace nolk::test {

// Picture routes of the fake gateway. Every route ignores its query, as an
// object store does with a re-signed URL.
struct FakeImageRoutes {
    static inline const QString photo = QStringLiteral("/img/photo.png"); // 64 x 48 PNG
    static inline const QString other = QStringLiteral("/img/other.png"); // 32 x 32 PNG, another colour
    static inline const QString slow = QStringLiteral("/img/slow.png"); // half, waits at gate "slow-image", rest
    static inline const QString truncated = QStringLiteral("/img/truncated.png"); // cut off mid-body
    static inline const QString oversized = QStringLiteral("/img/oversized.png"); // 2 MiB streamed, then held forever
    static inline const QString wrongType = QStringLiteral("/img/wrong-type"); // an HTML page
    static inline const QString corrupt = QStringLiteral("/img/corrupt.png"); // image/png of noise
    static inline const QString hugePixels = QStringLiteral("/img/huge.png"); // a PNG of 20000 x 20000
    static inline const QString missing = QStringLiteral("/img/missing.png"); // 404
    static inline const QString svg = QStringLiteral("/img/diagram.svg");
    static inline const QString slowGate = QStringLiteral("slow-image");
    static constexpr qint64 oversizedChunk = 1024 * 1024;

    // The static-asset host's weather pictures: one sun-and-cloud icon for
    // every SVG, an arrow for the wind indicator, a gradient for backdrops.
    static QByteArray weatherIconSvg();
    static QByteArray windIndicatorSvg();
    static QByteArray weatherBackdropPng();
    static void installWeatherPictures(FakeGateway &gateway);

    static QImage photoImage();
    static QByteArray png(const QImage &image);
    static QByteArray svgBytes();
    // Every route above, the weather pictures among them.
    static void install(FakeGateway &gateway);
};

} // namespace nolk::test
