/*
 * Builds the widgets of the cloud storage page: the usage card with its bar and legend, the bar of
 * sort and type chips, and the file rows with their menus. They draw the data passed to their
 * constructors and send presses out through callbacks, so loading and deleting stay with the
 * owner. The filter bar does not change its own choice: a press is reported, and the owner answers
 * with setChoice(). Colours are picked as pointers to NolkColors members and turned into real
 * colours from the theme of the widget that paints. The filter bar and the rows close their
 * popovers when destroyed.
 */
#include "app/pages/settings/cloud/cloud_storage_views.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_popover.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kCloudMenuWidth = 156;
constexpr qreal kCloudFigurePx = 30;
constexpr qreal kCloudLegendDotPx = 7;
constexpr qreal kCloudRowIconPx = 20;

// Returns which colour member to use instead of a colour, so the caller reads it from the theme in
// force when it paints.
QColor NolkColors::*cloudUsageColorRole(CloudUsageColorKey key)
{
    switch (key) {
    case CloudUsageColorKey::recording: return &NolkColors::usageRecording;
    case CloudUsageColorKey::document: return &NolkColors::usageDocument;
    case CloudUsageColorKey::other: return &NolkColors::usageOther;
    }
    return &NolkColors::usageOther;
}

QString cloudFileTypeIcon(CloudTypeFilter kind)
{
    // The default branch serves file as well as all, so an item of kind file gets its icon there.
    switch (kind) {
    case CloudTypeFilter::recording: return u":/assets/icons/nolk/filetype-recording.svg"_s;
    case CloudTypeFilter::other: return u":/assets/icons/nolk/filetype-other.svg"_s;
    default: return u":/assets/icons/nolk/filetype-file.svg"_s;
    }
}

QString cloudTypeFilterChipLabel(const S &s, CloudTypeFilter filter)
{
    switch (filter) {
    case CloudTypeFilter::all: return s.commonAll();
    case CloudTypeFilter::recording: return s.settingsCloudFilterRecording();
    case CloudTypeFilter::file: return s.settingsCloudFilterFile();
    case CloudTypeFilter::other: return s.commonOther();
    }
    return s.commonAll();
}

// The order sets the chips' order on screen and must also match the enum's numbers: filterChip()
// uses int(filter) as an index, so all, recording, file and other have to be 0, 1, 2 and 3.
constexpr std::array kCloudFilters {CloudTypeFilter::all, CloudTypeFilter::recording, CloudTypeFilter::file,
                                    CloudTypeFilter::other};
// The order of the entries in the sort menu. Nothing uses it as an index, so it can be changed
// freely.
constexpr std::array kCloudSorts {CloudFileSort::dateDesc, CloudFileSort::dateAsc, CloudFileSort::sizeDesc,
                                  CloudFileSort::sizeAsc};

// The menu key and Shift+F10 open a context menu from the keyboard.
bool isCloudMenuKey(const QKeyEvent &key)
{
    // F10 needs Shift and no other modifier, so Ctrl+Shift+F10 is not taken. The menu key counts
    // with any modifiers.
    return key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
}

// "Start" and "end" of the menus are the reading sides.
NolkPopoverPlacement cloudMenuPlacement(const QWidget *anchor, bool atStart)
{
    const bool leftToRight = anchor->layoutDirection() == Qt::LeftToRight;
    // The flip for right to left happens here. With atStart true the result is bottomStart in a
    // left-to-right layout and bottomEnd in a right-to-left one; with atStart false it is the
    // reverse.
    return atStart == leftToRight ? NolkPopoverPlacement::bottomStart : NolkPopoverPlacement::bottomEnd;
}

// The legend's dot in its category's colour.
class CloudLegendSwatch final : public QWidget {
public:
    CloudLegendSwatch(CloudUsageColorKey key, QWidget *parent)
        : QWidget(parent)
        , m_key(key)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so a repaint after a theme change uses the new
        // one.
        painter.setBrush(nolkColors(this).*cloudUsageColorRole(m_key));
        const qreal radius = nolkShape(this).detail() / 2;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    CloudUsageColorKey m_key;
};

} // namespace

