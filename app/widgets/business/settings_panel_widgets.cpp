/*
 * Builds the parts of a settings page: scrolling columns, loading and failure views, titled cards
 * of rows, and the rows themselves. A scroll view centres its column by widening the side margins,
 * a section stacks rows in a card with dividers between them, and a row lays itself out once from
 * the parameters it is given. Sizes and colours that depend on the theme are applied again from
 * the event handlers when a theme event arrives. Pressable rows share a base that dims them after
 * each event, while the switch row runs its owner's save as a coroutine and stays locked until
 * that ends.
 */
#include "app/widgets/business/settings_panel_widgets.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSettingsKitTag = u"SettingsKit";
// Limits the column through its margins alone, see settingsMemoryContentInsets; no widget is given
// this width.
constexpr qreal kSettingsColumnWidth = 760;
constexpr qreal kSettingsRowInset = 14;
constexpr qreal kSettingsRowGap = 11;
constexpr qreal kSettingsCheckGap = 10;
constexpr qreal kSettingsSubtitleInset = 13;
constexpr qreal kSettingsChipInsetX = 13;
constexpr qreal kSettingsChipInsetY = 7;
constexpr qreal kSettingsPressedOpacity = 0.68;
constexpr qreal kSettingsInertOpacity = 0.42;
constexpr std::chrono::milliseconds kSettingsTipDuration {2400};

// Makes a label that mouse events pass through, so a press on the text counts as a press on the
// row beneath. It has no parent until a layout adopts it.
NolkText *settingsKitText(const QString &text, NolkTextVariant variant, NolkTextTone tone,
                          NolkTextWeight weight = NolkTextWeight::regular)
{
    auto *label = new NolkText(text, variant, tone, weight);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The accent pill of an action or an upgrade offer.
class SettingsKitChip final : public NolkText {
public:
    explicit SettingsKitChip(const QString &text)
        : NolkText(text, NolkTextVariant::caption, NolkTextTone::accent, NolkTextWeight::medium)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMaxLines(1);
        setContentsMargins(nolkPx(kSettingsChipInsetX), nolkPx(kSettingsChipInsetY), nolkPx(kSettingsChipInsetX),
                           nolkPx(kSettingsChipInsetY));
    }

    // Adds the pill's margins to the text's own hint: with margins of 13 and 7 pixels, a text of
    // 40 by 16 asks for 66 by 30.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        return NolkText::sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    // The same as the hint, so a narrow row takes the room from its title and not from the pill.
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Has the layout go by the size hint, margins included, instead of asking for a height to fit
    // a width.
    bool hasHeightForWidth() const override { return false; }

protected:
    // The inner scope ends the first painter before the base class paints, since a widget can have
    // only one active painter at a time.
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(nolkColors(this).actionAccentSoft);
            const qreal radius = nolkShape(this).controlDefault();
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        NolkText::paintEvent(event);
    }
};

// Tells whether selection shows in the title itself, by accent colour and heavier weight. Rows
// with a selection circle keep a plain title, because the circle already shows it.
bool settingsKitCheckMarksTitle(const SettingsCheckableRowParams &params)
{
    return params.enabled && params.selected && params.appearance == SettingsCheckableSelectionAppearance::check;
}

// Being disabled outranks being selected, so a selected but disabled row gets the disabled tone.
NolkTextTone settingsKitCheckTitleTone(const SettingsCheckableRowParams &params)
{
    if (!params.enabled)
        return NolkTextTone::disabled;
    return settingsKitCheckMarksTitle(params) ? NolkTextTone::accent : NolkTextTone::primary;
}

// The hairline between a section's rows, in the subtle background colour.
class SettingsKitDivider final : public QWidget {
public:
    SettingsKitDivider()
    {
        setObjectName(u"settings-section-divider"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        applyMetrics();
    }

protected:
    bool event(QEvent *event) override
    {
        if (nolkIsThemeEvent(event)) {
            applyMetrics();
            update();
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), nolkColors(this).backgroundSubtle);
    }

private:
    // At least one pixel, or a thin stroke that converts to 0 would make the divider vanish.
    void applyMetrics() { setFixedHeight(std::max(1, nolkPx(nolkStroke(this).dividerSubtle()))); }
};

