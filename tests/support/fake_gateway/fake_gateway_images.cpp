/*
 * Serves generated pictures, both intact and deliberately broken, so that image loading can be
 * tried without stored files. install() registers the fixed /img/ routes and then calls
 * installWeatherPictures() for the two static-asset prefixes. The pictures are drawn with QPainter
 * and encoded by png(), or written out as SVG text, once at installation; the routes then answer
 * from those bytes. The slow and oversized routes are scripted as stream steps that stop at a
 * named gate.
 */
#include "tests/support/fake_gateway/fake_gateway_images.h"

#include <QtCore/QBuffer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

namespace nolk::test {

QImage FakeImageRoutes::photoImage()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QPainter painter(&image);
    // Colours only the top-left quarter blue, so a flipped or rotated copy differs from the
    // original.
    painter.fillRect(0, 0, 32, 24, QColor(40, 40, 200));
    return image;
}

QByteArray FakeImageRoutes::png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray FakeImageRoutes::svgBytes()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\" viewBox=\"0 0 100 50\">"
           "<rect width=\"100\" height=\"50\" fill=\"#3366cc\"/></svg>"_ba;
}

QByteArray FakeImageRoutes::weatherIconSvg()
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
           R"(<circle cx="24" cy="24" r="14" fill="#f5a623"/>)"
           R"(<ellipse cx="38" cy="40" rx="20" ry="12" fill="#5b7fa6"/></svg>)"_ba;
}

// An arrow pointing down (a south wind blows the indicator unturned).
QByteArray FakeImageRoutes::windIndicatorSvg()
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="116" height="116">)"
           R"(<path d="M58 96 L48 76 L56 76 L56 20 L60 20 L60 76 L68 76 Z" fill="#000"/></svg>)"_ba;
}

QByteArray FakeImageRoutes::weatherBackdropPng()
{
    QImage image(640, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    // Runs from the top-left to the bottom-right corner, so the colour changes along both axes.
    QLinearGradient gradient(0, 0, 640, 320);
    gradient.setColorAt(0, QColor(255, 220, 120));
    gradient.setColorAt(1, QColor(40, 90, 200));
    painter.fillRect(image.rect(), gradient);
    // Painting has to be finished before png() reads the image.
    painter.end();
    return png(image);
}

void FakeImageRoutes::installWeatherPictures(FakeGateway &gateway)
{
    const QByteArray icon = weatherIconSvg();
    const QByteArray indicator = windIndicatorSvg();
    const QByteArray backdrop = weatherBackdropPng();
    // The handlers run after this function has returned, so they capture the byte arrays by value.
    gateway.routePrefix("GET", u"/nolk-static/"_s,
                        [icon](const RecordedRequest &) { return FakeResponse::raw(icon, "image/svg+xml"); });
    // The order of the tests decides: a path with "indicator" that ends in ".png" gets the
    // backdrop, and whatever matches neither test gets the icon.
    gateway.routePrefix("GET", u"/nolk-design/"_s, [icon, indicator, backdrop](const RecordedRequest &request) {
        if (request.path.endsWith(u".png"_s))
            return FakeResponse::raw(backdrop, "image/png");
        if (request.path.contains(u"indicator"_s))
            return FakeResponse::raw(indicator, "image/svg+xml");
        return FakeResponse::raw(icon, "image/svg+xml");
    });
}

namespace {

// A valid PNG header whose size says 20000 x 20000; nothing is decoded past it.
QByteArray fakeHugePng()
{
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(Qt::green);
    QByteArray bytes = FakeImageRoutes::png(small);
    // IHDR: width and height at bytes 16..23, its CRC (over type and data) at 29..32.
    const quint32 edge = 20000;
    // PNG stores numbers with the high byte first: 20000 is 0x4e20, written as 00 00 4e 20. The
    // pixel data behind the header remains that of the 2 x 2 image.
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = char((edge >> (24 - 8 * i)) & 0xff);
        bytes[20 + i] = char((edge >> (24 - 8 * i)) & 0xff);
    }
    // The checksum must match the changed size, or a decoder would reject the header as damaged
    // before looking at the dimensions. This is the bitwise CRC-32 that PNG uses, inverted at
    // start and end, over the 17 bytes from 12 to 28.
    quint32 crc = 0xffffffffu;
    for (int at = 12; at < 29; ++at) {
        crc ^= quint8(bytes[at]);
        // The mask in the next step is all ones when the lowest bit is set and zero otherwise,
        // which applies the polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    return bytes;
}

} // namespace

void FakeImageRoutes::install(FakeGateway &gateway)
{
    const QByteArray photoBytes = png(photoImage());
    gateway.route("GET", photo, FakeResponse::raw(photoBytes, "image/png"));
    QImage second(32, 32, QImage::Format_RGB32);
    second.fill(QColor(20, 160, 60));
    gateway.route("GET", other, FakeResponse::raw(png(second), "image/png"));

    FakeResponse slowResponse;
    slowResponse.headers = {{"Content-Type", "image/png"}};
    slowResponse.streamed = true;
    // An odd size is no problem, as mid() takes all the rest: 151 bytes would split into 75 and
    // 76.
    const qsizetype half = photoBytes.size() / 2;
    slowResponse.steps = {StreamStep::write(photoBytes.left(half)), StreamStep::hold(slowGate),
                          StreamStep::write(photoBytes.mid(half)), StreamStep::end()};
    gateway.route("GET", slow, slowResponse);

    gateway.route("GET", truncated, FakeResponse::raw(photoBytes, "image/png").withDrop(FakeDrop::AfterPartialBody));

    FakeResponse big;
    big.headers = {{"Content-Type", "image/png"}};
    big.streamed = true;
    const QByteArray chunk(oversizedChunk, 'x');
    // The third chunk and the end follow only if the gate is opened, so a client that waits for
    // the whole body keeps waiting after 2 MiB.
    big.steps = {StreamStep::write(chunk), StreamStep::write(chunk), StreamStep::hold(u"oversized-never"_s),
                 StreamStep::write(chunk), StreamStep::end()};
    gateway.route("GET", oversized, big);

    gateway.route("GET", wrongType, FakeResponse::raw("<html><body>Signature expired</body></html>", "text/html"));
    // Lacks the PNG signature, so decoding fails at the first bytes despite the content type.
    gateway.route("GET", corrupt, FakeResponse::raw(QByteArray(4096, '\x5a'), "image/png"));
    // Decoded at 4 bytes per pixel, 20000 x 20000 would take 1.6 GB, while the response itself is
    // tiny.
    gateway.route("GET", hugePixels, FakeResponse::raw(fakeHugePng(), "image/png"));
    gateway.route("GET", missing, FakeResponse::raw("not found", "text/plain", 404));
    gateway.route("GET", svg, FakeResponse::raw(svgBytes(), "image/svg+xml"));
    installWeatherPictures(gateway);
}

} // namespace nolk::test