// A bound belongs to the higher tone: 0.59 is success, 0.6 is already warning, 0.79 is still
// warning, and 0.8 and above is danger.
NolkProgressTone cloudStorageProgressTone(const CloudStorageOverview &overview)
{
    const double ratio = overview.usageRatio();
    if (ratio < 0.6)
        return NolkProgressTone::success;
    if (ratio < 0.8)
        return NolkProgressTone::warning;
    return NolkProgressTone::danger;
}

QString cloudFileSortChipLabel(const S &s, CloudFileSort sort)
{
    switch (sort) {
    case CloudFileSort::dateDesc: return s.settingsCloudSortDateDesc();
    case CloudFileSort::dateAsc: return s.settingsCloudSortDateAsc();
    case CloudFileSort::sizeDesc: return s.settingsCloudSortSizeDesc();
    case CloudFileSort::sizeAsc: return s.settingsCloudSortSizeAsc();
    }
    return s.settingsCloudSortDateDesc();
}

// Turns the fractions into whole parts of 1000. A category with any use gets at least 1, so it
// doesn't vanish from the weights, while zero stays 0. Fractions of 0.5, 0.25 and 0.0002 give 500,
// 250 and 1, which leaves a rest of 249.
CloudUsageBarWeights cloudUsageBarWeights(const QList<CloudUsageLegendItem> &items)
{
    CloudUsageBarWeights result;
    int sum = 0;
    for (const double fraction : cloudUsageBarSegmentFractions(items)) {
        const int weight = fraction > 0 ? int(std::clamp(std::round(fraction * 1000), 1.0, 1000.0)) : 0;
        result.weights.append(weight);
        sum += weight;
    }
    // Raising tiny shares to 1 can push the sum past 1000. With 600, 400 and 1 the difference is
    // -1, and the clamp makes the rest 0.
    result.rest = std::clamp(1000 - sum, 0, 1000);
    return result;
}

// Category bar.