// Draws along the bottom edge inside the widget: at height 48 and a stroke of 1 it covers 47 to
// 48. Rows that use it add a pixel to their bottom margin, which keeps their content off the line.
void settingsKitPaintHairline(QWidget *widget, QPainter &painter)
{
    const qreal width = nolkStroke(widget).dividerSubtle();
    painter.fillRect(QRectF(0, widget->height() - width, widget->width(), width), nolkColors(widget).backgroundSubtle);
}

} // namespace

QMarginsF settingsMemoryContentInsets(const QWidget *context, qreal width)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    // Splits the width beyond the column between both sides: at 1000 that is (1000 - 760) / 2 =
    // 120 each, plus the section space. At 600 the difference is negative and is cut to 0, which
    // leaves the section space alone.
    const qreal side = std::max<qreal>(0, (width - kSettingsColumnWidth) / 2) + space.sectionDefault();
    return {side, space.pageGutter(), side, space.sectionSpacious()};
}

void showSettingsTip(QWidget *context, const QString &text)
{
    NolkToastOptions options;
    options.duration = kSettingsTipDuration;
    showNolkToast(context, text, options);
}

// Scroll views.

SettingsPanelScrollView::SettingsPanelScrollView(const QList<QWidget *> &children, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The content is resized to the viewport's width, so there is no sideways scrolling to offer.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the rows; the area scrolls to the focused one.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setSpacing(0);
    for (QWidget *child : children)
        m_column->addWidget(child);
    // Takes up the spare height, so that a short page keeps its rows at the top instead of
    // spreading them out.
    m_column->addStretch();
    setWidget(content);
    // The area fills what it holds; the page's canvas shows through instead.
    content->setAutoFillBackground(false);
    applyInsets();
}

void SettingsPanelScrollView::applyInsets()
{
    // Measured on the viewport and not on the whole widget, so a vertical scroll bar that takes up
    // room does not push the column off centre.
    const QMarginsF insets = settingsMemoryContentInsets(this, viewport()->width());
    m_column->setContentsMargins(nolkPx(insets.left()), nolkPx(insets.top()), nolkPx(insets.right()),
                                 nolkPx(insets.bottom()));
}

void SettingsPanelScrollView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, so that the margins are computed after it has dealt with the new
    // size.
    QScrollArea::resizeEvent(event);
    applyInsets();
}

bool SettingsPanelScrollView::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyInsets();
    return QScrollArea::event(event);
}

SettingsPanelSeparatedScrollView::SettingsPanelSeparatedScrollView(
    int itemCount, const std::function<QWidget *(int)> &itemBuilder,
    const std::function<QWidget *(int)> &separatorBuilder, QWidget *parent)
    : SettingsPanelScrollView({}, parent)
{
    // Before the closing stretch.
    int at = 0;
    // The base was built without children and holds just its stretch, so inserting at a rising
    // index keeps that last. Three items give item 0, separator 0, item 1, separator 1, item 2; a
    // separator gets the index of the item above it. All items are built at once, not on
    // scrolling, and an empty separatorBuilder leaves the separators out.
    for (int i = 0; i < itemCount; ++i) {
        if (i > 0 && separatorBuilder)
            m_column->insertWidget(at++, separatorBuilder(i - 1));
        m_column->insertWidget(at++, itemBuilder(i));
    }
}

// Loading and failure.

SettingsPanelLoading::SettingsPanelLoading(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new NolkSpinner)
{
    setObjectName(u"settings-panel-loading"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // The spinner is handed a fixed colour, so the event handler has to hand it the new one when
    // the theme changes.
    m_spinner->setColor(nolkColors(this).actionAccent);
}

bool SettingsPanelLoading::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        m_spinner->setColor(nolkColors(this).actionAccent);
    return QWidget::event(event);
}

SettingsPanelError::SettingsPanelError(std::function<void()> onRetry, std::optional<QString> message, QWidget *parent)
    : QWidget(parent)
    , m_messageText(std::move(message))
    , m_message(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular))
    , m_reload(new NolkButton(QString()))
{
    setObjectName(u"settings-panel-error"_s);
    m_message->setObjectName(u"settings-panel-error-message"_s);
    m_message->setTextAlign(Qt::AlignCenter);
    m_reload->setObjectName(u"settings-panel-reload"_s);
    m_reload->setVariant(NolkButtonVariant::ghost);
    m_reload->setSize(NolkControlSize::sm);
    m_reload->setOnPressed(std::move(onRetry));
    m_reload->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    // With the stretch at the end, this centres the message and button vertically.
    layout->addStretch();
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addSpacing(nolkPx(nolkSpace(this).stackRelated()));
    layout->addWidget(m_reload, 0, Qt::AlignHCenter);
    layout->addStretch();
    applyTexts();
}

