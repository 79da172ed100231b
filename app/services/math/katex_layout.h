#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>

#include <optional>
#include <vector>

namespace nolk {

struct KatexNode;

// KaTeX's fonts (Debian's fonts-katex), one file each.
enum class KatexFont : quint8 {
    mainRegular,
    mainBold,
    mainItalic,
    mainBoldItalic,
    mathItalic,
    mathBoldItalic,
    ams,
    caligraphic,
    caligraphicBold,
    fraktur,
    frakturBold,
    sansSerif,
    sansSerifBold,
    sansSerifItalic,
    script,
    size1,
    size2,
    size3,
    size4,
    typewriter,
};
inline constexpr int kKatexFontCount = 20;
// "KaTeX_Main-Regular" and so on: the file's name without ".ttf".
QString katexFontName(KatexFont font);
// The font's file, or empty when fonts-katex is not installed.
QString katexFontFile(KatexFont font);

// A formula as KaTeX laid it out, in ems of the formula's font size (1.21
// times the text around it, as KaTeX's style sheet has it): x to the right,
// y down from the baseline of its first line. A colour is KaTeX's own
// (\color); without one an item takes the text's.
struct KatexFormulaLayout {
    struct Glyphs {
        KatexFont font = KatexFont::mainRegular;
        qreal size = 1; // the run's font size in ems
        QList<quint32> glyphs;
        QList<QPointF> positions; // each glyph's origin on the baseline
        std::optional<QColor> color;
        QString text; // for tests and descriptions
    };
    // Characters none of KaTeX's fonts has, in the system's font.
    struct Text {
        QString text;
        QPointF origin;
        qreal size = 1;
        bool bold = false;
        bool italic = false;
        std::optional<QColor> color;
    };
    // Fraction bars, overlines, rules, borders and colour boxes; a line is
    // at least one pixel thick whatever the size.
    struct Rule {
        QRectF rect;
        std::optional<QColor> color;
        bool line = false;
        bool background = false;
    };
    // KaTeX's SVG surds, arrows, braces and tall delimiters, clipped in their boxes.
    struct Path {
        QPainterPath path;
        QRectF clip;
        std::optional<QColor> color;
        qreal strokeWidth = 0; // stroked instead of filled when positive
    };

    qreal width = 0;
    qreal ascent = 0; // above the baseline
    qreal depth = 0; // below it
    std::vector<Glyphs> glyphs;
    std::vector<Text> texts;
    std::vector<Rule> rules;
    std::vector<Path> paths;

    qreal height() const { return ascent + depth; }
};

// Lays KaTeX's HTML out; nothing when it is not KaTeX's HTML. Runs on any
// thread: each thread reads the fonts' metrics once.
std::optional<KatexFormulaLayout> layOutKatexHtml(const QString &html);
std::optional<KatexFormulaLayout> layOutKatexTree(const KatexNode &root);

// One line per item, lengths in ems to two decimals: what the fixtures record.
QString describeKatexLayout(const KatexFormulaLayout &layout);

// SVG path data (the commands KaTeX's paths use, and the rest but arcs).
QPainterPath parseKatexSvgPath(QStringView data);

} // namespace nolk
