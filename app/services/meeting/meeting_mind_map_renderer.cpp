/*
 * Turns markdown into a left-to-right tree picture in PNG form. `parse` builds the outline,
 * `buildLayout` wraps and measures each text and collects the column widths, `measureSubtrees`
 * sums heights from the leaves up, and `place` assigns rectangles from the root down. Each of
 * these passes needs the results of the one before. Painting then reuses the measured text
 * layouts, in logical units that a painter scale turns into pixels. `render` gathers colours and
 * font on the calling thread and hands the rest to a worker.
 */
#include "app/services/meeting/meeting_mind_map_renderer.h"

#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/design_style/nolk_design_style_package.h"
#include "app/theme/design_style/nolk_style_resolver.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kPngEncodeFailed = u"思维导图 PNG 编码失败";
constexpr qreal kLineHeight = 1.35;
// Text only, without padding: the widest pill is 180 + 2 * 16 = 212, whereas the minimum node
// width below already includes the padding.
constexpr qreal kMaxTextWidth = 180;
constexpr qreal kMinNodeWidth = 96;
constexpr qreal kNodePaddingX = 16;
constexpr qreal kNodePaddingY = 12;
constexpr qreal kMargin = 32;
constexpr qreal kColumnGap = 64;
constexpr qreal kSiblingGap = 20;
constexpr qreal kMinHeight = 240;

// Keeps a link's label and drops its target, then removes the emphasis marks wherever they stand:
// "[**Plan**](x)" becomes "Plan". The result may be empty, which callers have to check.
QString cleanText(QString text)
{
    static const QRegularExpression kLink(u"\\[([^\\]]+)\\]\\([^)]+\\)"_s);
    static const QRegularExpression kMarks(u"[*_`~]"_s);
    text.replace(kLink, u"\\1"_s);
    text.remove(kMarks);
    return text.trimmed();
}

// Children are held by pointer so that a node keeps its address while its parent's vector grows;
// `parse` relies on this for the raw pointers in its stack and in `last`.
struct MutableNode {
    QString text;
    std::vector<std::unique_ptr<MutableNode>> children;

    MeetingMindMapNode freeze() const
    {
        MeetingMindMapNode node {text, {}};
        node.children.reserve(qsizetype(children.size()));
        for (const auto &child : children)
            node.children.append(child->freeze());
        return node;
    }
};

// An open ancestor during parsing. The pointer is borrowed from the tree that the root owns.
struct NodeLevel {
    int level = 0;
    MutableNode *node = nullptr;
};

// Move-only because of the text layout it owns. `subtreeHeight` is valid after `measureSubtrees`,
// `rect` after `place`.
struct LayoutNode {
    int depth = 0;
    std::unique_ptr<QTextLayout> text;
    qreal textHeight = 0;
    qreal width = 0;
    qreal height = 0;
    std::vector<LayoutNode> children;
    qreal subtreeHeight = 0;
    QRectF rect;
};

// Sizes are in pixels rather than points, so the layout does not depend on the screen's DPI.
QFont fontFor(int depth, const QString &family)
{
    QFont font(family);
    font.setPixelSize(depth == 0 ? 16 : 14);
    font.setWeight(depth == 0 ? QFont::DemiBold : depth == 1 ? QFont::Medium : QFont::Normal);
    return font;
}

// Measures the node's text once; the layout is kept for painting.
LayoutNode buildLayout(const MeetingMindMapNode &node, int depth, const QString &family,
                       std::vector<qreal> &columnWidths)
{
    LayoutNode out;
    out.depth = depth;
    QString text = node.text;
    // QTextLayout breaks lines at the Unicode line separator, not at a newline character.
    text.replace(u'\n', QChar::LineSeparator);
    const QFont font = fontFor(depth, family);
    out.text = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.text->setTextOption(option);
    const qreal lineHeight = font.pixelSize() * kLineHeight;
    qreal widest = 0;
    qreal y = 0;
    out.text->beginLayout();
    for (QTextLine line = out.text->createLine(); line.isValid(); line = out.text->createLine()) {
        line.setLineWidth(kMaxTextWidth);
        // Lines advance by a fixed pitch, 14 * 1.35 = 18.9 below the root, and each is centred in
        // its slot whatever height the font reports.
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        widest = std::max(widest, line.naturalTextWidth());
        y += lineHeight;
    }
    out.text->endLayout();
    out.textHeight = y;
    // A wrapped text takes the whole 180; one that fits, its widest line.
    qreal intrinsic = 0;
    const QFontMetricsF metrics(font);
    for (const QString &hardLine : node.text.split(u'\n'))
        intrinsic = std::max(intrinsic, metrics.horizontalAdvance(hardLine));
    widest = intrinsic > kMaxTextWidth ? kMaxTextWidth : std::max(widest, intrinsic);
    // A text 50 wide gives 50 + 32 = 82 and is raised to 96.
    out.width = std::max(std::ceil(widest) + 2 * kNodePaddingX, kMinNodeWidth);
    out.height = out.textHeight + 2 * kNodePaddingY;
    // The vector is shared by the whole recursion and indexed by depth, so a column ends up as
    // wide as its widest node in any branch.
    if (columnWidths.size() <= size_t(depth))
        columnWidths.resize(size_t(depth) + 1, 0);
    columnWidths[size_t(depth)] = std::max(columnWidths[size_t(depth)], out.width);
    out.children.reserve(size_t(node.children.size()));
    for (const MeetingMindMapNode &child : node.children)
        out.children.push_back(buildLayout(child, depth + 1, family, columnWidths));
    return out;
}

