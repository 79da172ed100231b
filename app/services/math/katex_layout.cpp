/*
 * Lays out KaTeX's HTML by the rules of its style sheet and gives glyph runs, texts, rules and
 * paths measured in ems. The HTML is parsed into nodes, which the engine walks recursively:
 * derive() works out the font, size, colour and alignment an element inherits, element() makes its
 * box from those of its children, and vlist() stacks rows. A box keeps its items relative to its
 * own left edge and baseline, and place() shifts them into the parent's. Fonts are loaded per
 * thread and reused by later layouts on that thread.
 */
#include "app/services/math/katex_layout.h"

#include "app/services/math/katex_html.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QRawFont>
#include <QtGui/QTransform>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Indexed by KatexFont, so the order must be that of the enum. The same names are the base names
// of the font files.
constexpr std::array<const char16_t *, kKatexFontCount> kKatexFontNames = {
    u"KaTeX_Main-Regular",     u"KaTeX_Main-Bold",        u"KaTeX_Main-Italic",    u"KaTeX_Main-BoldItalic",
    u"KaTeX_Math-Italic",      u"KaTeX_Math-BoldItalic",  u"KaTeX_AMS-Regular",    u"KaTeX_Caligraphic-Regular",
    u"KaTeX_Caligraphic-Bold", u"KaTeX_Fraktur-Regular",  u"KaTeX_Fraktur-Bold",   u"KaTeX_SansSerif-Regular",
    u"KaTeX_SansSerif-Bold",   u"KaTeX_SansSerif-Italic", u"KaTeX_Script-Regular", u"KaTeX_Size1-Regular",
    u"KaTeX_Size2-Regular",    u"KaTeX_Size3-Regular",    u"KaTeX_Size4-Regular",  u"KaTeX_Typewriter-Regular",
};

// Each thread's copy of the fonts, at their design size: advances scale with the size.
struct KatexThreadFonts {
    // A font that is not installed stays invalid with 0 units per em, and text() tests for both.
    std::array<QRawFont, kKatexFontCount> fonts;
    std::array<qreal, kKatexFontCount> unitsPerEm {};
};

// QRawFont is bound to the thread that made it, hence a set for each thread. The mutex guards the
// table, while the fonts themselves are used without it. The sets live on the heap, so the
// returned reference survives growth of the table.
KatexThreadFonts &katexThreadFonts()
{
    static QMutex *const mutex = new QMutex;
    static auto *const byThread = new QHash<Qt::HANDLE, KatexThreadFonts *>;
    QMutexLocker lock(mutex);
    // A reference to the table's entry, null for a new thread. The lock is held until it has been
    // filled, so no other insertion can move it meanwhile.
    KatexThreadFonts *&fonts = (*byThread)[QThread::currentThreadId()];
    if (!fonts) {
        fonts = new KatexThreadFonts;
        for (int i = 0; i < kKatexFontCount; ++i) {
            const QString file = katexFontFile(KatexFont(i));
            if (file.isEmpty())
                continue;
            // The size of 100 is provisional and serves to read the units per em. At a pixel size
            // equal to those units one font unit is one pixel, so advances come out in design
            // units.
            QRawFont raw(file, 100);
            if (!raw.isValid())
                continue;
            fonts->unitsPerEm[size_t(i)] = raw.unitsPerEm();
            raw.setPixelSize(raw.unitsPerEm());
            fonts->fonts[size_t(i)] = raw;
        }
    }
    return *fonts;
}

// A family says nothing about weight or slant; resolveFont() combines the three into a font.
enum class MathFamily : quint8 {
    main,
    math,
    ams,
    caligraphic,
    fraktur,
    sansSerif,
    script,
    size1,
    size2,
    size3,
    size4,
    typewriter
};
enum class Align : quint8 { left, center, right };

// An unset field leaves the value found so far, whereas false turns bold or italic off, as
// "mathrm" does for italic.
struct FontRule {
    const char16_t *className;
    std::optional<MathFamily> family;
    std::optional<bool> bold;
    std::optional<bool> italic;
};

// KaTeX's style sheet, in its order: a later rule wins.
const std::array<FontRule, 26> &katexFontRules()
{
    // derive() applies the matching rules from top to bottom. An element with "textbf" and
    // "texttt" gets bold from the first and the family from the second, while "mathit" followed by
    // "boldsymbol" ends with the math family. The count of 26 is part of the type, so it has to
    // change along with the list.
    static const std::array<FontRule, 26> rules {{
        {u"textbf", {}, true, {}},
        {u"textit", {}, {}, true},
        {u"textrm", MathFamily::main, {}, {}},
        {u"textsf", MathFamily::sansSerif, {}, {}},
        {u"texttt", MathFamily::typewriter, {}, {}},
        {u"mathnormal", MathFamily::math, {}, true},
        {u"mathit", MathFamily::main, {}, true},
        {u"mathrm", {}, {}, false},
        {u"mathbf", MathFamily::main, true, {}},
        {u"boldsymbol", MathFamily::math, true, true},
        {u"amsrm", MathFamily::ams, {}, {}},
        {u"mathbb", MathFamily::ams, {}, {}},
        {u"textbb", MathFamily::ams, {}, {}},
        {u"mathcal", MathFamily::caligraphic, {}, {}},
        {u"mathfrak", MathFamily::fraktur, {}, {}},
        {u"textfrak", MathFamily::fraktur, {}, {}},
        {u"mathtt", MathFamily::typewriter, {}, {}},
        {u"mathscr", MathFamily::script, {}, {}},
        {u"textscr", MathFamily::script, {}, {}},
        {u"mathsf", MathFamily::sansSerif, {}, {}},
        {u"mathboldsf", MathFamily::sansSerif, true, {}},
        {u"textboldsf", MathFamily::sansSerif, true, {}},
        {u"mathitsf", MathFamily::sansSerif, {}, true},
        {u"textitsf", MathFamily::sansSerif, {}, true},
        {u"mainrm", MathFamily::main, {}, false},
        {u"textsf", MathFamily::sansSerif, {}, {}},
    }};
    return rules;
}

// Picks the closest font there is. The sans serif has no bold italic, so bold wins there; the math
// family is italic in both weights; ams, script, the four sizes and typewriter have a single cut
// and ignore both flags.
KatexFont resolveFont(MathFamily family, bool bold, bool italic)
{
    switch (family) {
    case MathFamily::main:
        return bold ? (italic ? KatexFont::mainBoldItalic : KatexFont::mainBold)
                    : (italic ? KatexFont::mainItalic : KatexFont::mainRegular);
    case MathFamily::math: return bold ? KatexFont::mathBoldItalic : KatexFont::mathItalic;
    case MathFamily::ams: return KatexFont::ams;
    case MathFamily::caligraphic: return bold ? KatexFont::caligraphicBold : KatexFont::caligraphic;
    case MathFamily::fraktur: return bold ? KatexFont::frakturBold : KatexFont::fraktur;
    case MathFamily::sansSerif:
        return bold ? KatexFont::sansSerifBold : (italic ? KatexFont::sansSerifItalic : KatexFont::sansSerif);
    case MathFamily::script: return KatexFont::script;
    case MathFamily::size1: return KatexFont::size1;
    case MathFamily::size2: return KatexFont::size2;
    case MathFamily::size3: return KatexFont::size3;
    case MathFamily::size4: return KatexFont::size4;
    case MathFamily::typewriter: return KatexFont::typewriter;
    }
    // Reached just for a value outside the enum.
    return KatexFont::mainRegular;
}

