// The painter's pictures of the fixture formulas against a browser's rendering
// of the same KaTeX HTML: nolk_katex_reference shows it in an offscreen Qt
// WebEngine page with Debian's KaTeX style sheet and fonts. Both are placed
// by the formula's left end and first baseline; each formula is compared by
// its ink box about the baseline, its width, and how much of each picture's
// ink has the other's within a pixel. Printed besides: the painter's box less
// KaTeX's struts (the painter makes room for its glyphs' whole height) and
// its darkness over the browser's. The pictures go side by side (painter |
// reference | both: the painter's ink red, the browser's blue, black where
// they agree) into a folder the case prints (NOLK_KATEX_REFERENCE_OUT another).

#include "app/services/math/katex_layout.h"
#include "app/services/math/katex_module.h"
#include "app/services/math/katex_painter.h"
#include "runtime/modules/module_loader.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/katex/katex_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The browser's program and the style sheet it loads, when they were built.
#ifdef NOLK_KATEX_REFERENCE
constexpr const char *kReferenceProgram = NOLK_KATEX_REFERENCE;
constexpr const char *kStyleSheet = NOLK_KATEX_STYLE_SHEET;
#else
constexpr const char *kReferenceProgram = nullptr;
constexpr const char *kStyleSheet = "";
#endif

// The size katex_shot paints at, at one pixel a pixel.
constexpr qreal kTextPx = 16;
// Room around a formula's strut box for ink outside it (italic overhangs, accents).
constexpr int kMargin = 16;

// Measured on this machine's 36 formulas (the case prints them): ink edges
// within 1 px of the browser's, widths within 1.41 px (the array with rules,
// whose separators KaTeX's style sheet gives a pixel's least width; the rest
// within 0.1 px), all the ink within a pixel of the other picture's but for
// that array's 0.918, and darkness 0.94-1.01 of the browser's (a surd whose
// bar was inked twice made 1.15). The bounds leave room over that, as the
// prototype's 1-3 px did, so that a font or engine update does not fail the
// case while a misplaced part of a formula (a script, a bar, a surd, a row)
// or a part drawn too heavy or too faint does; the painter's ink may leave
// the box it gives the text by its antialiasing's pixel at most.
constexpr int kInkEdgeTolerancePx = 3;
constexpr qreal kWidthTolerancePx = 2;
constexpr int kOutsideTolerancePx = 1;
constexpr qreal kLeastNearInk = 0.85;
constexpr qreal kDarknessTolerance = 0.1;

struct Ink {
    QRect box;
    int count = 0;
    qint64 darkness = 0; // 255 less the grey, added up
    QImage mask; // Format_Grayscale8, 255 where inked
};

// Ink is what is darker than a light grey, in any colour: a bar or shaft
// thinner than a pixel is grey on two rows, more or less evenly as it falls.
Ink inkOf(const QImage &image)
{
    Ink ink;
    ink.mask = QImage(image.size(), QImage::Format_Grayscale8);
    ink.mask.fill(0);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = ink.mask.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            ink.darkness += 255 - qGray(row[x]);
            if (qGray(row[x]) < 192) {
                out[x] = 255;
                ink.box |= QRect(x, y, 1, 1);
                ++ink.count;
            }
        }
    }
    return ink;
}

// The share of a's ink with some of b's at most a pixel away.
qreal nearShare(const Ink &a, const Ink &b)
{
    if (a.count == 0)
        return 0;
    int near = 0;
    for (int y = 0; y < a.mask.height(); ++y) {
        const uchar *row = a.mask.constScanLine(y);
        for (int x = 0; x < a.mask.width(); ++x) {
            if (!row[x])
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= b.mask.height())
                    continue;
                const uchar *other = b.mask.constScanLine(yy);
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int xx = x + dx;
                    found = xx >= 0 && xx < b.mask.width() && other[xx];
                }
            }
            near += found ? 1 : 0;
        }
    }
    return qreal(near) / a.count;
}

// Painter | reference | both (the painter's ink red, the reference's blue, black where they agree).
QImage sideBySide(const QString &tex, const QImage &painted, const QImage &reference)
{
    constexpr int kGap = 8;
    constexpr int kLabel = 16;
    const int w = painted.width();
    const int h = painted.height();
    QImage both(painted.size(), QImage::Format_RGB32);
    const QImage p = painted.convertToFormat(QImage::Format_RGB32);
    const QImage r = reference.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto *pp = reinterpret_cast<const QRgb *>(p.constScanLine(y));
        const auto *rr = reinterpret_cast<const QRgb *>(r.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(both.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int pg = qGray(pp[x]);
            const int rg = qGray(rr[x]);
            out[x] = qRgb(rg, pg * rg / 255, pg);
        }
    }
    QImage sheet(w * 3 + kGap * 4, h + kLabel + kGap, QImage::Format_RGB32);
    sheet.fill(QColor(236, 236, 236));
    QPainter painter(&sheet);
    QFont label;
    label.setPixelSize(11);
    painter.setFont(label);
    painter.setPen(QColor(90, 90, 90));
    painter.drawText(QRect(kGap, 2, sheet.width() - kGap, kLabel - 2), Qt::AlignLeft | Qt::AlignVCenter, tex);
    painter.drawImage(kGap, kLabel, painted);
    painter.drawImage(kGap * 2 + w, kLabel, reference);
    painter.drawImage(kGap * 3 + w * 2, kLabel, both);
    return sheet;
}

