/*
 * Checks the way from TeX to a painted formula: the recorded layouts, the renderer's cache and
 * callbacks, the worker's time limit, the painter's pixels, and the HTML and path parsers
 * underneath. Cases that need just a result use laidOutFormula; those about callbacks or limits
 * call the renderer or the KaTeX module directly. The renderer is a single instance shared by the
 * cases of a process, so the ones that count its entries clear it before and after. Callbacks
 * write into a case's local variables, which is why such cases wait for their counters before they
 * end.
 */
#include "app/services/math/katex_html.h"
#include "app/services/math/katex_layout.h"
#include "app/services/math/katex_module.h"
#include "app/services/math/katex_painter.h"
#include "app/services/math/math_formula_renderer.h"
#include "app/theme/nolk_theme.h"
#include "runtime/modules/module_loader.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/katex/katex_fixtures.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

TEST(KatexLayoutTest, FormulasLayOutAsRecorded)
{
    // Text outside KaTeX's fonts is measured in the application's font, as
    // in the app: not in whatever the system's default font is.
    NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic)->applyToApplication();
    // Read before anything is written, so a recording run still compares with the old file and
    // reports what changed.
    const QHash<QString, QString> fixtures = readKatexFixtures();
    QString recorded;
    for (const QString &tex : katexFixtureFormulas()) {
        SCOPED_TRACE(tex.toStdString());
        const MathFormulaRenderer::Formula formula = laidOutFormula(tex);
        // Fatal, unlike the checks below: a formula without a layout ends the case before the file
        // is rewritten, so a broken run cannot replace the recorded set with a partial one.
        ASSERT_EQ(formula.status, MathFormulaRenderer::Status::ready) << formula.error.toStdString();
        const QString description = describeKatexLayout(*formula.layout);
        // The form readKatexFixtures splits again: heading, formula, newline, description, blank
        // line. Reading trims the description, so one that began or ended with blank space would
        // never compare equal.
        recorded += u"## "_s + tex + u'\n' + description + u"\n\n"_s;
        EXPECT_GT(formula.layout->width, 0);
        EXPECT_GT(formula.layout->height(), 0);
        EXPECT_FALSE(formula.layout->glyphs.empty());
        EXPECT_EQ(description, fixtures.value(tex)) << "recorded:\n" << description.toStdString();
    }
    if (qEnvironmentVariableIsSet("NOLK_RECORD_KATEX_FIXTURES")) {
        QFile file(QStringLiteral(NOLK_KATEX_FIXTURES));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(recorded.toUtf8());
    }
}

TEST(KatexLayoutTest, WhatDoesNotParseIsRejectedWithTheParsersMessage)
{
    struct Case {
        QString tex;
        QString inMessage;
    };
    // The fragments are matched with their case, so "expected" and "Expected" are different
    // messages here.
    const std::vector<Case> cases {
        {u"\\frac{a}{b"_s, u"expected '}'"_s},
        {u"x^{2"_s, u"Expected '}'"_s},
        {u"a}"_s, u"Expected 'EOF', got '}'"_s},
        {u"\\SI{3}{\\metre}"_s, u"Undefined control sequence"_s},
        {u"\\notacommand x"_s, u"Undefined control sequence"_s},
        {u"\\begin{matrix} a"_s, u"Expected"_s},
        {u"x^2^3"_s, u"Double superscript"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tex.toStdString());
        const MathFormulaRenderer::Formula formula = laidOutFormula(c.tex);
        EXPECT_EQ(formula.status, MathFormulaRenderer::Status::rejected);
        EXPECT_TRUE(formula.unparsed);
        EXPECT_TRUE(formula.error.contains(c.inMessage)) << formula.error.toStdString();
    }
}