// Factors for KaTeX's classes size1 to size11, counted from 1 while the array counts from 0:
// size6, at index 5, is the normal size of 1.0.
constexpr std::array<qreal, 11> kKatexSizes = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.44, 1.728, 2.074, 2.488};

// Reads the number behind a prefix, so "reset-size" finds 6 in "reset-size6". The prefix has to
// start the class name, which keeps "size" from matching "reset-size6". Gives 0 when no class has
// a number from 1 to 11.
int sizeClass(const QStringList &classes, QStringView prefix)
{
    for (const QString &name : classes) {
        if (name.startsWith(prefix)) {
            bool ok = false;
            const int n = QStringView(name).sliced(prefix.size()).toInt(&ok);
            if (ok && n >= 1 && n <= 11)
                return n;
        }
    }
    return 0;
}

// What an element hands down to its children. The child and grandchild fields stand in for CSS
// child selectors: they hold for one exact level below, where derive() applies them, instead of
// for the whole subtree.
struct Ctx {
    qreal em = 1; // this element's font size in formula ems
    MathFamily family = MathFamily::main;
    bool bold = false;
    bool italic = false;
    std::optional<QColor> color;
    Align align = Align::left;
    std::optional<Align> childAlign;
    std::optional<Align> grandchildAlign;
    std::optional<MathFamily> childFamily;
};

// Converts a CSS length to formula ems: "0.5em" at a font size of 0.7 gives 0.35. A missing,
// unreadable or pixel length gives nothing, so the caller's default applies; a number without a
// unit counts when it is zero.
std::optional<qreal> cssLength(const QHash<QString, QString> &style, const QString &name, qreal em)
{
    const auto it = style.constFind(name);
    if (it == style.constEnd())
        return std::nullopt;
    QStringView value = *it;
    bool ok = false;
    if (value.endsWith(u"em")) {
        const qreal n = value.chopped(2).toDouble(&ok);
        return ok ? std::optional<qreal>(n * em) : std::nullopt;
    }
    if (value.endsWith(u"px"))
        return std::nullopt; // KaTeX's pixel lengths cancel or only set a floor the painter keeps
    const qreal n = value.toDouble(&ok);
    return ok && n == 0 ? std::optional<qreal>(0) : std::nullopt;
}

// Gives a fraction, so "50%" becomes 0.5. Values in other units give nothing and are left to
// cssLength().
std::optional<qreal> cssPercent(const QHash<QString, QString> &style, const QString &name)
{
    const auto it = style.constFind(name);
    if (it == style.constEnd() || !it->endsWith(u'%'))
        return std::nullopt;
    bool ok = false;
    const qreal n = QStringView(*it).chopped(1).toDouble(&ok);
    return ok ? std::optional<qreal>(n / 100) : std::nullopt;
}

// An unknown colour gives nothing, so the inherited one stays in force.
std::optional<QColor> cssColor(const QHash<QString, QString> &style, const QString &name)
{
    const auto it = style.constFind(name);
    if (it == style.constEnd())
        return std::nullopt;
    const QColor color = QColor::fromString(it->trimmed());
    return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
}

// A box in ems: x from its left edge, y down from its baseline.
struct Box {
    qreal width = 0;
    // Ascent and depth both count away from the baseline. As y points down, an item at the top of
    // the box has a y of minus the ascent.
    qreal ascent = 0;
    qreal depth = 0;
    KatexFormulaLayout items;

    qreal height() const { return ascent + depth; }

    // Copies the child's items, shifted by the offset. The size of this box is left alone: the
    // caller has to grow width, ascent and depth as its kind of layout requires.
    void place(const Box &child, qreal dx, qreal dy)
    {
        const QPointF offset(dx, dy);
        for (const auto &g : child.items.glyphs) {
            KatexFormulaLayout::Glyphs moved = g;
            for (QPointF &p : moved.positions)
                p += offset;
            items.glyphs.push_back(std::move(moved));
        }
        for (const auto &t : child.items.texts) {
            KatexFormulaLayout::Text moved = t;
            moved.origin += offset;
            items.texts.push_back(std::move(moved));
        }
        for (const auto &r : child.items.rules) {
            KatexFormulaLayout::Rule moved = r;
            moved.rect.translate(offset);
            items.rules.push_back(moved);
        }
        for (const auto &p : child.items.paths) {
            KatexFormulaLayout::Path moved = p;
            moved.path.translate(offset);
            // The clip is in the same coordinates as the path and must move along, or the wrong
            // part of the picture would show.
            moved.clip.translate(offset);
            items.paths.push_back(std::move(moved));
        }
    }

    // Moves the ink while width, ascent and depth stay. Margins, laps and relative offsets rely on
    // this difference.
    void translateItems(qreal dx, qreal dy)
    {
        if (dx == 0 && dy == 0)
            return;
        Box moved;
        moved.place(*this, dx, dy);
        items = std::move(moved.items);
    }
};

// KaTeX draws a surd's bar and an arrow's shaft twice: in the outline and as
// a rectangle of its own. Filled together, the antialiased edges they share
// are inked twice and the bar paints nearly twice as thick as it is, so a
// rectangle whose shown part the rest of the path already fills is left out.
// (Merging the outlines instead flattens their curves into hundreds of lines.)
QPainterPath withoutCoveredRectangles(const QPainterPath &path, const QRectF &shown)
{
    std::vector<QPainterPath> parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || parts.empty()) {
            parts.emplace_back();
            parts.back().moveTo(e);
        } else if (e.isLineTo()) {
            parts.back().lineTo(e);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // Qt stores a curve as three elements, a CurveTo and two data points. All three are
            // taken here and the index skips the two that were read ahead.
            parts.back().cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
        }
    }
    // A single outline has no other part that could cover it.
    if (parts.size() < 2)
        return path;
    // Lines along its edges only (KaTeX's start amid an edge and have steps of nought).
    auto isRectangle = [](const QPainterPath &part) {
        const QRectF r = part.boundingRect();
        // Relative to the size, so the test works at any scale: a part of 10 by 2 allows a
        // deviation of 0.000012.
        const qreal tolerance = 1e-6 * (r.width() + r.height());
        auto same = [tolerance](qreal a, qreal b) { return std::abs(a - b) <= tolerance; };
        for (int i = 1; i < part.elementCount(); ++i) {
            const QPainterPath::Element e = part.elementAt(i);
            const QPainterPath::Element before = part.elementAt(i - 1);
            if (e.isCurveTo())
                return false;
            const bool alongTopOrBottom = same(e.y, before.y) && (same(e.y, r.top()) || same(e.y, r.bottom()));
            const bool alongASide = same(e.x, before.x) && (same(e.x, r.left()) || same(e.x, r.right()));
            if (!alongTopOrBottom && !alongASide)
                return false;
        }
        // A start point and three lines are the least that can outline a rectangle.
        return part.elementCount() >= 4;
    };
    // A hair inside, so that edges the two share do not count as crossings.
    constexpr qreal kInside = 0.002;
    // A dropped part no longer counts as cover for the others. Of two equal rectangles the first
    // is dropped and the second then stays, so the area remains filled.
    std::vector<bool> dropped(parts.size(), false);
    bool any = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!isRectangle(parts[i]))
            continue;
        // Just the part inside the clip has to be covered, since the rest is not shown. A
        // rectangle that vanishes when 0.002 is taken off each side has no valid area left and is
        // kept.
        const QRectF visible = (parts[i].boundingRect() & shown).adjusted(kInside, kInside, -kInside, -kInside);
        QPainterPath rest;
        // With the winding rule overlapping outlines add up; under the odd-even rule their overlap
        // would count as a hole.
        rest.setFillRule(Qt::WindingFill);
        for (size_t j = 0; j < parts.size(); ++j) {
            if (j != i && !dropped[j])
                rest.addPath(parts[j]);
        }
        if (visible.isValid() && rest.contains(visible)) {
            dropped[i] = true;
            any = true;
        }
    }
    // The path goes back as it came, without being rebuilt from its parts.
    if (!any)
        return path;
    QPainterPath out;
    out.setFillRule(path.fillRule());
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!dropped[i])
            out.addPath(parts[i]);
    }
    return out;
}

