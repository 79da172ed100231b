// A stand-in for nolk_diagram_renderer that speaks its JSON lines without a
// web engine. What it does with a request depends on the source: "crash"
// aborts, "hang" never answers, "parse" answers a parse error, "empty"
// answers no picture; any other source gets a picture of 20 x 10 CSS pixels
// (2000 x 10 for "wide") at the request's scale, in its "background" colour.
// A line "%% size WxH" (a Mermaid comment) asks for W x H with a grid of
// boxes and lines on it, about as a drawn diagram compresses (benchmarks).
// "large" answers too large to draw; "%% scale S" draws at S whatever the
// request's scale, as the helper draws a drawing past its largest picture.

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void answer(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    answer({{u"ready"_s, true}});
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const qint64 id = request.value(u"id"_s).toInteger();
        const QString source = request.value(u"source"_s).toString();
        if (source.contains(u"crash"))
            std::abort();
        if (source.contains(u"hang")) {
            for (;;)
                ::pause();
        }
        if (source.contains(u"parse")) {
            answer({{u"id"_s, id},
                    {u"ok"_s, false},
                    {u"error"_s, u"Parse error on line 1:\nparse\n^\nExpecting 'EOF'"_s}});
            continue;
        }
        if (source.contains(u"large")) {
            answer({{u"id"_s, id}, {u"ok"_s, false}, {u"tooLarge"_s, true}, {u"error"_s, u"too large"_s}});
            continue;
        }
        if (source.contains(u"empty")) {
            answer({{u"id"_s, id}, {u"ok"_s, true}});
            continue;
        }
        const QRegularExpressionMatch drawnAt = QRegularExpression(u"%% scale ([\\d.]+)"_s).match(source);
        const double scale
            = drawnAt.hasMatch() ? drawnAt.captured(1).toDouble() : request.value(u"scale"_s).toDouble(1);
        const QJsonObject colors = request.value(u"colors"_s).toObject();
        const QRegularExpressionMatch size = QRegularExpression(u"%% size (\\d+)x(\\d+)"_s).match(source);
        const int width = size.hasMatch() ? size.captured(1).toInt() : source.contains(u"wide") ? 2000 : 20;
        const int height = size.hasMatch() ? size.captured(2).toInt() : 10;
        QImage image(int(width * scale), int(height * scale), QImage::Format_ARGB32);
        image.fill(QColor(colors.value(u"background"_s).toString()));
        if (size.hasMatch()) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            painter.setPen(QPen(QColor(colors.value(u"lineColor"_s).toString()), 1.5));
            painter.setBrush(QColor(colors.value(u"mainBkg"_s).toString()));
            for (int y = 20; y + 40 < height; y += 90) {
                for (int x = 20 + (y / 90 % 2) * 40; x + 120 < width; x += 180) {
                    painter.drawRoundedRect(QRectF(x, y, 120, 40), 6, 6);
                    painter.drawLine(QPointF(x + 60, y + 40), QPointF(x + 150, y + 90));
                }
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        answer({{u"id"_s, id},
                {u"ok"_s, true},
                {u"png"_s, QString::fromLatin1(png.toBase64())},
                {u"width"_s, width},
                {u"height"_s, height},
                {u"scale"_s, scale}});
    }
    return 0;
}
