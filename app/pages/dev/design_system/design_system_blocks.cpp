/*
 * Builds the widgets that sections of the design-system catalogue are put together from, and draws
 * their cached lines of text. A builder hands its content to a fresh widget without a parent and
 * returns it, so the caller has to place the result in a layout or under a parent, which then owns
 * it. Whole sections come from nesting the smaller builders: header, showcases and inventory cards
 * in one column. Spacing is read from `context` while building and stored as whole pixels, so a
 * later change of theme needs the blocks built again. dsLineHeight() and dsDrawLine() keep results
 * in function statics without a lock and must stay on one thread.
 */
#include "app/pages/dev/design_system/design_system_blocks.h"

#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The width of both the name and the value column of dsScaleRow(). Each row has a layout of its
// own, so only this fixed width lines the rows up as a table.
constexpr int kDsScaleColumn = 220;

// Two or more specimens that stand side by side from a width on, else one above the other.
class DsResponsive final : public QWidget {
public:
    // Starts stacked, whatever the width; the first resize event picks the real direction. The
    // layout takes the children over as children of this widget, and the stretch of 1 given to
    // each makes their shares of a row equal.
    DsResponsive(const QList<QWidget *> &children, int spacing, int breakWidth)
        : m_break(breakWidth)
    {
        m_box = new QBoxLayout(QBoxLayout::TopToBottom, this);
        m_box->setContentsMargins(0, 0, 0, 0);
        m_box->setSpacing(spacing);
        for (QWidget *child : children)
            m_box->addWidget(child, 1);
    }
    // The layout's direction is the only record of the current mode, so there is no flag to keep
    // in step with it.
    bool isRow() const { return m_box->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The break width itself already counts as wide: with a break of 720, a width of 719
        // stacks the children and 720 puts them side by side.
        const QBoxLayout::Direction direction = width() >= m_break ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (direction != m_box->direction()) {
            m_box->setDirection(direction);
            // In a row the children are held to the top, so that a short specimen keeps its own
            // height beside a tall one. Back in a column the alignment has to be cleared again.
            // Every item was added as a widget, so widget() is not null here.
            for (int i = 0; i < m_box->count(); ++i)
                m_box->setAlignment(m_box->itemAt(i)->widget(),
                                    direction == QBoxLayout::LeftToRight ? Qt::AlignTop : Qt::Alignment());
            // The other direction has another size hint, so the parent layout must be told to ask
            // for it again. This runs only when the direction flips, not on every resize.
            updateGeometry();
        }
        QWidget::resizeEvent(event);
    }

private:
    QBoxLayout *m_box = nullptr;
    int m_break = 0;
};

// Has no default case, so a compiler can warn when an enumerator is added. `planned` leaves the
// switch and shares the final return with any value that is not named above.
NolkTone dsCoverageTone(DsCoverage coverage)
{
    switch (coverage) {
    case DsCoverage::ready: return NolkTone::success;
    case DsCoverage::calibrating: return NolkTone::accent;
    case DsCoverage::planned: break;
    }
    return NolkTone::warning;
}

// Paints a background only. It sets no size and no layout, so the caller has to fix its size or
// let a layout stretch it.
class DsFilledBox final : public QWidget {
public:
    DsFilledBox(const QColor &fill, qreal radius)
        : m_fill(fill)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        dsFillRounded(painter, QRectF(rect()), m_fill, m_radius);
    }

private:
    QColor m_fill;
    qreal m_radius = 0;
};