// Tells whether a box takes its width from its container instead of its content. vlist() lays out
// rows with such boxes a second time, once the width of the stack is known.
bool isPercentWide(const KatexNode &node)
{
    static const std::array<QStringView, 7> names
        = {u"frac-line", u"hline", u"hdashline", u"overline-line", u"underline-line", u"stretchy", u"hide-tail"};
    for (QStringView name : names) {
        if (node.hasClass(name))
            return true;
    }
    if (node.style.value(u"width"_s).endsWith(u'%'))
        return true;
    // A picture's box without a width of its own: the SVG fills the row it sits in.
    return !node.style.contains(u"width"_s)
        && std::any_of(node.children.begin(), node.children.end(),
                       [](const KatexNode &c) { return c.tag == u"svg"_s; });
}

// For these element() draws a rule as wide as the box, in place of the bottom border that CSS
// would paint.
bool isLine(const KatexNode &node)
{
    return node.hasClass(u"frac-line") || node.hasClass(u"hline") || node.hasClass(u"hdashline")
        || node.hasClass(u"overline-line") || node.hasClass(u"underline-line");
}

// Holds a reference to the current thread's fonts, so an engine has to be used on the thread that
// made it.
class KatexLayoutEngine final {
public:
    KatexLayoutEngine()
        : m_fonts(katexThreadFonts())
    {
    }

    // Lays out the "katex-html" branch and gives nothing when there is none. The top-level
    // children are set side by side, a "newline" child starts another line, and the lines are then
    // stacked.
    std::optional<KatexFormulaLayout> layOut(const KatexNode &root)
    {
        const KatexNode *html = find(root, u"katex-html");
        if (!html)
            return std::nullopt;
        Ctx ctx;
        struct Line {
            Box box;
        };
        std::vector<Line> lines(1);
        for (const KatexNode &child : html->children) {
            if (child.isText)
                continue;
            if (child.hasClass(u"newline")) {
                lines.emplace_back();
                continue;
            }
            if (child.hasClass(u"tag"))
                continue;
            // A containing width of -1 means unknown: percentage widths then come out as 0 or the
            // minimum width.
            Box box = element(child, ctx, -1);
            Box &line = lines.back().box;
            line.place(box, line.width, 0);
            line.width += box.width;
            line.ascent = std::max(line.ascent, box.ascent);
            line.depth = std::max(line.depth, box.depth);
        }
        Box out;
        qreal y = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Box &line = lines[i].box;
            if (i == 0) {
                out.ascent = line.ascent;
            } else {
                // Lines of an inline formula broken by \\ are at least KaTeX's line height apart.
                y += std::max(lines[i - 1].box.depth + line.ascent, 1.2);
            }
            out.place(line, 0, y);
            out.width = std::max(out.width, line.width);
        }
        // The formula's baseline is that of its first line. With 0.2 below the first line and 0.7
        // above the second, the baselines stand 1.2 apart instead of 0.9, and a last depth of 0.2
        // makes the total depth 1.4.
        out.depth = y + lines.back().box.depth;
        KatexFormulaLayout layout = std::move(out.items);
        layout.width = out.width;
        layout.ascent = out.ascent;
        layout.depth = out.depth;
        return layout;
    }