TEST(KatexLayoutTest, AFormulaIsLaidOutOnceAndItsLayoutKept)
{
    const QString tex = u"\\frac{\\partial u}{\\partial t} = k \\nabla^2 u"_s;
    const MathFormulaRenderer::Formula first = laidOutFormula(tex);
    ASSERT_EQ(first.status, MathFormulaRenderer::Status::ready);
    const MathFormulaRenderer::Formula again = MathFormulaRenderer::instance().formula(tex);
    EXPECT_EQ(again.status, MathFormulaRenderer::Status::ready);
    // The same pointer, not just an equal layout, shows that the second request did no new work.
    EXPECT_EQ(again.layout.get(), first.layout.get());
}

TEST(KatexLayoutTest, AFormulaAskedAgainIsTheLastToLeaveAFullCache)
{
    MathFormulaRenderer &renderer = MathFormulaRenderer::instance();
    // Entries left by earlier cases would count towards the capacity and upset the arithmetic
    // below.
    renderer.clearForTesting();
    const QString kept = u"\\sqrt{a^2 + b^2}"_s;
    const MathFormulaRenderer::Formula first = laidOutFormula(kept);
    ASSERT_EQ(first.status, MathFormulaRenderer::Status::ready) << first.error.toStdString();
    // Newer formulas fill the cache; ones that do not parse are quick for the worker.
    QObject receiver;
    int finished = 0;
    // Starts at 1 because the kept formula takes the first place. With a capacity of 4, it and
    // x^{1 to x^{3 fill the cache exactly, and y^{ below is the fifth that pushes one out.
    for (qsizetype i = 1; i < MathFormulaRenderer::kCapacity; ++i)
        renderer.formula(u"x^{"_s + QString::number(i), &receiver, [&finished] { ++finished; });
    // This request is itself the step under test: without it the kept formula would be the oldest
    // entry when y^{ arrives.
    EXPECT_EQ(renderer.formula(kept).layout.get(), first.layout.get()) << "asked again: now the most recent";
    renderer.formula(u"y^{"_s, &receiver, [&finished] { ++finished; });
    EXPECT_EQ(renderer.formula(kept).layout.get(), first.layout.get())
        << "the oldest one left, not the one just asked for";
    // The loop and y^{ leave kCapacity callbacks in all, and the wait is content with one fewer.
    // It has to come before the end of the case, as the callbacks hold a reference to finished.
    EXPECT_TRUE(waitUntil([&] { return finished >= MathFormulaRenderer::kCapacity - 1; }, 120s)) << finished;
    renderer.clearForTesting();
}

TEST(KatexLayoutTest, RandomTexNeverCrashesOrHangsTheWorker)
{
    // Pieces of TeX, joined at random: most do not parse, none may hang or crash.
    const QStringList pieces {u"\\frac"_s,
                              u"{"_s,
                              u"}"_s,
                              u"^"_s,
                              u"_"_s,
                              u"x"_s,
                              u"\\sqrt"_s,
                              u"["_s,
                              u"]"_s,
                              u"\\left("_s,
                              u"\\right)"_s,
                              u"&"_s,
                              u"\\\\"_s,
                              u"\\begin{matrix}"_s,
                              u"\\end{matrix}"_s,
                              u"\\ce{"_s,
                              u"\\text{"_s,
                              u"é"_s,
                              u"\\def\\a{\\a\\a}"_s,
                              u"\\a"_s,
                              u"1"_s,
                              u" "_s,
                              u"\\over"_s,
                              u"\\color{"_s,
                              u"#"_s,
                              u"%"_s,
                              u"\\hat"_s,
                              u"\\overbrace"_s,
                              u"\\xrightarrow"_s,
                              u"\\mathbb"_s,
                              u"\\int"_s,
                              u"\\sum"_s};
    // A fixed seed gives the same formulas on each run, so a failure can be repeated.
    QRandomGenerator random(76);
    QObject receiver;
    int finished = 0;
    constexpr int kRuns = 400;
    MathFormulaRenderer &renderer = MathFormulaRenderer::instance();
    for (int run = 0; run < kRuns; ++run) {
        QString tex;
        // The bound is exclusive, so a formula has 1 to 12 pieces.
        const int n = 1 + int(random.bounded(12));
        for (int i = 0; i < n; ++i)
            tex += pieces[qsizetype(random.bounded(quint32(pieces.size())))];
        // The number is formatted on its own, not by calling arg on tex, where a "%" piece
        // followed by "1" would be taken for a placeholder.
        tex += u"%1"_s.arg(run); // every run is new to the cache
        // A formula settled at once is counted here instead of by its callback, so that the total
        // can reach kRuns either way.
        if (renderer.formula(tex, &receiver, [&finished] { ++finished; }).status
            != MathFormulaRenderer::Status::pending) {
            ++finished;
        }
    }
    ASSERT_TRUE(waitUntil([&] { return finished == kRuns; }, 120s)) << finished;
    // The worker still answers.
    EXPECT_EQ(laidOutFormula(u"y = mx + b"_s).status, MathFormulaRenderer::Status::ready);
}

