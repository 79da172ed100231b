// A stand-in for nolk_diagram_renderer that speaks its JSON lines without a
// web engine. What it does with a request depends on the source: "crash"
// aborts, "hang" never answers, "parse" answers a parse error, "empty"
// answers no picture; any other source gets a picture of 20 x 10 CSS pixels
// (2000 x 10 for "wide") at the request's scale, in its "background" colour.

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QColor>
#include <QtGui/QImage>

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
        if (source.contains(u"empty")) {
            answer({{u"id"_s, id}, {u"ok"_s, true}});
            continue;
        }
        const double scale = request.value(u"scale"_s).toDouble(1);
        const int width = source.contains(u"wide") ? 2000 : 20;
        QImage image(int(width * scale), int(10 * scale), QImage::Format_ARGB32);
        image.fill(QColor(request.value(u"colors"_s).toObject().value(u"background"_s).toString()));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        answer({{u"id"_s, id},
                {u"ok"_s, true},
                {u"png"_s, QString::fromLatin1(png.toBase64())},
                {u"width"_s, width},
                {u"height"_s, 10}});
    }
    return 0;
}