private:
    // Searches depth first and gives the first match, the node itself included, or null.
    static const KatexNode *find(const KatexNode &node, QStringView className)
    {
        if (node.hasClass(className))
            return &node;
        for (const KatexNode &child : node.children) {
            if (const KatexNode *found = find(child, className))
                return found;
        }
        return nullptr;
    }

    // Works out an element's context from its parent's and its own classes. Later assignments
    // override earlier ones, so the order of the blocks matters: a family imposed by the parent
    // comes after the font rules, and the operator fonts come after that.
    static Ctx derive(const KatexNode &node, const Ctx &parent)
    {
        Ctx ctx = parent;
        // The copy brought along the parent's child rules, which are meant for this level and not
        // for those below. They are cleared here and applied from the parent just after.
        ctx.childAlign.reset();
        ctx.grandchildAlign.reset();
        ctx.childFamily.reset();
        if (parent.childAlign)
            ctx.align = *parent.childAlign;
        // Moves a rule one level nearer. "mfrac" sets the grandchild rule, its child turns that
        // into a child rule, and the grandchild then takes it as its own alignment.
        if (parent.grandchildAlign)
            ctx.childAlign = parent.grandchildAlign;
        if (node.hasClass(u"sizing") || node.hasClass(u"fontsize-ensurer")) {
            const int from = sizeClass(node.classes, u"reset-size");
            const int to = sizeClass(node.classes, u"size");
            // The factor is relative to the size being reset. "reset-size6 size3" gives 0.7 / 1.0;
            // inside it "reset-size3 size1" gives 0.5 / 0.7, which brings the product to 0.5.
            if (from && to)
                ctx.em *= kKatexSizes[size_t(to - 1)] / kKatexSizes[size_t(from - 1)];
        }
        for (const FontRule &rule : katexFontRules()) {
            if (!node.hasClass(QStringView(rule.className)))
                continue;
            if (rule.family)
                ctx.family = *rule.family;
            if (rule.bold)
                ctx.bold = *rule.bold;
            if (rule.italic)
                ctx.italic = *rule.italic;
        }
        // In a delimiter the classes size1 to size4 name the fonts KaTeX_Size1 to KaTeX_Size4, not
        // text sizes.
        if (node.hasClass(u"delimsizing")) {
            static constexpr std::array<MathFamily, 4> sizes
                = {MathFamily::size1, MathFamily::size2, MathFamily::size3, MathFamily::size4};
            for (int n = 1; n <= 4; ++n) {
                const QString name = u"size"_s + QString::number(n);
                if (node.hasClass(name))
                    ctx.family = sizes[size_t(n - 1)];
            }
        }
        // Comes from a parent with "delim-size1" or "delim-size4", whose direct children are the
        // pieces of a stacked delimiter. It is applied after the font rules so that it overrides
        // them.
        if (parent.childFamily)
            ctx.family = *parent.childFamily;
        if (node.hasClass(u"delim-size1"))
            ctx.childFamily = MathFamily::size1;
        if (node.hasClass(u"delim-size4"))
            ctx.childFamily = MathFamily::size4;
        if (node.hasClass(u"op-symbol")) {
            if (node.hasClass(u"small-op"))
                ctx.family = MathFamily::size1;
            if (node.hasClass(u"large-op"))
                ctx.family = MathFamily::size2;
        }
        if (std::optional<QColor> color = cssColor(node.style, u"color"_s))
            ctx.color = color;
        // These classes align the element's own content, while the ones further down hand an
        // alignment to children or grandchildren.
        if (node.hasClass(u"msupsub") || node.hasClass(u"svg-align") || node.hasClass(u"cd-label-left"))
            ctx.align = Align::left;
        if (node.hasClass(u"mover") || node.hasClass(u"munder") || node.hasClass(u"x-arrow"))
            ctx.align = Align::center;
        if (node.hasClass(u"cd-label-right"))
            ctx.align = Align::right;
        if (node.hasClass(u"mfrac"))
            ctx.grandchildAlign = Align::center;
        if (node.hasClass(u"op-limits") || node.hasClass(u"accent") || node.hasClass(u"col-align-c"))
            ctx.childAlign = Align::center;
        if (node.hasClass(u"col-align-l"))
            ctx.childAlign = Align::left;
        if (node.hasClass(u"col-align-r"))
            ctx.childAlign = Align::right;
        return ctx;
    }

    // Sets a text on one baseline, with the box's width as the pen position. Characters the font
    // has join a single glyph run, while the others gather in pending and are set by
    // fallbackText() at their place in between.
    Box text(const QString &text, const Ctx &ctx)
    {
        Box box;
        const KatexFont font = resolveFont(ctx.family, ctx.bold, ctx.italic);
        const QRawFont &raw = m_fonts.fonts[size_t(font)];
        const qreal unit = m_fonts.unitsPerEm[size_t(font)];
        // When the font could not be loaded, the whole text is set in the system's font.
        if (!raw.isValid() || unit <= 0)
            return fallbackText(text, ctx);
        KatexFormulaLayout::Glyphs run;
        run.font = font;
        run.size = ctx.em;
        run.color = ctx.color;
        QString pending;
        // Has to run before each glyph from KaTeX's font and once at the end. It advances the pen
        // past the gathered characters, and without it the next glyph would land on top of them.
        auto flushFallback = [&] {
            if (pending.isEmpty())
                return;
            Box fallback = fallbackText(pending, ctx);
            box.place(fallback, box.width, 0);
            box.width += fallback.width;
            box.ascent = std::max(box.ascent, fallback.ascent);
            box.depth = std::max(box.depth, fallback.depth);
            pending.clear();
        };
        const QList<uint> codes = text.toUcs4();
        for (const uint code : codes) {
            // A zero-width space takes no room and would otherwise send the text to the fallback
            // font.
            if (code == 0x200B)
                continue;
            const char32_t c = char32_t(code);
            const QString one = QString::fromUcs4(&c, 1);
            const QList<quint32> glyphs
                = raw.supportsCharacter(code) ? raw.glyphIndexesForString(one) : QList<quint32>();
            // Glyph 0 is a font's sign for a missing character, so it goes to the fallback as
            // well.
            if (glyphs.size() != 1 || glyphs.front() == 0) {
                pending.append(one);
                continue;
            }
            flushFallback();
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
            run.glyphs.append(glyphs.front());
            run.positions.append(QPointF(box.width, 0));
            run.text.append(one);
            // Advances are in font units: 500 of 1000 units at a size of 0.7 em move the pen by
            // 0.35.
            box.width += (advances.isEmpty() ? 0 : advances.front().x()) / unit * ctx.em;
        }
        flushFallback();
        // The height is that of the font, not of the glyphs, as for a line of text in CSS. A lone
        // dot gets the same box height as a tall letter.
        box.ascent = std::max(box.ascent, raw.ascent() / unit * ctx.em);
        box.depth = std::max(box.depth, raw.descent() / unit * ctx.em);
        if (!run.glyphs.isEmpty())
            box.items.glyphs.push_back(std::move(run));
        return box;
    }

    // A character none of KaTeX's fonts has: the system's font, measured at a large size.
    static Box fallbackText(const QString &text, const Ctx &ctx)
    {
        // Measuring at 100 pixels keeps pixel rounding small against the result: an advance of 55
        // pixels at a size of 1 em gives 0.55.
        constexpr int reference = 100;
        QFont font;
        font.setPixelSize(reference);
        font.setBold(ctx.bold);
        font.setItalic(ctx.italic);
        const QFontMetricsF metrics(font);
        Box box;
        box.width = metrics.horizontalAdvance(text) / reference * ctx.em;
        box.ascent = metrics.ascent() / reference * ctx.em;
        box.depth = metrics.descent() / reference * ctx.em;
        box.items.texts.push_back({text, QPointF(0, 0), ctx.em, ctx.bold, ctx.italic, ctx.color});
        return box;
    }

    // A row of inline content.
    Box sequence(const KatexNode &node, const Ctx &ctx, qreal containing)
    {
        // Children stand side by side on a common baseline, so widths add up while ascent and
        // depth take the largest value.
        Box box;
        for (const KatexNode &child : node.children) {
            Box part = child.isText ? text(child.text, ctx) : element(child, ctx, containing);
            box.place(part, box.width, 0);
            box.width += part.width;
            box.ascent = std::max(box.ascent, part.ascent);
            box.depth = std::max(box.depth, part.depth);
        }
        return box;
    }

    // Makes the box of one span with what it contains. The steps follow the CSS box model from
    // inside out: content, size, special boxes, padding, borders, background, vertical alignment,
    // relative offset, margins. Each step works on the box the previous one left, so moving one
    // changes the result. A negative containing width means that the container's width is not
    // known yet.
    Box element(const KatexNode &node, const Ctx &parent, qreal containing)
    {
        // SVG elements are not spans and are drawn by svgHolder(). The "vlist-s" span is a spacer,
        // and the MathML branch repeats the formula in another form, so these give an empty box.
        if (node.tag != u"span"_s || node.hasClass(u"vlist-s") || node.hasClass(u"katex-mathml"))
            return {};
        const Ctx ctx = derive(node, parent);
        const qreal em = ctx.em;
        const QHash<QString, QString> &style = node.style;
        Box box;
        // Tells whether the content sets the height. If it does not, the height of the style
        // applies further down.
        bool inFlow = false;
        // Pictures are placed over the box and take no part in the row, so a node that holds one
        // skips sequence() and gets its size from its style.
        const bool holdsSvg = std::any_of(node.children.begin(), node.children.end(), [](const KatexNode &c) {
            return c.tag == u"svg"_s || c.hasClass(u"brace-left") || c.hasClass(u"halfarrow-left");
        });
        if (node.hasClass(u"vlist-t")) {
            box = vlist(node, ctx);
            inFlow = true;
        } else if (!holdsSvg) {
            box = sequence(node, ctx, -1);
            // An empty span without class or style does not count as content, so it does not keep
            // the style's height from being used.
            inFlow = std::any_of(node.children.begin(), node.children.end(), [](const KatexNode &c) {
                return c.isText || !c.children.empty() || !c.style.isEmpty() || !c.classes.isEmpty();
            });
        }
        // Widths of inline-blocks.
        const qreal minWidth = cssLength(style, u"min-width"_s, em).value_or(0);
        std::optional<qreal> width;
        // In a container 3 wide, "width:50%" gives 1.5 and a fraction's line without a percentage
        // takes the full 3. While the container's width is unknown the result is the minimum width
        // or 0, so such a box does not widen the stack it is in.
        if (isPercentWide(node))
            width = std::max(minWidth, containing >= 0 ? containing * cssPercent(style, u"width"_s).value_or(1) : 0);
        else if (std::optional<qreal> explicitWidth = cssLength(style, u"width"_s, em))
            width = explicitWidth;
        else if (node.hasClass(u"nulldelimiter"))
            width = 0.12 * em;
        // A width from the style replaces that of the content, which may then stick out. The
        // minimum width is a floor in both branches.
        if (width)
            box.width = std::max(*width, minWidth);
        else
            box.width = std::max(box.width, minWidth);
        const std::optional<qreal> height = cssLength(style, u"height"_s, em);
        // This is how struts work: they hold nothing, and their height becomes the ascent until a
        // vertical alignment moves part of it below the baseline.
        if (!inFlow && height) {
            box.ascent = *height;
            box.depth = 0;
        }
        // Comes after width and height are set, because the picture is fitted to the box.
        if (holdsSvg)
            svgHolder(node, ctx, box);
        if (isLine(node)) {
            // The line sits on the baseline and reaches up by its thickness, 0.04 em unless the
            // style gives a border width.
            const qreal thickness = cssLength(style, u"border-bottom-width"_s, em).value_or(0.04 * em);
            box.ascent = thickness;
            box.depth = 0;
            box.items.rules.push_back({QRectF(0, -thickness, box.width, thickness), ctx.color, true, false});
        }
        // KaTeX draws its rule boxes with two borders: the right border's width is the rule's
        // width, and the top border's width is its height.
        if (node.hasClass(u"rule")) {
            const qreal w = cssLength(style, u"border-right-width"_s, em).value_or(0);
            const qreal h = cssLength(style, u"border-top-width"_s, em).value_or(0);
            box.width = w;
            box.ascent = h;
            box.depth = 0;
            box.items.rules.push_back({QRectF(0, -h, w, h), ctx.color, false, false});
        }
        // The bar's thickness is likewise a border width, but its height is the element's own.
        if (node.hasClass(u"vertical-separator")) {
            const qreal w = cssLength(style, u"border-right-width"_s, em).value_or(0.04 * em);
            const qreal h = height.value_or(0);
            box.width = w;
            box.ascent = h;
            box.depth = 0;
            box.items.rules.push_back({QRectF(0, -h, w, h), ctx.color, true, false});
        }
        // An accent takes no width, so it does not push the base letter's box wider; its ink is
        // still drawn.
        if (node.hasClass(u"accent-body") && !node.hasClass(u"accent-full"))
            box.width = 0;
        // Laps take no room in the row. With content 0.6 wide, "llap" moves the ink by -0.6 so
        // that it ends at the current point, "clap" by -0.3 so that it is centred there, and the
        // others leave it starting there.
        if (node.hasClass(u"rlap") || node.hasClass(u"llap") || node.hasClass(u"clap") || node.hasClass(u"thinbox")) {
            const qreal inner = box.width;
            if (node.hasClass(u"llap"))
                box.translateItems(-inner, 0);
            else if (node.hasClass(u"clap"))
                box.translateItems(-inner / 2, 0);
            box.width = 0;
        }
        // Padding and borders.
        const qreal padLeft = cssLength(style, u"padding-left"_s, em).value_or(0) + classPadding(node, em);
        const qreal padRight = cssLength(style, u"padding-right"_s, em).value_or(0) + classPadding(node, em);
        // The left padding moves the content, and both sides widen the box: with the 0.3 em of
        // "boxpad" on each side, content 1 wide moves by 0.3 and its box becomes 1.6.
        if (padLeft != 0 || padRight != 0) {
            box.translateItems(padLeft, 0);
            box.width += padLeft + padRight;
        }
        // After the padding, so that a frame surrounds it, and before the margins, which lie
        // outside the frame.
        borders(node, ctx, box);
        if (std::optional<QColor> background = cssColor(style, u"background-color"_s)) {
            const KatexFormulaLayout::Rule fill {QRectF(0, -box.ascent, box.width, box.height()), background, false,
                                                 true};
            // Put ahead of the rules already in the box, so that drawing them in order leaves
            // frames and fraction lines on top of the fill.
            box.items.rules.insert(box.items.rules.begin(), fill);
        }
        // Vertical alignment by a length: the box moves up.
        if (std::optional<qreal> shift = cssLength(style, u"vertical-align"_s, em)) {
            // A strut 1 em high with "vertical-align:-0.25em" goes from ascent 1 and depth 0 to
            // ascent 0.75 and depth 0.25. The total height stays the same.
            box.ascent += *shift;
            box.depth -= *shift;
            box.translateItems(0, -*shift);
        }
        // Relative positioning moves the paint, not the box.
        const qreal top = cssLength(style, u"top"_s, em).value_or(0) - cssLength(style, u"bottom"_s, em).value_or(0);
        const qreal left = cssLength(style, u"left"_s, em).value_or(0);
        // A positive top moves the ink down and a positive bottom moves it up. Ascent and depth
        // keep their values, so the neighbours do not move.
        box.translateItems(left, top);
        // Margins.
        qreal marginLeft = cssLength(style, u"margin-left"_s, em).value_or(0);
        qreal marginRight = cssLength(style, u"margin-right"_s, em).value_or(0);
        // The index of a root is moved right and then overlapped by the surd: the margins sum to
        // about -0.28 em, which is how much narrower its box gets. A left margin in the style
        // switches both defaults off.
        if (node.hasClass(u"root") && !style.contains(u"margin-left"_s)) {
            marginLeft = 0.27777778 * em;
            marginRight = -0.55555556 * em;
        }
        // Takes back the 0.2 em that "cancel-pad" adds on each side, so a strike may reach past
        // its content without taking room in the row.
        if (node.hasClass(u"cancel-lap")) {
            marginLeft = -0.2 * em;
            marginRight = -0.2 * em;
        }
        if (node.hasClass(u"angl"))
            marginRight += 0.03889 * em;
        if (marginLeft != 0) {
            box.translateItems(marginLeft, 0);
        }
        // Negative margins make the box narrower than its ink, and the next box in the row then
        // overlaps it.
        box.width += marginLeft + marginRight;
        return box;
    }

    // Padding that the style sheet gives by class, used for the left and the right side alike and
    // added to what the style attribute says. The first class that matches decides.
    static qreal classPadding(const KatexNode &node, qreal em)
    {
        if (node.hasClass(u"x-arrow-pad"))
            return 0.5 * em;
        if (node.hasClass(u"boxpad"))
            return 0.3 * em;
        if (node.hasClass(u"cancel-pad"))
            return 0.2 * em;
        if (node.hasClass(u"anglpad"))
            return 0.03889 * em;
        return 0;
    }

    // Works out the thickness of the four sides and then adds a rule for each that is above zero.
    // The box keeps its size.
    static void borders(const KatexNode &node, const Ctx &ctx, Box &box)
    {
        const qreal em = ctx.em;
        qreal top = 0, right = 0, bottom = 0, left = 0;
        if (node.hasClass(u"fbox") || node.hasClass(u"fcolorbox")) {
            const qreal all = cssLength(node.style, u"border-width"_s, em).value_or(0.04 * em);
            top = right = bottom = left = all;
        } else if (std::optional<qreal> all = cssLength(node.style, u"border-width"_s, em);
                   all && node.style.value(u"border-style"_s) == u"solid"_s) {
            top = right = bottom = left = *all;
        }
        if (node.hasClass(u"angl")) {
            // The angle has a top and a right side, so the other two keep what was found above.
            top = right = 0.049 * em;
        }
        if (node.hasClass(u"sout"))
            bottom = 0.08 * em;
        if (top == 0 && right == 0 && bottom == 0 && left == 0)
            return;
        // Without a border colour the frame takes the text's colour, as in CSS.
        std::optional<QColor> color = cssColor(node.style, u"border-color"_s);
        if (!color)
            color = ctx.color;
        // Border boxes: KaTeX sizes its framed boxes with their borders inside.
        const QRectF r(0, -box.ascent, box.width, box.height());
        // A strike-out uses the bottom thickness, but its line lies along the top edge of its box.
        // Returning here keeps it from being drawn again as a bottom border.
        if (node.hasClass(u"sout")) {
            box.items.rules.push_back({QRectF(0, -box.ascent, box.width, bottom), color, true, false});
            return;
        }
        if (top > 0)
            box.items.rules.push_back({QRectF(r.left(), r.top(), r.width(), top), color, true, false});
        if (bottom > 0)
            box.items.rules.push_back({QRectF(r.left(), r.bottom() - bottom, r.width(), bottom), color, true, false});
        if (left > 0)
            box.items.rules.push_back({QRectF(r.left(), r.top(), left, r.height()), color, true, false});
        if (right > 0)
            box.items.rules.push_back({QRectF(r.right() - right, r.top(), right, r.height()), color, true, false});
    }

    // A stack of rows: each row's baseline is placed by its strut and its
    // offset, the stack's baseline is the bottom of its first row.
    Box vlist(const KatexNode &table, const Ctx &ctx)
    {
        Box box;
        std::vector<const KatexNode *> rows;
        for (const KatexNode &row : table.children) {
            if (!row.isText && row.hasClass(u"vlist-r"))
                rows.push_back(&row);
        }
        if (rows.empty())
            return box;
        // Each level of the table goes through derive(), although rows and cells draw nothing
        // themselves. Alignments meant for children and grandchildren count levels, so skipping
        // one would apply them in the wrong place.
        const Ctx rowCtx = derive(*rows.front(), ctx);
        const KatexNode *cell = nullptr;
        for (const KatexNode &c : rows.front()->children) {
            if (!c.isText && c.hasClass(u"vlist")) {
                cell = &c;
                break;
            }
        }
        if (!cell)
            return box;
        const Ctx cellCtx = derive(*cell, rowCtx);
        // The heights are those KaTeX wrote into the styles, not the sum of the contents: the
        // first row's cell gives the ascent, and the second row's, when there is one, the depth.
        box.ascent = cssLength(cell->style, u"height"_s, cellCtx.em).value_or(0);
        if (rows.size() > 1) {
            for (const KatexNode &c : rows[1]->children) {
                if (!c.isText && c.hasClass(u"vlist"))
                    box.depth = cssLength(c.style, u"height"_s, derive(c, derive(*rows[1], ctx)).em).value_or(0);
            }
        }
        // One element of the stack with its laid-out content. The baseline is its offset from the
        // stack's baseline, positive downwards, and the parts are kept so that the content can be
        // laid out again.
        struct Entry {
            const KatexNode *wrapper;
            Ctx ctx;
            qreal baseline;
            qreal marginLeft;
            qreal marginRight;
            Box content;
            bool percent;
            std::vector<const KatexNode *> parts;
        };
        std::vector<Entry> entries;
        qreal width = 0;
        for (const KatexNode &wrapper : cell->children) {
            if (wrapper.isText)
                continue;
            Entry entry {&wrapper, derive(wrapper, cellCtx), 0, 0, 0, {}, false, {}};
            const qreal em = entry.ctx.em;
            qreal strut = 0;
            for (const KatexNode &part : wrapper.children) {
                if (part.isText)
                    continue;
                // This strut is not drawn. Its height says how far the wrapper's baseline lies
                // below the wrapper's top.
                if (part.hasClass(u"pstrut")) {
                    strut = cssLength(part.style, u"height"_s, em).value_or(0);
                    continue;
                }
                entry.parts.push_back(&part);
                entry.percent = entry.percent || isPercentWide(part);
            }
            // With "top:-3.063em" and a strut of 2.7em the sum is -0.363, so the baseline lies
            // 0.363 em above the stack's, as for a superscript.
            entry.baseline = cssLength(wrapper.style, u"top"_s, em).value_or(0) + strut;
            entry.marginLeft = cssLength(wrapper.style, u"margin-left"_s, em).value_or(0);
            entry.marginRight = cssLength(wrapper.style, u"margin-right"_s, em).value_or(0);
            // First pass, with the width unknown: boxes that fill the stack count as 0 or their
            // minimum width, so the other entries decide how wide it gets.
            entry.content = row(entry.parts, entry.ctx, -1);
            width = std::max(width, entry.marginLeft + entry.content.width + entry.marginRight);
            entries.push_back(std::move(entry));
        }
        for (Entry &entry : entries) {
            const qreal inner = width - entry.marginLeft - entry.marginRight;
            // Second pass, now with a known width. For a numerator 1.2 wide and a denominator 0.8
            // wide, the line between them was 0 wide at first and becomes 1.2 here.
            if (entry.percent)
                entry.content = row(entry.parts, entry.ctx, inner);
            // Centring splits the spare room: the denominator 0.8 wide in a stack of 1.2 starts at
            // 0.2.
            qreal x = entry.marginLeft;
            if (entry.ctx.align == Align::center)
                x += (inner - entry.content.width) / 2;
            else if (entry.ctx.align == Align::right)
                x += inner - entry.content.width;
            box.place(entry.content, x, entry.baseline);
        }
        box.width = width;
        return box;
    }

    // Does what sequence() does, but for a chosen list of nodes, so that the strut is left out.
    Box row(const std::vector<const KatexNode *> &parts, const Ctx &ctx, qreal containing)
    {
        Box box;
        for (const KatexNode *part : parts) {
            Box child = element(*part, ctx, containing);
            box.place(child, box.width, 0);
            box.width += child.width;
            box.ascent = std::max(box.ascent, child.ascent);
            box.depth = std::max(box.depth, child.depth);
        }
        return box;
    }

    // An inline-block whose picture is SVG, absolutely placed over its box:
    // the SVG fills the box (or, for braces and half arrows, its share of it).
    void svgHolder(const KatexNode &node, const Ctx &ctx, Box &box)
    {
        // The box's area, with its top at minus the ascent. A picture that is a direct child fills
        // it and is clipped to it.
        const QRectF frame(0, -box.ascent, box.width, box.height());
        for (const KatexNode &child : node.children) {
            if (child.tag == u"svg"_s) {
                svg(child, ctx, frame, frame, box);
                continue;
            }
            if (child.isText)
                continue;
            const Ctx childCtx = derive(child, ctx);
            const qreal h = cssLength(child.style, u"height"_s, childCtx.em).value_or(frame.height());
            // The pieces of a brace take 0.251, 0.5 and 0.251 of the width. The left one ends at
            // 0.251 while the middle one starts at 0.25, and this small overlap keeps a gap from
            // showing at the joint. The two half arrows overlap in the same way with 0.502 each.
            QRectF part;
            if (child.hasClass(u"brace-left"))
                part = QRectF(frame.left(), frame.top(), frame.width() * 0.251, h);
            else if (child.hasClass(u"brace-center"))
                part = QRectF(frame.left() + frame.width() * 0.25, frame.top(), frame.width() * 0.5, h);
            else if (child.hasClass(u"brace-right"))
                part = QRectF(frame.right() - frame.width() * 0.251, frame.top(), frame.width() * 0.251, h);
            else if (child.hasClass(u"halfarrow-left"))
                part = QRectF(frame.left(), frame.top(), frame.width() * 0.502, h);
            else if (child.hasClass(u"halfarrow-right"))
                part = QRectF(frame.right() - frame.width() * 0.502, frame.top(), frame.width() * 0.502, h);
            else
                continue;
            for (const KatexNode &picture : child.children) {
                if (picture.tag == u"svg"_s)
                    svg(picture, childCtx, part, part, box);
            }
        }
    }

    // Maps the viewBox onto the viewport as preserveAspectRatio demands and adds the shapes with
    // their clip. Without a complete viewBox the coordinates are just moved to the viewport's
    // corner and not scaled.
    static void svg(const KatexNode &svg, const Ctx &ctx, const QRectF &viewport, const QRectF &clip, Box &box)
    {
        const QStringList viewBox = svg.attributes.value(u"viewBox"_s).split(u' ', Qt::SkipEmptyParts);
        QTransform transform;
        if (viewBox.size() == 4) {
            const qreal minX = viewBox[0].toDouble();
            const qreal minY = viewBox[1].toDouble();
            const qreal vbWidth = viewBox[2].toDouble();
            const qreal vbHeight = viewBox[3].toDouble();
            // An empty viewBox draws nothing; it would also make the scales below divide by zero.
            if (vbWidth <= 0 || vbHeight <= 0)
                return;
            // The default is the one SVG defines: fit entirely and centre on both axes.
            const QString aspect = svg.attributes.value(u"preserveAspectRatio"_s, u"xMidYMid meet"_s);
            qreal sx = viewport.width() / vbWidth;
            qreal sy = viewport.height() / vbHeight;
            qreal tx = viewport.left();
            qreal ty = viewport.top();
            if (!aspect.startsWith(u"none"_s)) {
                // "slice" takes the larger scale and fills the viewport, "meet" the smaller one
                // and stays inside it. A viewBox of 400000 by 1080 sliced into 1 by 1.08 em has
                // the scales 0.0000025 and 0.001; with 0.001 the shaft runs for 400 em and the
                // clip cuts it at 1.
                const qreal s = aspect.contains(u"slice"_s) ? std::max(sx, sy) : std::min(sx, sy);
                sx = sy = s;
                // The room left over, negative where the picture is cut. The alignment decides how
                // much of it goes before the picture, and a minimum alignment adds nothing.
                const qreal spareX = viewport.width() - vbWidth * s;
                const qreal spareY = viewport.height() - vbHeight * s;
                if (aspect.contains(u"xMid"_s))
                    tx += spareX / 2;
                else if (aspect.contains(u"xMax"_s))
                    tx += spareX;
                if (aspect.contains(u"YMid"_s))
                    ty += spareY / 2;
                else if (aspect.contains(u"YMax"_s))
                    ty += spareY;
            }
            // The viewBox's own corner has to land on the computed corner, hence the subtraction
            // of its scaled origin.
            transform = QTransform(sx, 0, 0, sy, tx - minX * sx, ty - minY * sy);
        } else {
            transform = QTransform::fromTranslate(viewport.left(), viewport.top());
        }
        for (const KatexNode &shape : svg.children) {
            if (shape.tag == u"path"_s) {
                // Mapped to ems first, because the clip and the tolerances of
                // withoutCoveredRectangles() are in ems too.
                const QPainterPath path
                    = withoutCoveredRectangles(transform.map(parseKatexSvgPath(shape.attributes.value(u"d"_s))), clip);
                // A stroke width of 0 marks a filled outline; the lines below carry their
                // thickness instead.
                box.items.paths.push_back({path, clip, ctx.color, 0});
            } else if (shape.tag == u"line"_s) {
                // A percentage is a share of the viewport's extent, so "100%" is its far edge. A
                // plain number is scaled like the picture, by a factor of 1 when there is no
                // viewBox.
                auto coordinate = [&](const QString &name, qreal extent) {
                    const QString value = shape.attributes.value(name);
                    if (value.endsWith(u'%'))
                        return QStringView(value).chopped(1).toDouble() / 100 * extent;
                    return value.toDouble() * transform.m11();
                };
                QPainterPath path;
                path.moveTo(viewport.left() + coordinate(u"x1"_s, viewport.width()),
                            viewport.top() + coordinate(u"y1"_s, viewport.height()));
                path.lineTo(viewport.left() + coordinate(u"x2"_s, viewport.width()),
                            viewport.top() + coordinate(u"y2"_s, viewport.height()));
                QString strokeWidth = shape.attributes.value(u"stroke-width"_s);
                // Used when the line gives no width in ems.
                qreal stroke = 0.04 * ctx.em;
                if (strokeWidth.endsWith(u"em"_s))
                    stroke = QStringView(strokeWidth).chopped(2).toDouble() * ctx.em;
                box.items.paths.push_back({path, clip, ctx.color, stroke});
            }
        }
    }

    KatexThreadFonts &m_fonts;
};