// Also runs on a language change. A message from the caller is kept as it was given, even if
// empty; the translated default stands in only when there was none.
void SettingsPanelError::applyTexts()
{
    const S s = S::of(this);
    m_message->setText(m_messageText.value_or(s.settingsLoadFailed()));
    m_reload->setLabel(s.settingsReload());
    m_reload->setSemanticLabel(s.settingsReload());
}

bool SettingsPanelError::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    return QWidget::event(event);
}

// Section.

SettingsPanelSection::SettingsPanelSection(std::optional<QString> title, const QList<QWidget *> &children,
                                           QWidget *parent)
    : QWidget(parent)
    , m_outer(new QVBoxLayout(this))
{
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    // Without a title neither label nor spacing is added, and the card starts at the section's top
    // edge.
    if (title) {
        m_title = new NolkText(*title, NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::semibold);
        m_title->setObjectName(u"settings-section-title"_s);
        m_title->setHeading(true);
        m_outer->addWidget(m_title);
        m_outer->addSpacing(nolkPx(nolkSpace(this).stackRelated()));
    }
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    appendRows(children);
    m_card = new NolkSurface(NolkSurfaceVariant::card, rows);
    // Without padding the rows and their dividers reach the card's edges; each row brings its own
    // inset.
    m_card->setPadding(QMargins());
    m_card->setClip(true);
    m_outer->addWidget(m_card);
    applyMetrics();
}

// Puts a divider before each row except the very first. The test looks at what the layout already
// holds, not at the position in this list, so rows appended by a later call are divided from the
// earlier ones as well. Three rows get two dividers.
void SettingsPanelSection::appendRows(const QList<QWidget *> &children)
{
    for (QWidget *child : children) {
        if (m_rows->count() > 0) {
            auto *divider = new SettingsKitDivider;
            m_dividers.append(divider);
            m_rows->addWidget(divider);
        }
        m_rows->addWidget(child);
    }
}

void SettingsPanelSection::applyMetrics()
{
    m_card->setBorderRadius(nolkShape(this).containerCard());
}

bool SettingsPanelSection::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

// Rows.

SettingsRowBase::SettingsRowBase(QWidget *parent)
    : NolkPressable(parent)
{
    // Adding the effect as a child sends events here before it is set.
    auto *effect = new QGraphicsOpacityEffect(this);
    // Until this is set, syncOpacity returns early, which covers the events sent while the effect
    // is being attached.
    m_effect = effect;
    // At full opacity the effect stays off, so the row is painted directly and not through an
    // offscreen image.
    m_effect->setEnabled(false);
    setGraphicsEffect(m_effect);
}

// A row that cannot be pressed stays at full opacity. Subclasses override this to add states of
// their own.
qreal SettingsRowBase::targetOpacity() const
{
    return isInteractive() && pressed() ? kSettingsPressedOpacity : 1;
}

void SettingsRowBase::syncOpacity()
{
    if (!m_effect)
        return;
    const qreal opacity = targetOpacity();
    // Runs after every event the row gets, mouse moves included, so an unchanged opacity has to
    // end here without touching the effect. None of the opacities used is 0, which is where
    // qFuzzyCompare would not work.
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    m_effect->setOpacity(opacity);
    m_effect->setEnabled(opacity < 1);
}

void SettingsRowBase::paintControl(QPainter &painter, bool, bool)
{
    // Pulled in by one pixel on each side, so the ring is not cut off at the widget's edge. Hover
    // and press are ignored here, since pressing shows through the opacity.
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), nolkShape(this).controlDefault());
}

bool SettingsRowBase::event(QEvent *event)
{
    // The base class may run the press callback, and that may delete this row. After it returns,
    // members may be touched only if the guard still holds.
    const QPointer<SettingsRowBase> guard(this);
    const bool handled = NolkPressable::event(event);
    if (guard)
        syncOpacity();
    return handled;
}