// Tiles of one size in runs that wrap, placed by arithmetic: grids of icons and
// swatches hold hundreds and are laid out again on every switch.
class DsTileGrid final : public QWidget {
public:
    // The tiles must have their final size before they come here: the first one's size is read
    // once and used for all, and later changes to a tile are not followed.
    DsTileGrid(const QList<QWidget *> &tiles, int spacing)
        : m_tiles(tiles)
        , m_spacing(spacing)
    {
        // Becoming children before the grid is first shown lets the tiles appear with it, without
        // a show() for each.
        for (QWidget *tile : tiles)
            tile->setParent(this);
        if (!tiles.isEmpty())
            m_tile = tiles.first()->size();
        // The policy's flag and hasHeightForWidth() both say that the height follows from the
        // width. Without that a surrounding layout would use the height of sizeHint(), which is
        // that of a single column.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Division rounded up. With 10 tiles of 148 by 100, a spacing of 12 and a width of 628,
        // perRow() is 640 / 160 = 4, rows is (10 + 3) / 4 = 3 and the height is 3 * 100 + 2 * 12 =
        // 324. Zero rows return 0, since (rows - 1) would otherwise take a gap away.
        const int rows = int((m_tiles.size() + perRow(width) - 1) / perRow(width));
        return rows > 0 ? rows * m_tile.height() + (rows - 1) * m_spacing : 0;
    }
    // The preferred width is one tile, with the height of all tiles stacked beneath each other.
    // The height for the width really given comes from heightForWidth().
    QSize sizeHint() const override { return QSize(m_tile.width(), heightForWidth(m_tile.width())); }
    QSize minimumSizeHint() const override { return QSize(m_tile.width(), 0); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The same perRow() that heightForWidth() uses, so the tiles placed here fill exactly the
        // rows that the height was computed for.
        const int columns = perRow(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (qsizetype i = 0; i < m_tiles.size(); ++i) {
            const int x = int(i % columns) * (m_tile.width() + m_spacing);
            const int y = int(i / columns) * (m_tile.height() + m_spacing);
            // Right-to-left mirrors x within the width. For tiles 148 wide and 12 apart in a width
            // of 628, the first of a row moves from x 0 to 480 and the fourth from 480 to 0.
            m_tiles.at(i)->move(rtl ? width() - x - m_tile.width() : x, y);
        }
    }

private:
    // A row of n tiles has n - 1 gaps, so one spacing is added to the width before dividing. Two
    // tiles of 148 with a gap of 12 need 308: (308 + 12) / 160 is 2, where 308 / 160 would give 1.
    // The floor of 1 keeps a column in a grid narrower than a tile and keeps the callers from
    // dividing by zero.
    int perRow(int width) const { return std::max(1, (width + m_spacing) / (m_tile.width() + m_spacing)); }

    QList<QWidget *> m_tiles;
    int m_spacing;
    QSize m_tile;
};

} // namespace

QWidget *dsTileGrid(const QList<QWidget *> &tiles, int spacing, const QString &key)
{
    auto *grid = new DsTileGrid(tiles, spacing);
    if (!key.isEmpty())
        grid->setObjectName(key);
    return grid;
}

// Leaves the painter with antialiasing on, no pen and `fill` as its brush. Callers that go on
// drawing must set their own pen and brush, or save and restore around the call.
void dsFillRounded(QPainter &painter, const QRectF &box, const QColor &fill, qreal radius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
}

qreal dsLineHeight(const NolkTextStyle &style)
{
    static QHash<QString, qreal> heights;
    // The font's key says nothing of the line height set in the style, so that is added; otherwise
    // two styles of one font would share the first one's height. 0 stands for a height that is not
    // set.
    const QString key = style.font().key() + u'|' + QString::number(style.height.value_or(0));
    const auto it = heights.constFind(key);
    if (it != heights.constEnd())
        return *it;
    const qreal height = style.lineHeight();
    heights.insert(key, height);
    return height;
}

void dsDrawLine(QPainter &painter, const QRectF &box, const QString &text, const NolkTextStyle &style,
                const QColor &color, Qt::Alignment align)
{
    // The width is part of the key because the cut text depends on it, taken in whole pixels.
    // Colour and alignment are left out, as they are applied at each draw, so one shaped line
    // serves both light and dark themes.
    static QHash<QString, QStaticText> lines;
    const QFont font = style.font();
    const QString key = font.key() + u'|' + QString::number(int(box.width())) + u'|' + text;
    auto it = lines.find(key);
    if (it == lines.end()) {
        // Bounded: a theme's few hundred lines, times the styles looked at.
        if (lines.size() > 8192)
            lines.clear();
        // Cut to the width before shaping, then marked as plain text so that characters such as <
        // are drawn and not read as markup. prepare() does the layout now, for an untransformed
        // painter. The insert comes after any clear(), which leaves `it` pointing at a live entry.
        QStaticText line(QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
        line.setTextFormat(Qt::PlainText);
        line.prepare(QTransform(), font);
        it = lines.insert(key, line);
    }
    const qreal x = align & Qt::AlignHCenter ? box.left() + (box.width() - it->size().width()) / 2 : box.left();
    // Must be the font given to prepare(), or Qt lays the text out again while drawing and the
    // cache gains nothing.
    painter.setFont(font);
    painter.setPen(color);
    painter.drawStaticText(QPointF(x, box.top() + (box.height() - it->size().height()) / 2), *it);
}

QWidget *dsFilledBox(const QColor &fill, qreal radius)
{
    return new DsFilledBox(fill, radius);
}

QWidget *dsSectionHeader(const QWidget *context, const DsCategory &category)
{
    return dsSectionHeader(context, category.number, category.title, category.description);
}

QWidget *dsSectionHeader(const QWidget *context, const QString &number, const QString &titleText,
                         const QString &description)
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(context).stackRelated()));
    column->addWidget(new NolkMonoLabel(number, NolkTextTone::meta, NolkTextWeight::medium));
    auto *title = new NolkText(titleText, NolkTextVariant::display, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setHeading(true);
    column->addWidget(title);
    column->addWidget(
        new NolkText(description, NolkTextVariant::bodyLarge, NolkTextTone::secondary, NolkTextWeight::regular));
    return header;
}