// Rounds to two decimals and avoids a minus sign on zero: -0.004 rounds to a negative zero, which
// equals 0 and is printed as "0.00".
QString fixed(qreal value)
{
    const qreal rounded = std::round(value * 100) / 100;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

} // namespace

QString katexFontName(KatexFont font)
{
    return QString::fromUtf16(kKatexFontNames[size_t(font)]);
}

// Looks in the standard data directories first and then in /usr/share, which the environment may
// have left out of them. An empty result means not installed, and the text is then set in the
// system's font.
QString katexFontFile(KatexFont font)
{
    const QString name = u"fonts/truetype/katex/"_s + katexFontName(font) + u".ttf"_s;
    QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, name);
    if (found.isEmpty() && QFile::exists(u"/usr/share/"_s + name))
        found = u"/usr/share/"_s + name;
    return found;
}

// The engine is made anew for each layout, which costs little because the fonts stay with the
// thread.
std::optional<KatexFormulaLayout> layOutKatexTree(const KatexNode &root)
{
    return KatexLayoutEngine().layOut(root);
}

// Gives nothing both for HTML that cannot be parsed and for a tree without a "katex-html" part.
std::optional<KatexFormulaLayout> layOutKatexHtml(const QString &html)
{
    const std::optional<KatexNode> root = parseKatexHtml(html);
    if (!root)
        return std::nullopt;
    return layOutKatexTree(*root);
}