QString outputFolder()
{
    const QString chosen = qEnvironmentVariable("NOLK_KATEX_REFERENCE_OUT");
    return chosen.isEmpty() ? QStringLiteral(NOLK_KATEX_REFERENCE_OUT) : chosen;
}

// KaTeX's HTML for each formula, from the program's own KaTeX library.
QStringList katexHtmlOf(const QStringList &formulas)
{
    const AppKatexModule *katex = onDemandModule<AppKatexModule>();
    if (!katex) {
        ADD_FAILURE() << "libapp_katex.so did not load";
        return {};
    }
    QStringList html(formulas.size());
    std::mutex lock;
    std::atomic<qsizetype> answered = 0;
    for (qsizetype i = 0; i < formulas.size(); ++i) {
        katex->renderToHtml(formulas[i], MathFormulaRenderer::kTimeLimitMs, [&, i](KatexHtml made) {
            {
                const std::lock_guard guard(lock);
                html[i] = made.outcome == KatexHtml::Outcome::html ? made.html : QString();
            }
            ++answered;
        });
    }
    EXPECT_TRUE(waitUntil([&] { return answered.load() == formulas.size(); }, 60s));
    const std::lock_guard guard(lock);
    return html;
}

struct Measured {
    QString tex;
    int inkEdge[4] {}; // left, top, right, bottom: painter's less the reference's
    qreal width = 0; // painter's less the browser's
    qreal strut[2] {}; // ascent and depth: painter's box less KaTeX's struts
    int outside = 0; // how far the painter's ink leaves its own box
    qreal near = 0; // the lesser of the two shares
    qreal darker = 1; // the painter's darkness over the reference's
    int inkMax() const
    {
        return std::max({std::abs(inkEdge[0]), std::abs(inkEdge[1]), std::abs(inkEdge[2]), std::abs(inkEdge[3])});
    }
};