QWidget *dsSectionBody(const QWidget *context, const QList<QWidget *> &children)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(context).sectionDefault()));
    for (QWidget *child : children)
        column->addWidget(child);
    // Takes up the height left over, so that the blocks of a short section stay together at the
    // top of the page.
    column->addStretch(1);
    return body;
}

QWidget *dsWrap(const QList<QWidget *> &children, int spacing, const QString &key)
{
    auto *holder = new QWidget;
    if (!key.isEmpty())
        holder->setObjectName(key);
    // Made on `holder`, so the widgets added below become its children and go with it.
    auto *wrap = new MeetingRecordWrapLayout(spacing, spacing, holder);
    for (QWidget *child : children)
        wrap->addWidget(child);
    return holder;
}

QWidget *dsColumn(const QList<QWidget *> &children, int spacing, Qt::Alignment align)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // An empty `align` lets a child fill the column's width; with a horizontal flag it is held to
    // its preferred width instead.
    for (QWidget *child : children)
        column->addWidget(child, 0, align);
    return holder;
}

QWidget *dsRow(const QList<QWidget *> &children, int spacing, bool stretchEnd)
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget *child : children)
        row->addWidget(child);
    // The stretch absorbs the spare width, so the children keep to the leading end. Without it the
    // layout shares the spare width among the children themselves.
    if (stretchEnd)
        row->addStretch(1);
    return holder;
}

QWidget *dsResponsive(const QList<QWidget *> &children, int spacing, int breakWidth, const QString &key)
{
    auto *holder = new DsResponsive(children, spacing, breakWidth);
    if (!key.isEmpty())
        holder->setObjectName(key);
    return holder;
}

QWidget *dsScaleRow(const QWidget *context, const QString &name, const QString &value, QWidget *specimen)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    const NolkSpaceMetrics space = nolkSpace(context);
    line->setContentsMargins(0, int(space.stackRelated()), 0, int(space.stackRelated()));
    line->setSpacing(int(space.insetCard()));
    auto *nameText = new NolkText(name, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::regular);
    nameText->setMaxLines(2);
    nameText->setFixedWidth(kDsScaleColumn);
    line->addWidget(nameText, 0, Qt::AlignTop);
    auto *valueText = new NolkMonoLabel(value, NolkTextTone::meta, NolkTextWeight::medium);
    valueText->setObjectName(u"ds-scale-value"_s);
    valueText->setFixedWidth(kDsScaleColumn);
    line->addWidget(valueText, 0, Qt::AlignTop);
    // The specimen may be null. A stretch then takes its place, so that the name and value columns
    // stay where they are in rows that have a specimen.
    if (specimen)
        line->addWidget(specimen, 1);
    else
        line->addStretch(1);
    return row;
}

// One specimen block: a title, an optional caption and the specimen, in an outlined surface.
QWidget *dsShowcase(const QWidget *context, const QString &title, const QString &caption, QWidget *child)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const NolkSpaceMetrics space = nolkSpace(context);
    column->setSpacing(int(space.insetCard()));
    // Title and caption sit in a layout of their own, because they stand closer together than the
    // heading and the specimen do. An empty caption adds no widget and so leaves no gap.
    auto *heading = new QVBoxLayout;
    heading->setSpacing(int(space.inlineTight()));
    heading->addWidget(
        new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold));
    if (!caption.isEmpty())
        heading->addWidget(
            new NolkText(caption, NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular));
    column->addLayout(heading);
    column->addWidget(child);
    auto *surface = new NolkSurface(NolkSurfaceVariant::outline, content);
    const int gutter = int(space.pageGutter());
    surface->setPadding(QMargins(gutter, gutter, gutter, gutter));
    return surface;
}