// Writes one line for the box and one for each item, grouped as glyphs, texts, rules and paths.
// Numbers are rounded by fixed(), so differences too small to change the second decimal do not
// show.
QString describeKatexLayout(const KatexFormulaLayout &layout)
{
    QStringList lines;
    lines.append(u"box %1 %2 %3"_s.arg(fixed(layout.width), fixed(layout.ascent), fixed(layout.depth)));
    // The colour appears just where one was set, so an item that takes the default has no suffix.
    auto colour = [](const std::optional<QColor> &color) { return color ? u" "_s + color->name() : QString(); };
    for (const auto &run : layout.glyphs) {
        QStringList at;
        for (const QPointF &p : run.positions)
            at.append(fixed(p.x()) + u',' + fixed(p.y()));
        lines.append(u"glyphs %1 %2 \"%3\" %4%5"_s.arg(katexFontName(run.font), fixed(run.size), run.text,
                                                       at.join(u' '), colour(run.color)));
    }
    for (const auto &text : layout.texts) {
        lines.append(u"text %1 \"%2\" %3,%4%5"_s.arg(fixed(text.size), text.text, fixed(text.origin.x()),
                                                     fixed(text.origin.y()), colour(text.color)));
    }
    for (const auto &rule : layout.rules) {
        lines.append(u"rule %1,%2 %3x%4%5%6"_s.arg(fixed(rule.rect.x()), fixed(rule.rect.y()), fixed(rule.rect.width()),
                                                   fixed(rule.rect.height()),
                                                   rule.background ? u" background"_s : QString(), colour(rule.color)));
    }
    for (const auto &path : layout.paths) {
        // Describes the part inside the clip, because an arrow's shaft or a surd's bar may run far
        // beyond it.
        const QRectF shown = path.path.boundingRect().intersected(path.clip.adjusted(-1e-6, -1e-6, 1e-6, 1e-6));
        lines.append(u"path %1,%2 %3x%4 in %5,%6 %7x%8%9"_s
                         .arg(fixed(shown.x()), fixed(shown.y()), fixed(shown.width()), fixed(shown.height()),
                              fixed(path.clip.x()), fixed(path.clip.y()), fixed(path.clip.width()),
                              fixed(path.clip.height()))
                         .arg(path.strokeWidth > 0 ? u" stroke"_s : QString()));
    }
    return lines.join(u'\n');
}

