// Paints the fixture formulas, and a few that fall back, into one PNG for a
// person to look at: each row shows the TeX source and the formula at 16 px
// text size (NOLK_KATEX_SHOT_TEXT_PX another); their boxes go to the standard output. katex_shot <file.png>
// <formula>...
#include "app/services/math/katex_layout.h"
#include "app/services/math/katex_painter.h"
#include "app/services/math/math_formula_renderer.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdio>

using namespace Qt::StringLiterals;

// Asks the shared renderer for each formula named on the command line, waits until the pending
// ones are done, then asks again to size the image and once more to paint it. The waiting comes
// first because the image height is the sum of the layouts' heights. A formula without a layout
// takes a fixed row and shows its error text instead. Exit code 2 means too few arguments, 1 an
// image that could not be saved.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: katex_shot <file.png> <formula>...\n");
        return 2;
    }
    QStringList formulas;
    for (int i = 2; i < argc; ++i)
        formulas.append(QString::fromUtf8(argv[i]));
    nolk::MathFormulaRenderer &renderer = nolk::MathFormulaRenderer::instance();
    // Counts the formulas still being worked on; each callback takes one off and the last one ends
    // the loop.
    int pending = 0;
    QEventLoop loop;
    for (const QString &tex : formulas) {
        if (renderer
                .formula(tex, &app,
                         [&] {
                             if (--pending == 0)
                                 loop.quit();
                         })
                .status
            == nolk::MathFormulaRenderer::Status::pending)
            ++pending;
    }
    // With nothing pending, no callback would come to quit the loop, so it is not entered.
    if (pending > 0)
        loop.exec();
    const qreal text = qEnvironmentVariableIsSet("NOLK_KATEX_SHOT_TEXT_PX")
        ? qEnvironmentVariable("NOLK_KATEX_SHOT_TEXT_PX").toDouble()
        : 16;
    const qreal em = text * nolk::kKatexFontScale;
    const int width = 900;
    int height = 8;
    // Must add up the same row heights as the painting loop below: two rows without a layout give
    // 8 + 34 + 34 = 76 pixels.
    for (const QString &tex : formulas) {
        const auto formula = renderer.formula(tex);
        height += int((formula.layout ? formula.layout->height() * em : 20) + 14);
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont label;
    label.setPixelSize(11);
    qreal y = 8;
    for (const QString &tex : formulas) {
        const auto formula = renderer.formula(tex);
        const qreal h = formula.layout ? formula.layout->height() * em : 20;
        painter.setFont(label);
        painter.setPen(QColor(120, 120, 120));
        painter.drawText(QRectF(8, y, 380, h), Qt::AlignVCenter | Qt::TextWordWrap, tex);
        if (formula.layout) {
            std::printf("## %s\n%s\n\n", qPrintable(tex), qPrintable(nolk::describeKatexLayout(*formula.layout)));
            // Layout measures are in em, so they are scaled here; the origin lies on the baseline,
            // one ascent below the row's top.
            const QPointF origin(400, y + formula.layout->ascent * em);
            painter.setPen(QColor(255, 200, 200));
            painter.drawRect(QRectF(400, y, formula.layout->width * em, h));
            nolk::paintKatexFormula(painter, *formula.layout, origin, em, QColor(20, 20, 20));
        } else {
            painter.setPen(QColor(180, 0, 0));
            painter.drawText(QPointF(400, y + 14), formula.error);
        }
        y += h + 14;
    }
    // Painting has to be finished before the image is saved.
    painter.end();
    return image.save(QString::fromUtf8(argv[1])) ? 0 : 1;
}