TEST(KatexLayoutTest, ALayoutPastItsTimeLimitIsStoppedAndTheWorkerGoesOn)
{
    // Goes to the module and not the renderer, because the time limit is an argument here.
    const AppKatexModule *katex = onDemandModule<AppKatexModule>();
    ASSERT_NE(katex, nullptr);
    QString huge;
    // Both %1 marks take the same number: 7 gives \frac{a_{7}}{\sqrt{b^{7}}}. The sum of 3000 such
    // terms is far more than one millisecond's work, and the final c closes the last plus sign.
    for (int i = 0; i < 3000; ++i)
        huge += u"\\frac{a_{%1}}{\\sqrt{b^{%1}}} + "_s.arg(i);
    huge += u"c"_s;
    // Atomic so that the callbacks may come from another thread. Each stores its result before it
    // counts, so both results are complete once the count reads 2.
    std::atomic<int> answered = 0;
    KatexHtml stopped;
    katex->renderToHtml(huge, 1, [&](KatexHtml html) {
        stopped = std::move(html);
        ++answered;
    });
    KatexHtml after;
    // Asked without waiting for the first, with an ample limit of its own: stopping one job must
    // not take the next one with it.
    katex->renderToHtml(u"\\frac{1}{2}"_s, 4000, [&](KatexHtml html) {
        after = std::move(html);
        ++answered;
    });
    ASSERT_TRUE(waitUntil([&] { return answered.load() == 2; }, 60s));
    EXPECT_EQ(stopped.outcome, KatexHtml::Outcome::failed);
    EXPECT_TRUE(stopped.error.contains(u"time limit"_s)) << stopped.error.toStdString();
    EXPECT_EQ(after.outcome, KatexHtml::Outcome::html) << after.error.toStdString();
}

TEST(KatexLayoutTest, AFullCacheKeepsAPendingFormulaSoThatItsBlockHearsItsEnd)
{
    MathFormulaRenderer &renderer = MathFormulaRenderer::instance();
    renderer.clearForTesting();
    const QString first = u"\\frac{p}{q}"_s;
    QObject receiver;
    // Empty until the callback runs. The callback then asks for the formula again, so this holds
    // what the cache knew at that moment, not merely that a call came.
    std::optional<MathFormulaRenderer::Status> heard;
    // Has to be pending, or there would be nothing for the full cache to protect.
    ASSERT_EQ(renderer.formula(first, &receiver, [&] { heard = renderer.formula(first).status; }).status,
              MathFormulaRenderer::Status::pending);
    // Newer ones fill the cache while it is still pending; ones that do not parse are quick for the worker.
    int finished = 0;
    // Starts at 0, so kCapacity newer formulas join the first one: one more than fits, with the
    // pending formula the oldest.
    for (qsizetype i = 0; i < MathFormulaRenderer::kCapacity; ++i)
        renderer.formula(u"z^{"_s + QString::number(i), &receiver, [&finished] { ++finished; });
    EXPECT_TRUE(waitUntil([&] { return heard && finished == MathFormulaRenderer::kCapacity; }, 60s))
        << "the pending formula was dropped: its block would wait for ever";
    EXPECT_EQ(heard, MathFormulaRenderer::Status::ready) << "kept until its block read it";
    renderer.clearForTesting();
}