// The fixed width and the limits of two lines for the name and four for the note keep the cards of
// one inventory alike. The name takes the spare width, which pushes the badge to the far end; the
// badge is aligned to the top, so it stays beside the first line when the name wraps.
static QWidget *dsInventoryCard(const QWidget *context, const DsInventoryItem &item)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(context).stackRelated()));
    auto *top = new QHBoxLayout;
    auto *name = new NolkText(item.name, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::semibold);
    name->setMaxLines(2);
    top->addWidget(name, 1);
    top->addWidget(new NolkBadge(dsCoverageName(item.coverage), dsCoverageTone(item.coverage)), 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(new NolkMonoLabel(item.source.toUpper(), NolkTextTone::meta));
    auto *note = new NolkText(item.note, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    note->setMaxLines(4);
    column->addWidget(note);
    auto *card = new NolkSurface(NolkSurfaceVariant::outline, content);
    card->setObjectName(u"ds-inventory-card"_s);
    card->setFixedWidth(240);
    return card;
}

QWidget *dsInventoryShowcase(const QWidget *context, const DsCategory &category)
{
    QWidget *child = nullptr;
    // A category without inventory still gets its block, with a line of text where the cards would
    // be, so `child` is set on both paths.
    if (category.inventory.isEmpty()) {
        child = new NolkText(dsText(u"inventoryEmpty"), NolkTextVariant::body, NolkTextTone::secondary,
                             NolkTextWeight::regular);
    } else {
        child = new QWidget;
        const int spacing = int(nolkSpace(context).insetControl());
        auto *wrap = new MeetingRecordWrapLayout(spacing, spacing, child);
        for (const DsInventoryItem &item : category.inventory)
            wrap->addWidget(dsInventoryCard(context, item));
    }
    return dsShowcase(context, dsText(u"inventoryTitle"), dsText(u"inventoryCaption"), child);
}

QWidget *dsCoverageBadges(const QWidget *context, const DsCategory &category)
{
    const DsCoverageCounts counts = dsCoverageCounts(category);
    auto *badges = new QWidget;
    badges->setObjectName(u"ds-coverage-badges"_s);
    const int spacing = int(nolkSpace(context).stackRelated());
    auto *wrap = new MeetingRecordWrapLayout(spacing, spacing, badges);
    // Ready and planned are shown even at zero, calibrating only when there is some: counts of 3,
    // 0 and 2 give "3 READY" and "2 PLANNED". The tones repeat those of dsCoverageTone() and have
    // to be changed along with it.
    wrap->addWidget(new NolkBadge(QString::number(counts.ready) + u" READY"_s, NolkTone::success));
    if (counts.calibrating > 0)
        wrap->addWidget(new NolkBadge(QString::number(counts.calibrating) + u" CALIBRATING"_s, NolkTone::accent));
    wrap->addWidget(new NolkBadge(QString::number(counts.planned) + u" PLANNED"_s, NolkTone::warning));
    return badges;
}

QWidget *dsCategorySection(const QWidget *context, const QString &key, const QList<QWidget *> &showcases)
{
    const DsCategory &category = dsCategoryByKey(key);
    // The order of this list is the order on the page. Unlike dsProductCategorySection(), this
    // section shows no coverage badges.
    QList<QWidget *> children {dsSectionHeader(context, category)};
    children.append(showcases);
    children.append(dsInventoryShowcase(context, category));
    return dsSectionBody(context, children);
}

QString dsIconAsset(const char *name)
{
    // Only puts the path together: "search" gives "assets/icons/nolk/search.svg". Whether such an
    // icon exists is not checked here.
    return u"assets/icons/nolk/"_s + QString::fromLatin1(name) + u".svg"_s;
}

void dsNothing()
{
}

NolkText *dsLine(const QString &text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight)
{
    return new NolkText(text, variant, tone, weight);
}

NolkButton *dsButton(const QString &label, NolkButtonVariant variant, NolkControlSize size,
                     std::function<void()> onPressed)
{
    auto *button = new NolkButton(label);
    button->setVariant(variant);
    button->setSize(size);
    button->setOnPressed(std::move(onPressed));
    return button;
}

// The generic section of a category: header, coverage, a note on its specimens, inventory.
QWidget *dsProductCategorySection(const QWidget *context, const DsCategory &category)
{
    // The same column as dsSectionBody() makes, built by hand, so a change to the margins, the
    // spacing or the closing stretch there has to be repeated here.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(context).sectionDefault()));
    column->addWidget(dsSectionHeader(context, category));
    column->addWidget(dsCoverageBadges(context, category));
    // Holds a sentence with the category's label filled in, in place of live controls.
    column->addWidget(dsShowcase(context, dsText(u"specimenTitle"), dsText(u"specimenCaption"),
                                 new NolkText(dsText(u"specimenText", {category.label}), NolkTextVariant::body,
                                              NolkTextTone::secondary, NolkTextWeight::regular)));
    column->addWidget(dsInventoryShowcase(context, category));
    column->addStretch(1);
    return body;
}

} // namespace nolk
