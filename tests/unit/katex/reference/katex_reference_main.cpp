// nolk_katex_reference: the reference the formula painter is compared with.
// KaTeX's HTML for each formula, with Debian's KaTeX style sheet and its
// fonts, is shown in an offscreen Qt WebEngine page, black on white at a text
// size; the page is written as one PNG, and each formula's place in it (its
// left end, its first baseline, and the box its struts make) as JSON.
//   nolk_katex_reference <request.json> <page.png> <boxes.json>
// request.json: {"textPx": 16, "formulas": ["<span class=\"katex\">...", ...]}
// boxes.json: [{"left", "right", "top", "bottom", "baseline"}, ...] in pixels.
// A test-side program: never linked into the program or its libraries.

#include "nolk_diagram_renderer/offscreen_web_engine.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtQuick/QQuickWindow>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLeft = 20; // each formula's left end in the page
constexpr int kGap = 40; // between formulas, so that no ink of one reaches the next

// The union of the formula's struts gives its ascent and depth, as the
// painter's layout has them; an empty inline block before it sits on its
// first line's baseline.
constexpr auto kMeasure = R"js(
(function () {
    if (document.fonts.status !== "loaded")
        return "";
    const failed = [...document.fonts].filter(f => f.status === "error").map(f => f.family);
    if (failed.length)
        return JSON.stringify({error: "fonts that did not load: " + failed.join(", ")});
    const out = [];
    for (const div of document.querySelectorAll("div.formula")) {
        let top = 1e9, bottom = -1e9, right = -1e9;
        for (const strut of div.querySelectorAll(".katex-html .strut")) {
            const r = strut.getBoundingClientRect();
            top = Math.min(top, r.top); bottom = Math.max(bottom, r.bottom);
        }
        for (const base of div.querySelectorAll(".katex-html > .base, .katex-html > .tag"))
            right = Math.max(right, base.getBoundingClientRect().right);
        const mark = div.querySelector(".mark").getBoundingClientRect();
        out.push({left: mark.left, right: right, top: top, bottom: bottom, baseline: mark.bottom});
    }
    // KaTeX's surds and arrows are far wider than shown: the page's size is its formulas'.
    return JSON.stringify({boxes: out, width: Math.ceil(Math.max(...out.map(b => b.right))) + 20,
                           height: Math.ceil(document.body.getBoundingClientRect().bottom)});
})()
)js";

QString pageHtml(const QJsonArray &formulas, double textPx)
{
    QString html = uR"(<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="%4">
<style>
html, body { margin: 0; background: #fff; color: #000; font-size: %1px; }
div.formula { position: relative; padding: %2px 0 %2px %3px; white-space: nowrap; }
span.mark { display: inline-block; width: 0; height: 0; }
</style></head><body>
)"_s.arg(textPx)
                       .arg(kGap / 2)
                       .arg(kLeft)
                       .arg(QUrl::fromLocalFile(QStringLiteral(NOLK_KATEX_STYLE_DIR "/katex.min.css")).toString());
    for (const QJsonValue &formula : formulas)
        html += u"<div class=\"formula\"><span class=\"mark\"></span>"_s + formula.toString() + u"</div>\n"_s;
    html += u"</body></html>"_s;
    return html;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

int main(int argc, char **argv)
{
    // One pixel a pixel, as the painter's test pictures have; the view's own
    // picture drawn in software too.
    nolk::prepareOffscreenWebEngine("--force-device-scale-factor=1");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: nolk_katex_reference <request.json> <page.png> <boxes.json>\n");
        return 2;
    }
    QFile requestFile(QString::fromLocal8Bit(argv[1]));
    if (!requestFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "nolk_katex_reference: cannot read %s\n", argv[1]);
        return 2;
    }
    const QJsonObject request = QJsonDocument::fromJson(requestFile.readAll()).object();
    const QJsonArray formulas = request.value(u"formulas"_s).toArray();
    const double textPx = request.value(u"textPx"_s).toDouble(16);
    const QString pngPath = QString::fromLocal8Bit(argv[2]);
    const QString boxesPath = QString::fromLocal8Bit(argv[3]);

    QWebEngineView view;
    view.page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view.page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1200, 400);
    view.show();

    int code = 3;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        std::fprintf(stderr, "nolk_katex_reference: the page did not settle in time\n");
        QCoreApplication::exit(3);
    });
    deadline.start(60000);

    QJsonObject measured;
    std::function<void()> measure;
    std::function<void(int)> grab = [&](int tries) {
        // The compositor hands frames over asynchronously: a few tries until
        // the ink is there.
        QTimer::singleShot(300, &view, [&, tries] {
            const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            bool inked = false;
            for (int y = 0; y < image.height() && !inked; y += 2) {
                const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < image.width() && !inked; ++x)
                    inked = qGray(row[x]) < 100;
            }
            if (!inked && tries > 0) {
                grab(tries - 1);
                return;
            }
            if (!image.save(pngPath)
                || !writeFile(boxesPath,
                              QJsonDocument(measured.value(u"boxes"_s).toArray()).toJson(QJsonDocument::Indented))) {
                std::fprintf(stderr, "nolk_katex_reference: cannot write its output\n");
                QCoreApplication::exit(3);
                return;
            }
            code = inked ? 0 : 3;
            if (!inked)
                std::fprintf(stderr, "nolk_katex_reference: the page stayed blank\n");
            QCoreApplication::exit(code);
        });
    };
    measure = [&] {
        view.page()->runJavaScript(QString::fromLatin1(kMeasure), [&](const QVariant &result) {
            const QString text = result.toString();
            if (text.isEmpty()) {
                QTimer::singleShot(50, &view, measure);
                return;
            }
            measured = QJsonDocument::fromJson(text.toUtf8()).object();
            if (measured.contains(u"error"_s)) {
                std::fprintf(stderr, "nolk_katex_reference: %s\n", qPrintable(measured.value(u"error"_s).toString()));
                QCoreApplication::exit(3);
                return;
            }
            const QSize size(measured.value(u"width"_s).toInt(), measured.value(u"height"_s).toInt());
            if (view.size() != size) {
                view.resize(size);
                QTimer::singleShot(50, &view, measure); // measured again at the page's own size
                return;
            }
            grab(20);
        });
    };
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "nolk_katex_reference: the page did not load\n");
            QCoreApplication::exit(3);
            return;
        }
        measure();
    });
    // A page of files, so that it may load Debian's style sheet and the fonts beside it.
    QTemporaryDir folder;
    const QString page = folder.filePath(u"formulas.html"_s);
    if (!folder.isValid() || !writeFile(page, pageHtml(formulas, textPx).toUtf8())) {
        std::fprintf(stderr, "nolk_katex_reference: cannot write its page\n");
        return 3;
    }
    view.load(QUrl::fromLocalFile(page));
    QCoreApplication::exec();
    return code;
}