// The darkest grey of each row of the formula painted black on white at a text size.
std::vector<int> paintedRows(const KatexFormulaLayout &layout, qreal textPx, QImage *out = nullptr)
{
    // Layouts are measured in ems, so every length is multiplied by this to get pixels. The 8
    // extra pixels are a margin of 4 on each side, which also absorbs the fraction int() cuts off.
    const qreal em = textPx * kKatexFontScale;
    QImage image(int(layout.width * em) + 8, int(layout.height() * em) + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read. The point given is the left
        // end of the baseline, hence the ascent added to the margin.
        QPainter painter(&image);
        paintKatexFormula(painter, layout, QPointF(4, 4 + layout.ascent * em), em, Qt::black);
    }
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        // Starts at white, so a row without ink stays 255.
        int darkest = 255;
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
        rows.push_back(darkest);
    }
    if (out)
        *out = image;
    return rows;
}

TEST(KatexLayoutTest, AFractionsBarIsAWholeDarkPixelAtSmallSizes)
{
    for (const QString &tex :
         {u"\\dfrac{1}{2}"_s, u"\\frac{a}{b}"_s, u"\\sqrt{\\frac{\\frac{a}{b}}{\\frac{c}{d}}}"_s}) {
        SCOPED_TRACE(tex.toStdString());
        const MathFormulaRenderer::Formula formula = laidOutFormula(tex);
        ASSERT_EQ(formula.status, MathFormulaRenderer::Status::ready);
        for (const qreal size : {12.0, 14.0, 16.0}) {
            const std::vector<int> rows = paintedRows(*formula.layout, size);
            const KatexFormulaLayout::Rule &bar = formula.layout->rules.front();
            const qreal em = size * kKatexFontScale;
            // Rule positions count down from the baseline, so the ascent turns them into a
            // distance from the top. With an em of 20, an ascent of 1.3 and a centre at -0.25, the
            // row is 4 + 1.05 * 20 = 25.
            const int y = int(std::round(4 + (formula.layout->ascent + bar.rect.center().y()) * em));
            // Rounding may miss the bar's row by one, so the neighbours are looked at too.
            const int darkest = std::min({rows[size_t(y - 1)], rows[size_t(y)], rows[size_t(y + 1)]});
            // A thin bar smeared evenly over two rows would leave both at about 127, well above
            // this limit.
            EXPECT_LT(darkest, 60) << "at " << size << " px";
        }
    }
}