// Reads the path data with one index and keeps the current point, the start of the subpath and the
// last control point. An unknown command or a missing number ends the reading, and the path built
// up to there is returned.
QPainterPath parseKatexSvgPath(QStringView data)
{
    QPainterPath path;
    // SVG fills by the nonzero rule: KaTeX's arrows and surds draw their shafts twice.
    path.setFillRule(Qt::WindingFill);
    qsizetype i = 0;
    auto skip = [&] {
        while (i < data.size() && (data[i].isSpace() || data[i] == u','))
            ++i;
    };
    // Takes the longest text that can be a number and stops there, so numbers need no separator:
    // "10-5" gives 10 and -5, and "1.5.5" gives 1.5 and 0.5. Without a digit it reports failure
    // through ok.
    auto number = [&](bool &ok) {
        skip();
        const qsizetype start = i;
        if (i < data.size() && (data[i] == u'-' || data[i] == u'+'))
            ++i;
        bool dot = false;
        bool digits = false;
        while (i < data.size()) {
            const QChar c = data[i];
            if (c.isDigit()) {
                digits = true;
                ++i;
            } else if (c == u'.' && !dot) {
                dot = true;
                ++i;
            } else if ((c == u'e' || c == u'E') && digits) {
                ++i;
                if (i < data.size() && (data[i] == u'-' || data[i] == u'+'))
                    ++i;
            } else {
                break;
            }
        }
        ok = digits;
        return ok ? data.sliced(start, i - start).toDouble() : 0.0;
    };
    QChar command;
    QPointF current;
    QPointF start;
    QPointF lastControl;
    QChar lastCommand;
    while (true) {
        skip();
        if (i >= data.size())
            break;
        // A number where a command could stand repeats the last command, so "L1 2 3 4" draws two
        // lines. Before the first command there is nothing to repeat, and the reading ends.
        if (data[i].isLetter()) {
            command = data[i++];
        } else if (command.isNull()) {
            break;
        }
        const bool relative = command.isLower();
        const QChar kind = command.toUpper();
        // Lower-case commands count from the current point, upper-case ones from the origin.
        const QPointF base = relative ? current : QPointF();
        bool ok = true;
        if (kind == u'Z') {
            path.closeSubpath();
            // After closing, the pen is back where the subpath began, and a relative command that
            // follows counts from there. The command is cleared because it takes no numbers and so
            // cannot be repeated by one.
            current = start;
            lastCommand = kind;
            command = QChar();
            continue;
        }
        if (kind == u'M' || kind == u'L' || kind == u'T') {
            const qreal x = number(ok);
            const qreal y = ok ? number(ok) : 0;
            if (!ok)
                break;
            const QPointF p = base + QPointF(x, y);
            if (kind == u'M') {
                path.moveTo(p);
                start = p;
                // Further pairs after a move are lines, as SVG defines: "M0 0 1 1" moves to 0,0
                // and draws to 1,1.
                command = relative ? u'l' : u'L';
            } else if (kind == u'T') {
                // The control point is the last one mirrored at the current point: from 4,0 with
                // the last control at 2,3 it is 6,-3. Without a quadratic curve just before, the
                // current point itself serves.
                const QPointF control
                    = (lastCommand == u'Q' || lastCommand == u'T') ? 2 * current - lastControl : current;
                path.quadTo(control, p);
                lastControl = control;
            } else {
                path.lineTo(p);
            }
            current = p;
        } else if (kind == u'H' || kind == u'V') {
            const qreal v = number(ok);
            if (!ok)
                break;
            // One axis changes and the other keeps its value, so the base point is not used here.
            if (kind == u'H')
                current.setX(relative ? current.x() + v : v);
            else
                current.setY(relative ? current.y() + v : v);
            path.lineTo(current);
        } else if (kind == u'C' || kind == u'S' || kind == u'Q') {
            // A C brings two control points and the end. An S leaves out the first control point,
            // and a Q has just one, so both read two points.
            const int count = kind == u'C' ? 3 : 2;
            std::array<QPointF, 3> p;
            for (int k = 0; k < count && ok; ++k) {
                const qreal x = number(ok);
                const qreal y = ok ? number(ok) : 0;
                // In a relative curve the points count from where the curve starts, not from each
                // other, so the base stays fixed during the loop.
                p[size_t(k)] = base + QPointF(x, y);
            }
            if (!ok)
                break;
            if (kind == u'C') {
                path.cubicTo(p[0], p[1], p[2]);
                lastControl = p[1];
                current = p[2];
            } else if (kind == u'S') {
                // Mirrors the second control point of the cubic curve before it, which makes the
                // joint smooth. After another command the current point is used.
                const QPointF first
                    = (lastCommand == u'C' || lastCommand == u'S') ? 2 * current - lastControl : current;
                path.cubicTo(first, p[0], p[1]);
                lastControl = p[0];
                current = p[1];
            } else {
                path.quadTo(p[0], p[1]);
                lastControl = p[0];
                current = p[1];
            }
        } else if (kind == u'A') {
            // Arcs do not occur in KaTeX's pictures: a straight segment keeps the outline closed.
            std::array<qreal, 7> a {};
            // The radii, the rotation and the two flags are read to step over them; the last two
            // numbers are the end point.
            for (qreal &v : a) {
                v = number(ok);
                if (!ok)
                    break;
            }
            if (!ok)
                break;
            current = base + QPointF(a[5], a[6]);
            path.lineTo(current);
        } else {
            break;
        }
        // The kind is stored rather than the command, which a move has already turned into a line.
        // S and T look at it to decide whether there is a control point to mirror.
        lastCommand = kind;
    }
    return path;
}

} // namespace nolk