SettingsValueTile::SettingsValueTile(SettingsValueTileParams params, QWidget *parent)
    : SettingsRowBase(parent)
    , m_params(std::move(params))
    , m_title(settingsKitText(m_params.title, NolkTextVariant::body,
                              m_params.destructive ? NolkTextTone::danger : NolkTextTone::primary))
{
    setObjectName(u"settings-value-tile"_s);
    // Trimmed for this test only: a label of nothing but spaces counts as no action and lets the
    // value show, while a real label is displayed as it was given.
    const QString action = m_params.actionLabel.value_or(QString()).trimmed();
    const bool hasAction = !action.isEmpty();
    // Unless the caller decides, a chevron appears on a tile that can be tapped and has no action
    // label. An explicit true shows it even on a tile that does nothing.
    const bool chevron = m_params.showChevron.value_or(m_params.onTap && !hasAction);
    const bool hasSubtitle = m_params.subtitle && !m_params.subtitle->isEmpty();

    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    if (m_params.leading) {
        m_leading = m_params.leading(this);
        row->addWidget(m_leading, 0, Qt::AlignVCenter);
        row->addSpacing(nolkPx(kSettingsRowGap));
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_title);
    if (hasSubtitle) {
        texts->addSpacing(nolkPx(nolkSpace(this).inlineTight()));
        m_subtitle = settingsKitText(*m_params.subtitle, NolkTextVariant::caption, NolkTextTone::meta);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);

    auto *group = new QHBoxLayout;
    group->setSpacing(0);
    // One thing at most stands before the chevron: a custom trailing widget wins over the action
    // label, and the action label over the value. The losers are not created, so their members
    // stay unset.
    if (m_params.trailing) {
        m_trailing = m_params.trailing(this);
        group->addWidget(m_trailing, 0, Qt::AlignVCenter);
    } else if (hasAction) {
        m_action = m_params.actionAsChip ? new SettingsKitChip(*m_params.actionLabel)
                                         : settingsKitText(*m_params.actionLabel, NolkTextVariant::caption,
                                                           NolkTextTone::accent, NolkTextWeight::medium);
        m_action->setObjectName(u"settings-value-tile-action"_s);
        group->addWidget(m_action, 0, Qt::AlignVCenter);
    } else if (m_params.value) {
        m_value = settingsKitText(*m_params.value, NolkTextVariant::caption, m_params.valueTone);
        m_value->setObjectName(u"settings-value-tile-value"_s);
        m_value->setMaxLines(1);
        m_value->setEllipsis(true);
        group->addWidget(m_value, 0, Qt::AlignVCenter);
    }
    // Read before the chevron joins the group, because it decides whether the chevron needs a gap
    // in front of it.
    const bool hasLead = group->count() > 0;
    if (chevron) {
        m_chevron = new NolkIcon(NolkIcons::chevronRight);
        m_chevron->setObjectName(u"settings-value-tile-chevron"_s);
        m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_chevron->setMatchTextDirection(true);
        m_chevronGap = hasLead ? nolkPx(kSettingsRowGap) : 0;
        group->addSpacing(m_chevronGap);
        group->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    if (group->count() > 0) {
        row->addSpacing(nolkPx(kSettingsRowGap));
        row->addLayout(group);
    } else {
        // An empty group was not added to the row and so has no owner. Leaving it out also saves
        // the gap, and the texts run up to the right inset.
        delete group;
    }

    // The whole tile is the target; the action label lets the mouse through and has no handler of
    // its own. Without onTap the tile is presented as static text, with a plain cursor and outside
    // the Tab order.
    if (m_params.onTap) {
        setOnPressed(m_params.onTap);
        setSemanticLabel(m_params.title);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        setFocusPolicy(Qt::NoFocus);
        setClickCursor(Qt::ArrowCursor);
        setSemanticRole(QAccessible::StaticText);
        setSemanticLabel(m_params.title);
    }
    applyMetrics();
}

void SettingsValueTile::applyMetrics()
{
    const NolkGeometryMetrics geometry = nolkGeometry(this);
    const int inset = nolkPx(kSettingsRowInset);
    // A tile with a subtitle gets vertical insets and may grow past the minimum target height, for
    // instance when the text wraps. A single line has its height fixed and is centred by the
    // layout, so it needs no vertical inset.
    if (m_subtitle) {
        layout()->setContentsMargins(inset, nolkPx(kSettingsSubtitleInset), inset, nolkPx(kSettingsSubtitleInset));
        setMinimumHeight(nolkPx(geometry.minimumTarget()));
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        layout()->setContentsMargins(inset, 0, inset, 0);
        setFixedHeight(nolkPx(geometry.minimumTarget()));
    }
    if (m_chevron) {
        m_chevron->setIconSize(nolkSpace(this).insetControl());
        m_chevron->setColor(nolkColors(this).textDisabled);
    }
}

void SettingsValueTile::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    SettingsRowBase::paintControl(painter, hovered, pressed);
}