// KaTeX draws a surd's bar, an arrow's shaft and a tall bracket's stem twice,
// as part of the outline and as a rectangle of its own: where they overlap a
// thin edge must not be inked twice, or the bar paints nearly twice as thick
// as it is (and as a browser paints it).
TEST(KatexLayoutTest, ShapesKatexDrawsTwiceAreInkedOnceAtTheirThickness)
{
    struct Case {
        QString tex;
        qreal at; // where the bar is crossed, as a share of the formula's width (or height, across)
        bool across; // a stem, crossed from the left; else a bar, from the top
        qreal thickness; // in ems
    };
    // The crossing points avoid other ink, since the first run met is what gets measured: 0.15
    // meets the arrow's shaft to the left of the f centred above it.
    const Case cases[] = {
        {u"\\sqrt{\\frac{a^2+b^2}{c}}"_s, 0.6, false, 0.04},
        {u"\\sqrt{x}"_s, 0.7, false, 0.04},
        {u"\\xrightarrow{f}"_s, 0.15, false, 0.04},
        {u"\\begin{bmatrix} 1 \\\\ 0 \\\\ 0 \\end{bmatrix}"_s, 0.3, true, 0.084},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tex.toStdString());
        const MathFormulaRenderer::Formula formula = laidOutFormula(c.tex);
        ASSERT_EQ(formula.status, MathFormulaRenderer::Status::ready);
        for (const qreal size : {14.0, 16.0}) {
            QImage image;
            paintedRows(*formula.layout, size, &image);
            const qreal em = size * kKatexFontScale;
            const int line
                = c.across ? int(4 + formula.layout->height() * em * c.at) : int(4 + formula.layout->width * em * c.at);
            // The first inked run along that line is the bar or stem.
            qreal ink = 0;
            // Coverage is added up, so the sum is the thickness wherever the bar falls between
            // pixels. At an em of 20 a bar of 0.04 is 0.8 px, perhaps 0.3 and 0.5 on two rows.
            // Inked twice, those become 0.51 and 0.75, and 1.26 is outside the tolerance.
            const int length = c.across ? image.width() : image.height();
            for (int i = 0; i < length; ++i) {
                const QRgb pixel = c.across ? image.pixel(i, line) : image.pixel(line, i);
                const qreal here = (255 - qGray(pixel)) / 255.0;
                // Blank pixels before the bar are passed over; the first blank one after it ends
                // the run, so that glyphs further on are not added.
                if (here == 0 && ink > 0)
                    break;
                ink += here;
            }
            EXPECT_NEAR(ink, c.thickness * em, 0.25) << "at " << size << " px";
        }
    }
}

TEST(KatexLayoutTest, HtmlThatIsNotKatexsIsRefused)
{
    // In turn: an element left open, a closing tag of another name, and an attribute value without
    // quotes.
    EXPECT_FALSE(parseKatexHtml(u"<span class=\"a\">x"_s));
    EXPECT_FALSE(parseKatexHtml(u"<span>x</svg>"_s));
    EXPECT_FALSE(parseKatexHtml(u"<span class=a>x</span>"_s));
    const std::optional<KatexNode> entities = parseKatexHtml(u"<span class=\"katex\">&lt;&amp;&#x27;&#233;</span>"_s);
    ASSERT_TRUE(entities);
    // Named, hexadecimal and decimal entities are all decoded. The parsed node is a root around
    // the span, so the text lies two levels down.
    EXPECT_EQ(entities->children.front().children.front().text, u"<&'é"_s);
    EXPECT_FALSE(layOutKatexHtml(u"<span>plain</span>"_s)) << "no katex-html element";
}

TEST(KatexLayoutTest, SvgPathDataReadsKatexsCommands)
{
    const QPainterPath path = parseKatexSvgPath(
        u"M95,702\nc-2.7,0,-7.17,-2.7,-13.5,-8 s173,378,173,378 l0 -0 H400000v40H845z M834 80h400000v40h-400000z"_s);
    // The left edge is where the first curve ends, 95 - 13.5 = 81.5; the smooth curve after it may
    // bulge slightly past that. The right edge, 834 + 400000, and the top, 80, come from the
    // second subpath, so they also show that reading went on after the first z.
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), 81.5, 0.6);
    EXPECT_NEAR(bounds.right(), 400834, 0.5);
    EXPECT_NEAR(bounds.top(), 80, 0.5);
    EXPECT_TRUE(parseKatexSvgPath(u"M 1 2 L"_s).elementCount() <= 1) << "a command without its numbers ends the path";
    // Filled by the nonzero rule, as SVG is: a shaft drawn twice stays solid.
    const QPainterPath twice = parseKatexSvgPath(u"M0 0h10v2h-10z M0 0h10v2h-10z"_s);
    EXPECT_EQ(twice.fillRule(), Qt::WindingFill);
    // Both rectangles run the same way round, so the point is wound twice; the even-odd rule would
    // make it a hole.
    EXPECT_TRUE(twice.contains(QPointF(5, 1)));
}

} // namespace
} // namespace nolk::test