// Children come first, as a parent's band is the larger of its own height and its children's
// stacked with gaps. Two one-line leaves of 18.9 + 24 = 42.9 need 42.9 * 2 + 20 = 105.8, more than
// a one-line root's 45.6. The early return for leaves also keeps `size() - 1` from wrapping
// around.
void measureSubtrees(LayoutNode &node)
{
    if (node.children.empty()) {
        node.subtreeHeight = node.height;
        return;
    }
    qreal sum = 0;
    for (LayoutNode &child : node.children) {
        measureSubtrees(child);
        sum += child.subtreeHeight;
    }
    sum += kSiblingGap * qreal(node.children.size() - 1);
    node.subtreeHeight = std::max(node.height, sum);
}

void place(LayoutNode &node, qreal bandTop, const std::vector<qreal> &columnX)
{
    node.rect = QRectF(columnX[size_t(node.depth)], bandTop + (node.subtreeHeight - node.height) / 2, node.width,
                       node.height);
    if (node.children.empty())
        return;
    qreal block = kSiblingGap * qreal(node.children.size() - 1);
    for (const LayoutNode &child : node.children)
        block += child.subtreeHeight;
    // Non-zero only when the node is taller than its stacked children, which are then centred
    // beside it.
    qreal top = bandTop + (node.subtreeHeight - block) / 2;
    for (LayoutNode &child : node.children) {
        place(child, top, columnX);
        top += child.subtreeHeight + kSiblingGap;
    }
}

void paintConnections(QPainter &painter, const LayoutNode &node)
{
    for (const LayoutNode &child : node.children) {
        const QPointF from(node.rect.right(), node.rect.center().y());
        const QPointF to(child.rect.left(), child.rect.center().y());
        const qreal midX = (from.x() + to.x()) / 2;
        QPainterPath path(from);
        // Each control point shares the height of its end, so the curve leaves and arrives
        // horizontally.
        path.cubicTo(QPointF(midX, from.y()), QPointF(midX, to.y()), to);
        painter.drawPath(path);
        paintConnections(painter, child);
    }
}

void paintNodes(QPainter &painter, const LayoutNode &node, const MeetingMindMapColors &colors)
{
    const qreal radius = node.height / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(node.depth == 0 ? colors.rootFill : colors.nodeFill);
    painter.drawRoundedRect(node.rect, radius, radius);
    // The text layout draws with the painter's pen, so the colour must be set after the pill was
    // filled without an outline.
    painter.setPen(node.depth == 0 ? colors.rootText : node.depth == 1 ? colors.branchText : colors.leafText);
    node.text->draw(&painter,
                    QPointF(node.rect.left() + kNodePaddingX, node.rect.top() + (node.height - node.textHeight) / 2));
    for (const LayoutNode &child : node.children)
        paintNodes(painter, child, colors);
}

// Falls back when the style package is not available or does not resolve the token.
QColor semanticColor(const NolkColors &colors, const QString &token, const QColor &fallback)
{
    if (const NolkDesignStylePackage *package = NolkDesignStyleCatalog::peek(colors.designStyleId)) {
        const BrightnessScheme scheme
            = colors.brightness == Brightness::Dark ? BrightnessScheme::dark : BrightnessScheme::light;
        if (const std::optional<QColor> color = package->resolveColor(token, scheme))
            return *color;
    }
    return fallback;
}

} // namespace

MeetingMindMapColors MeetingMindMapColors::from(const NolkColors &colors)
{
    // Positional: the order must match the field order of `MeetingMindMapColors`.
    return {colors.backgroundCanvas,
            colors.borderDefault,
            colors.actionPrimary,
            colors.textInverse,
            colors.textSecondary,
            semanticColor(colors, u"color.text.hint"_s, colors.textMeta),
            semanticColor(colors, u"color.background.muted"_s, colors.actionAccentSoft)};
}