bool SettingsValueTile::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return SettingsRowBase::event(event);
}

SettingsCheckableRow::SettingsCheckableRow(SettingsCheckableRowParams params, QWidget *parent)
    : SettingsRowBase(parent)
    , m_params(std::move(params))
    , m_title(
          settingsKitText(m_params.title, NolkTextVariant::body, settingsKitCheckTitleTone(m_params),
                          settingsKitCheckMarksTitle(m_params) ? NolkTextWeight::semibold : NolkTextWeight::regular))
{
    setObjectName(u"settings-checkable-row"_s);
    const bool check = m_params.appearance == SettingsCheckableSelectionAppearance::check;
    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_title);
    if (m_params.subtitle) {
        texts->addSpacing(nolkPx(nolkSpace(this).inlineTight()));
        m_subtitle = settingsKitText(*m_params.subtitle, NolkTextVariant::caption, NolkTextTone::tertiary);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    row->addSpacing(nolkPx(kSettingsCheckGap));
    // The upgrade offer takes the place of the selection mark, so a row shows one or the other.
    // The label can be dereferenced here because showsUpgradeChip has checked it.
    if (showsUpgradeChip()) {
        m_chip = new SettingsKitChip(*m_params.upgradeLabel);
        m_chip->setObjectName(u"settings-checkable-row-upgrade"_s);
        row->addWidget(m_chip, 0, Qt::AlignVCenter);
    } else if (check) {
        if (m_params.selected) {
            m_check = new NolkIcon(NolkIcons::check);
            m_check->setObjectName(u"settings-checkable-row-check"_s);
            m_check->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(m_check, 0, Qt::AlignVCenter);
        }
    } else {
        // Unlike the check, the circle exists in the unselected state too.
        m_circle = new NolkSelectionMark(NolkSelectionMarkKind::multi, m_params.selected);
        m_circle->setObjectName(u"settings-checkable-row-mark"_s);
        m_circle->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_circle, 0, Qt::AlignVCenter);
    }
    setSemanticLabel(m_params.title);
    setSelectedState(m_params.selected);
    // A disabled row that offers an upgrade still has to be usable, or its press would not arrive;
    // hence interactive() and not the enabled flag.
    setUsable(interactive());
    setFocusPolicy(interactive() ? Qt::StrongFocus : Qt::NoFocus);
    // A press changes no selection by itself. It tells the owner, who then sets the new state. A
    // disabled row without an offer matches neither branch.
    setOnPressed([this] {
        if (m_params.enabled) {
            if (m_params.onTap)
                m_params.onTap();
        } else if (showsUpgradeChip()) {
            m_params.onUpgrade();
        }
    });
    applyMetrics();
}

// Keeps the parameters, the accessible state and the circle in step. The circle is null in rows
// with the check appearance or an upgrade chip.
void SettingsCheckableRow::setSelected(bool selected)
{
    m_params.selected = selected;
    setSelectedState(selected);
    if (m_circle)
        m_circle->setSelected(selected);
}

// Needs all of it: a disabled row, a label that is not empty, and a callback. The constructor and
// the press handler rely on this when they use the label and call onUpgrade without further
// checks.
bool SettingsCheckableRow::showsUpgradeChip() const
{
    return !m_params.enabled && m_params.upgradeLabel && !m_params.upgradeLabel->isEmpty()
        && static_cast<bool>(m_params.onUpgrade);
}

bool SettingsCheckableRow::interactive() const
{
    return m_params.enabled || showsUpgradeChip();
}

// A disabled row without an offer sits at 0.42, pressed or not. One with an upgrade chip behaves
// like an enabled row: 1 at rest and 0.68 while pressed.
qreal SettingsCheckableRow::targetOpacity() const
{
    if (!interactive())
        return kSettingsInertOpacity;
    return pressed() ? kSettingsPressedOpacity : 1;
}