CloudUsageCategoryBar::CloudUsageCategoryBar(QList<CloudUsageLegendItem> items, QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_weights(cloudUsageBarWeights(m_items))
{
    // m_weights is computed from the member m_items, since the parameter has been moved from. That
    // needs m_items to be declared before m_weights in the class.
    setObjectName(u"cloud-usage-bar"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CloudUsageCategoryBar::sizeHint() const
{
    // The height follows the theme's spacing but doesn't drop below 6. The width is just a hint,
    // as the expanding size policy lets the layout stretch the bar.
    return {120, std::max(6, nolkPx(nolkSpace(this).inlineTight()))};
}

void CloudUsageCategoryBar::paintEvent(QPaintEvent *)
{
    const NolkColors c = nolkColors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    // Capped at half the height, which gives fully round ends: a track 6 high gets a radius of 3
    // at most.
    const qreal radius = std::min(nolkShape(this).statusPill(), track.height() / 2);
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    // The segments are plain rectangles; the clip gives the first and last of them the rounded
    // ends of the track.
    painter.setClipPath(clip);
    painter.fillRect(track, c.usageTrack);
    // The widths are shares of this total, not of 1000. Weights of 500, 250 and 1 with a rest of
    // 249 add up to 1000, so a track 200 wide gets segments of 100, 50 and 0.2. If the weights
    // alone make 1001, dividing by 1001 still ends the last segment at the edge of the track.
    int total = m_weights.rest;
    for (const int weight : m_weights.weights)
        total += weight;
    // Keeps a zero total out of the division below. The bare track is already painted by then.
    if (total <= 0)
        return;
    // The segments run from the left whatever the text direction.
    qreal x = track.left();
    // Weight i is painted in the colour of item i, so the weights must be in the order of the
    // items. Both sizes are tested, so lists of different length can't be read past their end.
    for (qsizetype i = 0; i < m_weights.weights.size() && i < m_items.size(); ++i) {
        const int weight = m_weights.weights.at(i);
        if (weight <= 0)
            continue;
        const qreal width = track.width() * weight / total;
        painter.fillRect(QRectF(x, track.top(), width, track.height()), c.*cloudUsageColorRole(m_items.at(i).colorKey));
        x += width;
    }
}

// Legend.

CloudLegendDot::CloudLegendDot(CloudUsageColorKey key, QString label, QWidget *parent)
    : QWidget(parent)
    , m_key(key)
    , m_dot(new CloudLegendSwatch(key, this))
    , m_label(new NolkText(std::move(label), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular,
                           this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    // The swatch has no size hint of its own, so without a fixed size the layout could shrink it
    // to nothing.
    m_dot->setFixedSize(nolkPx(kCloudLegendDotPx), nolkPx(kCloudLegendDotPx));
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
}

QString CloudLegendDot::label() const
{
    return m_label->text();
}

// Usage card.

CloudUsageCard::CloudUsageCard(const CloudStorageOverview &overview, QWidget *parent)
    : QWidget(parent)
    , m_overview(overview)
{
    setObjectName(u"cloud-usage-card"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(nolkSpace(this).stackRelated()));

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    m_figure
        = new NolkText(overview.usedLabel, NolkTextVariant::display, NolkTextTone::primary, NolkTextWeight::semibold);
    m_figure->setObjectName(u"cloud-usage-figure"_s);
    // Changes a copy of the label's font, so everything but the pixel size stays as the display
    // variant set it.
    QFont figureFont = m_figure->font();
    figureFont.setPixelSize(nolkPx(kCloudFigurePx));
    m_figure->setFont(figureFont);
    m_caption = new NolkText(overview.capacityLabel, NolkTextVariant::caption, NolkTextTone::secondary,
                             NolkTextWeight::regular);
    m_caption->setObjectName(u"cloud-usage-caption"_s);
    m_caption->setMaxLines(2);
    m_caption->setEllipsis(true);
    m_percent = new NolkMonoLabel(percentText(), NolkTextTone::primary, NolkTextWeight::medium);
    m_percent->setObjectName(u"cloud-usage-percent"_s);
    m_percent->setColorRole(percentColorRole());
    // The figures read left to right in every language; only their order mirrors.
    for (NolkText *text : {m_figure, m_caption, m_percent})
        text->setLayoutDirection(Qt::LeftToRight);
    header->addWidget(m_figure, 0, Qt::AlignBottom);
    // The caption takes the spare width, which pushes the percentage to the far edge. Where its
    // text sits inside that width is decided in applyDirection().
    header->addWidget(m_caption, 1, Qt::AlignBottom);
    header->addWidget(m_percent, 0, Qt::AlignBottom);
    column->addLayout(header);

    m_bar = new CloudUsageCategoryBar(overview.usageCategories);
    column->addWidget(m_bar);

    auto *legend = new QHBoxLayout;
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(nolkPx(nolkSpace(this).groupDefault()));
    QStringList legendTexts;
    // The label texts are gathered along the way, because the card's accessible description lists
    // them in the same order as the legend.
    for (const CloudUsageLegendItem &item : overview.usageCategories) {
        auto *dot = new CloudLegendDot(item.colorKey, item.label);
        legend->addWidget(dot);
        legendTexts.append(item.label);
    }
    legend->addStretch();
    column->addLayout(legend);

    auto *surface = new NolkSurface(NolkSurfaceVariant::card, content);
    const int inset = nolkPx(nolkSpace(this).insetCard());
    surface->setPadding(QMargins(inset, inset, inset, inset));
    surface->setBorderRadius(nolkShape(this).containerCard());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);

    // Read as one text: the use, the quota, the share, then the categories.
    setAccessibleName(overview.usedLabel + u" GB "_s + overview.capacityLabel + u", "_s + percentText());
    setAccessibleDescription(legendTexts.join(u", "_s));
    setFocusPolicy(Qt::NoFocus);
    // changeEvent() reacts to later changes of direction, so the first alignment has to be set
    // here, once the texts exist.
    applyDirection();
}

// Serves both the visible label and the accessible name, so the two can't differ.
QString CloudUsageCard::percentText() const
{
    return QString::number(m_overview.displayPercentRounded()) + u"%"_s;
}

// Being over quota is tested first and gives the danger colour whatever the ratio says. Otherwise
// the tone decides: a ratio of 0.7 gives the warning colour.
QColor NolkColors::*CloudUsageCard::percentColorRole() const
{
    if (m_overview.isOverQuota())
        return &NolkColors::statusDanger;
    switch (cloudStorageProgressTone(m_overview)) {
    case NolkProgressTone::success: return &NolkColors::statusSuccess;
    case NolkProgressTone::warning: return &NolkColors::statusWarning;
    default: return &NolkColors::statusDanger;
    }
}

// Searches the whole subtree, because the dots sit inside the surface's content and not directly
// under the card.
QList<CloudLegendDot *> CloudUsageCard::legend() const
{
    return findChildren<CloudLegendDot *>();
}

// Sorts by actual position, so the result shows the mirrored order too. It means something only
// once the layout has placed the three labels.
QList<QWidget *> CloudUsageCard::headerFromLeft() const
{
    QList<QWidget *> texts {m_figure, m_caption, m_percent};
    std::sort(texts.begin(), texts.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    return texts;
}

void CloudUsageCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        applyDirection();
    QWidget::changeEvent(event);
}

// The caption hugs the figure: to its right, or, mirrored, to its left.
void CloudUsageCard::applyDirection()
{
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The labels themselves stay left to right, so their alignment isn't mirrored for them; the
    // side has to be picked from the card's own direction.
    m_caption->setTextAlign(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    for (NolkText *text : {m_figure, m_caption, m_percent})
        text->setLayoutDirection(Qt::LeftToRight);
}

// Filter bar.

CloudFilterBar::CloudFilterBar(CloudTypeFilter filter, CloudFileSort sort,
                               std::function<void(CloudTypeFilter)> onFilterChanged,
                               std::function<void(CloudFileSort)> onSortChanged, QWidget *parent)
    : QWidget(parent)
    , m_filter(filter)
    , m_sort(sort)
    , m_onFilterChanged(std::move(onFilterChanged))
    , m_onSortChanged(std::move(onSortChanged))
{
    setObjectName(u"cloud-filter-bar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    // The chips start without labels. apply() sets them, so construction, a new choice and a
    // language change share one path.
    m_sortChip = new NolkChip(QString(), true);
    m_sortChip->setObjectName(u"cloud-sort-chip"_s);
    m_sortChip->setAppearance(NolkChipAppearance::soft);
    m_sortChip->setIcon(u":/assets/icons/nolk/icon-swap-vert.svg"_s);
    m_sortController = new NolkPopoverController(this);
    m_sortMenu = new NolkPopover(m_sortChip, this);
    m_sortMenu->setObjectName(u"cloud-sort-menu"_s);
    m_sortMenu->setController(m_sortController);
    m_sortMenu->setMinWidth(kCloudMenuWidth);
    m_sortMenu->setMaxWidth(kCloudMenuWidth);
    // Opening on click is off, because the chip's press handler opens the menu through the
    // controller. Hovering opens it too, after 80 ms.
    m_sortMenu->setOpenOnClick(false);
    m_sortMenu->setHoverOpenDelay(std::chrono::milliseconds(80));
    m_sortMenu->setHoverCloseDelay(std::chrono::milliseconds(160));
    m_sortChip->setOnPressed([this] { m_sortController->open(); });
    // The chip was handed to the popover as its anchor, so the popover is what goes into the row.
    row->addWidget(m_sortMenu);
    for (const CloudTypeFilter chipFilter : kCloudFilters) {
        auto *chip = new NolkChip(QString(), true);
        chip->setObjectName(u"cloud-filter-"_s + QString::number(int(chipFilter)));
        chip->setAppearance(NolkChipAppearance::soft);
        // A press reports the filter and leaves m_filter alone. The selected chip changes when the
        // owner calls setChoice().
        chip->setOnPressed([this, chipFilter] {
            if (m_onFilterChanged)
                m_onFilterChanged(chipFilter);
        });
        // The chips are appended in the order of kCloudFilters, which filterChip() relies on.
        m_filterChips.append(chip);
        row->addWidget(chip);
    }
    row->addStretch();
    apply();
}

// Closes an open menu while its controller still exists: child objects are deleted after this
// body, in the base class destructor.
CloudFilterBar::~CloudFilterBar()
{
    m_sortController->close();
}

// Takes over the choice without calling the callbacks, so the owner can call it from inside one of
// them without starting a loop.
void CloudFilterBar::setChoice(CloudTypeFilter filter, CloudFileSort sort)
{
    m_filter = filter;
    m_sort = sort;
    apply();
}

// Uses the enum's number as the index, see kCloudFilters. QList::value() gives null for a number
// outside the list.
NolkChip *CloudFilterBar::filterChip(CloudTypeFilter filter) const
{
    return m_filterChips.value(int(filter));
}

void CloudFilterBar::changeEvent(QEvent *event)
{
    // The labels depend on the language and the menu's placement on the direction, so either
    // change runs apply() again.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        apply();
    QWidget::changeEvent(event);
}

// Derives all labels, marks and menu entries from m_filter and m_sort, and calls no callback, so
// it can be repeated at any time. The menu entries are built anew because each carries its label
// and its selected mark.
void CloudFilterBar::apply()
{
    const S s = S::of(this);
    m_sortChip->setLabel(cloudFileSortChipLabel(s, m_sort));
    m_sortChip->setSemanticLabel(s.settingsCloudSortA11y() + u": "_s + cloudFileSortChipLabel(s, m_sort));
    m_sortMenu->setSemanticLabel(s.settingsCloudSortA11y());
    m_sortMenu->setPlacement(cloudMenuPlacement(this, true));
    QList<NolkPopoverAction> actions;
    for (const CloudFileSort sort : kCloudSorts) {
        NolkPopoverAction action;
        action.label = cloudFileSortChipLabel(s, sort);
        action.selected = sort == m_sort;
        action.onSelected = [this, sort] {
            if (m_onSortChanged)
                m_onSortChanged(sort);
        };
        actions.append(std::move(action));
    }
    m_sortMenu->setActions(std::move(actions));
    for (const CloudTypeFilter filter : kCloudFilters) {
        NolkChip *chip = filterChip(filter);
        chip->setLabel(cloudTypeFilterChipLabel(s, filter));
        chip->setSelected(filter == m_filter);
    }
}

// File rows.

CloudFileRowBody::CloudFileRowBody(const CloudFileGroupItem &item, QWidget *parent)
    : SettingsRowBase(parent)
    , m_icon(cloudFileTypeIcon(item.kind))
{
    setSemanticLabel(item.title);
    auto *row = new QHBoxLayout(this);
    const int inset = nolkPx(nolkSpace(this).insetControl());
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    auto *icon = new NolkIcon(m_icon);
    icon->setIconSize(kCloudRowIconPx);
    icon->setColorRole(&NolkColors::textSecondary);
    // Mouse events pass through the icon, and through the texts below, to the body itself, so
    // pressing works anywhere on the row.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    auto *title = new NolkText(item.title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    title->setObjectName(u"cloud-file-title"_s);
    auto *subtitle
        = new NolkText(item.subtitle, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    subtitle->setObjectName(u"cloud-file-subtitle"_s);
    for (NolkText *text : {title, subtitle}) {
        // One line each, cut with an ellipsis, so a long name doesn't make its row taller than the
        // others.
        text->setMaxLines(1);
        text->setEllipsis(true);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(text);
    }
    row->addLayout(texts, 1);
}

// The body and the menu button are siblings, not nested, so pressing the button doesn't also open
// the file. Any of the actions may be empty; it is then skipped.
CloudFileRow::CloudFileRow(const CloudFileGroupItem &item, CloudFileRowActions actions, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_actions(std::move(actions))
{
    setObjectName(u"cloud-file-row-"_s + item.groupId);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, nolkPx(nolkSpace(this).inlineTight()), 0);
    row->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    m_body = new CloudFileRowBody(item);
    m_body->setObjectName(u"cloud-file-open"_s);
    m_body->setOnPressed([this] {
        if (m_actions.onOpen)
            m_actions.onOpen();
    });
    // The body and the button are both watched, so the menu keys work with the focus on either.
    m_body->installEventFilter(this);
    row->addWidget(m_body, 1);

    const S s = S::of(this);
    m_more = new NolkIconButton(u":/assets/icons/nolk/ellipsis.svg"_s, s.commonMore());
    m_more->setObjectName(u"cloud-file-more"_s);
    m_more->setToolTip(s.commonMore());
    m_more->setSize(NolkControlSize::xs);
    m_more->installEventFilter(this);
    m_controller = new NolkPopoverController(this);
    m_menu = new NolkPopover(m_more, this);
    m_menu->setObjectName(u"cloud-file-menu"_s);
    m_menu->setController(m_controller);
    m_menu->setMinWidth(kCloudMenuWidth);
    m_menu->setMaxWidth(kCloudMenuWidth);
    // As in the filter bar, the press handler opens the menu through the controller instead of the
    // popover's own click handling.
    m_menu->setOpenOnClick(false);
    m_menu->setHoverOpenDelay(std::chrono::milliseconds(80));
    m_menu->setHoverCloseDelay(std::chrono::milliseconds(160));
    m_menu->setSemanticLabel(s.settingsCloudFileActionsA11y());
    m_menu->setPlacement(cloudMenuPlacement(this, false));
    // Looks the action up when the entry is chosen and copies it before the call. The copy keeps
    // its captured data alive even if the action leads to this row being deleted while it runs.
    const auto call = [this](std::function<void()> CloudFileRowActions::*slot) {
        return [this, slot] {
            if (const std::function<void()> action = m_actions.*slot)
                action();
        };
    };
    QList<NolkPopoverAction> entries;
    entries.append(NolkPopoverAction {.label = s.commonPreview(),
                                      .icon = u":/assets/icons/nolk/play.svg"_s,
                                      .onSelected = call(&CloudFileRowActions::onPreview)});
    entries.append(NolkPopoverAction {.label = s.commonDownloadLocal(),
                                      .icon = u":/assets/icons/nolk/folder.svg"_s,
                                      .onSelected = call(&CloudFileRowActions::onDownload)});
    entries.append(NolkPopoverAction {.label = s.commonDelete(),
                                      .icon = u":/assets/icons/nolk/trash.svg"_s,
                                      .onSelected = call(&CloudFileRowActions::onDelete),
                                      .destructive = true});
    m_menu->setActions(std::move(entries));
    m_more->setOnPressed([this] { openMenu(); });
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
}

// The panel deletes rows when the list changes, possibly with a menu open, so the menu is closed
// while the controller is still there.
CloudFileRow::~CloudFileRow()
{
    m_controller->close();
}

void CloudFileRow::openMenu()
{
    // Set again at each call, because the layout direction may have changed since the row was
    // built.
    m_menu->setPlacement(cloudMenuPlacement(this, false));
    m_controller->open();
}

// Opens the row's menu for the menu keys and for a context menu request. Returning true consumes
// the event, so a key that opens the menu isn't handled by the body or the button as well; other
// events go on to their widget.
bool CloudFileRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isCloudMenuKey(*static_cast<QKeyEvent *>(event))) {
        openMenu();
        return true;
    }
    // A context menu request counts on the body alone; one on the button is passed on.
    if (event->type() == QEvent::ContextMenu && watched == m_body) {
        openMenu();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nolk