template<typename T>
T medianOf(std::vector<T> values)
{
    if (values.empty())
        return T {};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(KatexReferenceTest, PaintedFormulasMatchABrowsersRenderingOfTheSameHtml)
{
    if (!kReferenceProgram)
        GTEST_SKIP() << "nolk_katex_reference is not built: it needs Qt WebEngine and libjs-katex's style sheet and "
                        "fonts (scripts/setup.sh)";
    if (katexFontFile(KatexFont::mainRegular).isEmpty())
        GTEST_SKIP() << "fonts-katex is not installed: the painter has no fonts to compare";
    if (!QFile::exists(QString::fromUtf8(kStyleSheet)))
        GTEST_SKIP() << kStyleSheet << " is gone (libjs-katex): the browser has no style sheet";
    const QStringList formulas = katexFixtureFormulas();
    const QStringList html = katexHtmlOf(formulas);
    ASSERT_EQ(html.size(), formulas.size());
    for (qsizetype i = 0; i < formulas.size(); ++i)
        ASSERT_FALSE(html[i].isEmpty()) << formulas[i].toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString request = work.filePath(u"request.json"_s);
    const QString pagePng = work.filePath(u"page.png"_s);
    const QString boxesJson = work.filePath(u"boxes.json"_s);
    {
        QFile file(request);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QJsonDocument(QJsonObject {{u"textPx"_s, kTextPx}, {u"formulas"_s, QJsonArray::fromStringList(html)}})
                .toJson(QJsonDocument::Compact));
    }
    QProcess reference;
    reference.setProcessChannelMode(QProcess::MergedChannels);
    reference.start(QString::fromUtf8(kReferenceProgram), {request, pagePng, boxesJson});
    ASSERT_TRUE(reference.waitForFinished(90000)) << "nolk_katex_reference did not finish";
    ASSERT_EQ(reference.exitCode(), 0) << reference.readAll().toStdString();
    const QImage page(pagePng);
    ASSERT_FALSE(page.isNull());
    QFile boxesFile(boxesJson);
    ASSERT_TRUE(boxesFile.open(QIODevice::ReadOnly));
    const QJsonArray boxes = QJsonDocument::fromJson(boxesFile.readAll()).array();
    ASSERT_EQ(boxes.size(), formulas.size());

    const QString folder = outputFolder();
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    std::printf("side by side (painter | reference | both): %s\n", qPrintable(folder));
    std::printf("%-3s %4s %4s %4s %4s  %5s  %6s %6s  %3s  %5s  %4s  %s\n", "#", "inkL", "inkT", "inkR", "inkB", "width",
                "ascent", "depth", "out", "near", "dark", "formula");
    const qreal em = kTextPx * kKatexFontScale;
    std::vector<Measured> all;
    for (qsizetype i = 0; i < formulas.size(); ++i) {
        const QString &tex = formulas[i];
        SCOPED_TRACE(tex.toStdString());
        const std::optional<KatexFormulaLayout> layout = layOutKatexHtml(html[i]);
        ASSERT_TRUE(layout);
        const QJsonObject b = boxes[i].toObject();
        const qreal left = b.value(u"left"_s).toDouble();
        const qreal baseline = b.value(u"baseline"_s).toDouble();
        const qreal top = b.value(u"top"_s).toDouble();
        const qreal bottom = b.value(u"bottom"_s).toDouble();
        const qreal right = std::max(b.value(u"right"_s).toDouble(), left + layout->width * em);
        const QRect crop = QRect(QPoint(int(std::floor(left)) - kMargin, int(std::floor(top)) - kMargin),
                                 QPoint(int(std::ceil(right)) + kMargin, int(std::ceil(bottom)) + kMargin))
                               .intersected(page.rect());
        const QImage referenceImage = page.copy(crop);
        QImage painted(crop.size(), QImage::Format_RGB32);
        painted.fill(Qt::white);
        {
            QPainter painter(&painted);
            paintKatexFormula(painter, *layout, QPointF(left - crop.left(), baseline - crop.top()), em, Qt::black);
        }
        const Ink ours = inkOf(painted);
        const Ink theirs = inkOf(referenceImage);
        Measured m;
        m.tex = tex;
        m.inkEdge[0] = ours.box.left() - theirs.box.left();
        m.inkEdge[1] = ours.box.top() - theirs.box.top();
        m.inkEdge[2] = ours.box.right() - theirs.box.right();
        m.inkEdge[3] = ours.box.bottom() - theirs.box.bottom();
        m.width = layout->width * em - (b.value(u"right"_s).toDouble() - left);
        m.strut[0] = layout->ascent * em - (baseline - top);
        m.strut[1] = layout->depth * em - (bottom - baseline);
        const QRect own = QRectF(left - crop.left(), baseline - crop.top() - layout->ascent * em, layout->width * em,
                                 layout->height() * em)
                              .toAlignedRect();
        m.outside = std::max({0, own.left() - ours.box.left(), own.top() - ours.box.top(),
                              ours.box.right() - own.right(), ours.box.bottom() - own.bottom()});
        m.near = std::min(nearShare(ours, theirs), nearShare(theirs, ours));
        m.darker = qreal(ours.darkness) / std::max<qint64>(1, theirs.darkness);
        all.push_back(m);
        std::printf("%-3lld %4d %4d %4d %4d  %5.1f  %6.1f %6.1f  %3d  %5.3f  %4.2f  %s\n", qlonglong(i), m.inkEdge[0],
                    m.inkEdge[1], m.inkEdge[2], m.inkEdge[3], m.width, m.strut[0], m.strut[1], m.outside, m.near,
                    m.darker, qPrintable(tex));
        EXPECT_TRUE(sideBySide(tex, painted, referenceImage)
                        .save(QDir(folder).filePath(u"%1.png"_s.arg(i, 2, 10, QChar(u'0')))));

        EXPECT_LE(std::abs(m.width), kWidthTolerancePx);
        EXPECT_LE(m.outside, kOutsideTolerancePx) << "the painter's ink leaves the box the text makes room for";
        // Ink drawn in the system's font (\text{面积}) is left to the font each finds: only roughly compared.
        if (layout->texts.empty()) {
            EXPECT_LE(m.inkMax(), kInkEdgeTolerancePx);
            EXPECT_GE(m.near, kLeastNearInk);
            EXPECT_NEAR(m.darker, 1, kDarknessTolerance);
        } else {
            EXPECT_GE(m.near, kLeastNearInk / 2);
        }
    }
    std::vector<int> inkMax;
    std::vector<qreal> width;
    std::vector<qreal> near;
    for (const Measured &m : all) {
        inkMax.push_back(m.inkMax());
        width.push_back(std::abs(m.width));
        near.push_back(m.near);
    }
    std::printf("ink edge |delta| px: max %d, median %d; width |delta| px: max %.2f, median %.2f; "
                "near ink: least %.3f, median %.3f\n",
                *std::max_element(inkMax.begin(), inkMax.end()), medianOf(inkMax),
                *std::max_element(width.begin(), width.end()), medianOf(width),
                *std::min_element(near.begin(), near.end()), medianOf(near));
    std::fflush(stdout);
}

} // namespace
} // namespace nolk::test