// The first usable line becomes the root at level 0 whatever its own level, so all later headings
// and bullets land below it. Later plain lines extend the text of the node added last. With "# A",
// "## B", "## C", B goes under A; for C the search skips B, as 2 is not below 2, and finds A
// again.
std::optional<MeetingMindMapNode> MeetingMindMapRenderer::parse(const QString &markdown)
{
    static const QRegularExpression kHeading(u"^\\s{0,3}(#{1,6})\\s+(.+?)\\s*#*\\s*$"_s);
    static const QRegularExpression kBullet(u"^(\\s*)[-*+]\\s+(.+?)\\s*$"_s);
    std::unique_ptr<MutableNode> root;
    MutableNode *last = nullptr;
    std::vector<NodeLevel> stack;
    const QStringList lines = markdown.split(u'\n');
    for (QString line : lines) {
        // Done before matching, so that a tab counts as two spaces, one bullet level.
        line.replace(u'\t', u"  "_s);
        if (line.trimmed().isEmpty())
            continue;
        std::optional<int> level;
        QString text;
        if (const QRegularExpressionMatch heading = kHeading.match(line); heading.hasMatch()) {
            level = int(heading.capturedLength(1));
            text = cleanText(heading.captured(2));
        } else if (const QRegularExpressionMatch bullet = kBullet.match(line); bullet.hasMatch()) {
            // No indent gives level 1, two or three spaces level 2, four level 3.
            level = int(bullet.capturedLength(1) / 2) + 1;
            text = cleanText(bullet.captured(2));
        }
        if (!level) {
            const QString plain = cleanText(line.trimmed());
            if (plain.isEmpty())
                continue;
            if (!root) {
                root = std::make_unique<MutableNode>(MutableNode {plain, {}});
                last = root.get();
                stack = {{0, root.get()}};
            } else {
                last->text += u'\n' + plain;
            }
            continue;
        }
        // An item made only of marks is dropped and leaves the stack as it was.
        if (text.isEmpty())
            continue;
        if (!root) {
            root = std::make_unique<MutableNode>(MutableNode {text, {}});
            last = root.get();
            stack = {{0, root.get()}};
            continue;
        }
        MutableNode *parent = root.get();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->level < *level) {
                parent = it->node;
                break;
            }
        }
        parent->children.push_back(std::make_unique<MutableNode>(MutableNode {text, {}}));
        last = parent->children.back().get();
        // Closes siblings and deeper nodes, so the stack stays strictly rising. The root's 0 is
        // never removed, since parsed levels start at 1, and a parent is therefore always found.
        std::erase_if(stack, [&level](const NodeLevel &entry) { return entry.level >= *level; });
        stack.push_back({*level, last});
    }
    if (!root)
        return std::nullopt;
    return root->freeze();
}

MeetingMindMapRenderer::Outcome MeetingMindMapRenderer::renderNow(const QString &markdown,
                                                                  const MeetingMindMapColors &colors,
                                                                  const QString &fontFamily)
{
    const std::optional<MeetingMindMapNode> tree = parse(markdown);
    // No usable line is a success holding nothing, distinct from the error text returned below.
    if (!tree)
        return std::optional<MeetingMindMapRenderResult>();
    std::vector<qreal> columnWidths;
    LayoutNode root = buildLayout(*tree, 0, fontFamily, columnWidths);
    // There is at least the root's column, so `back()` is valid. Widths of 100 and 120 give
    // columns at 32 and 196 and a picture 348 wide.
    std::vector<qreal> columnX(columnWidths.size(), kMargin);
    for (size_t i = 1; i < columnWidths.size(); ++i)
        columnX[i] = columnX[i - 1] + columnWidths[i - 1] + kColumnGap;
    measureSubtrees(root);
    const QSizeF size(columnX.back() + columnWidths.back() + kMargin,
                      std::max(root.subtreeHeight + 2 * kMargin, kMinHeight));
    // Centres the tree vertically when the minimum height exceeds what it needs.
    place(root, (size.height() - root.subtreeHeight) / 2, columnX);

    // Twice the logical size, less only where a huge map would pass the pixel cap.
    qreal scale = 2;
    scale = std::min(scale, kMaxPixelSide / size.width());
    scale = std::min(scale, kMaxPixelSide / size.height());
    // The smallest limit wins and may fall below 1: a map of 1000 by 20000 is held to 0.8192 by
    // its height, while the pixel count alone would allow about 1.3.
    scale = std::min(scale, std::sqrt(qreal(kMaxPixels) / (size.width() * size.height())));
    QByteArray png;
    {
        QImage image(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(colors.canvas);
        {
            // The inner scope ends the painter before the image is encoded.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.scale(scale, scale);
            painter.setPen(QPen(colors.connection, 1));
            painter.setBrush(Qt::NoBrush);
            // Connections go first: they need the pen and the empty brush set above, which
            // `paintNodes` replaces, and the pills then lie over the curves.
            paintConnections(painter, root);
            paintNodes(painter, root, colors);
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A failed write may leave partial bytes; clearing them lets the empty check below report
        // the error.
        if (!image.save(&buffer, "PNG"))
            png.clear();
    }
    if (png.isEmpty())
        return kPngEncodeFailed.toString();
    return std::optional<MeetingMindMapRenderResult>(MeetingMindMapRenderResult {png, size, scale});
}

QCoro::Task<MeetingMindMapRenderer::Outcome> MeetingMindMapRenderer::render(QString markdown,
                                                                            std::optional<NolkColors> colors)
{
    const MeetingMindMapColors palette = MeetingMindMapColors::from(
        colors.value_or(NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::classic)));
    // Read here because the application font belongs to the GUI thread; the worker gets its own
    // copies of everything it uses.
    const QString family = QGuiApplication::font().family();
    QFuture<Outcome> work = QtConcurrent::run(
        [markdown = std::move(markdown), palette, family]() { return renderNow(markdown, palette, family); });
    co_return co_await work;
}

} // namespace nolk