void SettingsCheckableRow::applyMetrics()
{
    // The additional pixel at the bottom is room for the hairline: with a gap of 11 the margins
    // are 11 above and 12 below.
    layout()->setContentsMargins(nolkPx(kSettingsRowInset), nolkPx(kSettingsRowGap), nolkPx(kSettingsRowInset),
                                 nolkPx(kSettingsRowGap) + (m_params.showDivider ? 1 : 0));
    if (m_check) {
        m_check->setIconSize(nolkIconSize(this).inlineSize());
        m_check->setColor(nolkColors(this).actionAccent);
    }
}

void SettingsCheckableRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    // Drawn before the base class paints, so the focus ring lies over the line.
    if (m_params.showDivider)
        settingsKitPaintHairline(this, painter);
    SettingsRowBase::paintControl(painter, hovered, pressed);
}

bool SettingsCheckableRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return SettingsRowBase::event(event);
}

// Switch row.

SettingsSwitchTile::SettingsSwitchTile(SettingsSwitchTileParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_title(settingsKitText(m_params.title, NolkTextVariant::body, NolkTextTone::primary))
    , m_subtitle(settingsKitText(m_params.subtitle, NolkTextVariant::caption, NolkTextTone::tertiary))
    , m_switch(new NolkSwitch(m_params.value, m_params.title, false, [this](bool value) { flip(value); }))
{
    setObjectName(u"settings-switch-tile"_s);
    m_switch->setObjectName(u"settings-switch-tile-switch"_s);
    m_switch->setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    // The stretch after the title and its accessory keeps the two together at the leading edge, so
    // the accessory follows the text and not the switch.
    titleRow->addWidget(m_title);
    if (m_params.titleAccessory) {
        titleRow->addSpacing(nolkPx(nolkSpace(this).stackRelated()));
        titleRow->addWidget(m_params.titleAccessory(this), 0, Qt::AlignVCenter);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    texts->addSpacing(nolkPx(nolkSpace(this).inlineTight()));
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addSpacing(nolkPx(nolkSpace(this).insetControl()));
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    applyMetrics();
}

// Neither flip nor flipIn writes the stored value, so the owner has to call this for a change to
// be recorded here.
void SettingsSwitchTile::setValue(bool value)
{
    m_params.value = value;
    m_switch->setValue(value);
}

void SettingsSwitchTile::setShowDivider(bool show)
{
    if (m_params.showDivider == show)
        return;
    m_params.showDivider = show;
    // The divider changes the bottom margin as well as the painting, so both the layout and the
    // picture have to be renewed.
    applyMetrics();
    update();
}

// Called by the switch with the value the user wants. While a save is running, or without a
// handler, the request is dropped, so two saves of one tile do not overlap.
void SettingsSwitchTile::flip(bool value)
{
    if (m_saving || !m_params.onChanged)
        return;
    // Locks the tile before onChanged is called, so a save that finishes at once is still followed
    // by the unlock and not overtaken by the lock.
    setSaving(true);
    spawn(kSettingsKitTag, u"settings switch"_s, flipIn(QPointer<SettingsSwitchTile>(this), m_params.onChanged(value)));
}

// Works through the guarded pointer and not through this, because the tile may be deleted during
// the wait. Both arguments are taken by value, so they live in the coroutine for as long as it
// does.
QCoro::Task<> SettingsSwitchTile::flipIn(QPointer<SettingsSwitchTile> self, QCoro::Task<bool> saving)
{
    const bool saved = co_await std::move(saving);
    // The page may have been closed meanwhile. The save has still run to its end, but there is no
    // switch left to unlock and no widget to show a tip on.
    if (!self)
        co_return;
    self->setSaving(false);
    // The switch is usable again before the tip appears, so the user can retry while it is
    // showing.
    if (!saved)
        showSettingsTip(self, S::of(self).commonSaveFailed());
}

// The flag refuses flips and the disabled switch shows that; both change together here.
void SettingsSwitchTile::setSaving(bool saving)
{
    m_saving = saving;
    m_switch->setEnabledState(!saving);
}

void SettingsSwitchTile::applyMetrics()
{
    const int inset = nolkPx(nolkSpace(this).insetControl());
    // One pixel more at the bottom when the divider is on, which keeps the texts and the switch
    // clear of the line.
    layout()->setContentsMargins(inset, inset, inset, inset + (m_params.showDivider ? 1 : 0));
}

void SettingsSwitchTile::paintEvent(QPaintEvent *)
{
    if (!m_params.showDivider)
        return;
    QPainter painter(this);
    settingsKitPaintHairline(this, painter);
}

bool SettingsSwitchTile::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

} // namespace nolk
