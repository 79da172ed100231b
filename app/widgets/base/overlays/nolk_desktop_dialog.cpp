/*
 * Builds the panels of desktop dialogs from a caller's title, body and footer or action buttons,
 * and keeps their size within a width class and the space offered. The general panel assembles a
 * header, a content block and a footer into one column, choosing between a fixed height, a fit to
 * the content, a scrolling body, or content and footer scrolling together. Its setters for the
 * offered size end in one step that applies the limits, and rebuild the column only when the
 * scrolling structure changes. The workspace panel is simpler: a header, a divider and a body at a
 * size taken from the same width table. Both reapply their stored sizes on a theme event.
 */
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/nolk_semantics.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace nolk {

namespace {

// Scroll views of a dialog: no frame, no horizontal scrolling, the wheel
// only (a drag inside a dialog selects text rather than scrolling), and a
// size hint that is the content's own height, so a short body takes only the
// room it needs.
class NolkDialogScrollArea final : public QScrollArea {
public:
    NolkDialogScrollArea(QWidget *content, int contentWidth)
        : m_contentWidth(contentWidth)
    {
        setObjectName(QStringLiteral("nolk-dialog-scroll"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setWidget(content);
        // After setWidget(), which turns it on: the panel's own fill shows through.
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // A body that fits is no stop for Tab; one that scrolls takes the keyboard's arrows.
        setFocusPolicy(Qt::NoFocus);
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [this](int, int maximum) { setFocusPolicy(maximum > 0 ? Qt::StrongFocus : Qt::NoFocus); });
    }

    // Height follows from width for wrapping text, so the hint asks the content for its height at
    // the viewport's current width. While the viewport is at most 1 pixel wide, the width given by
    // the panel stands in for it.
    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        if (!content)
            return {m_contentWidth, 0};
        const int w = viewport()->width() > 1 ? viewport()->width() : m_contentWidth;
        const int h = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
        return {m_contentWidth, h};
    }
    // A zero minimum lets the surrounding column shrink this area, so a tall body scrolls instead
    // of pushing the footer out of the panel.
    QSize minimumSizeHint() const override { return {0, 0}; }
    void setContentWidth(int width)
    {
        if (m_contentWidth == width)
            return;
        m_contentWidth = width;
        // The width is part of the size hint, so the parent layout has to be told to ask for it
        // again.
        updateGeometry();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // When the content's layout changes, for example because a text grew, the hint changes
        // too. Passing that on lets the dialog grow or shrink with its body.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int m_contentWidth;
};

QVBoxLayout *plainColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The accent-soft circle behind a panel's icon.
class IconCircle final : public QWidget {
public:
    explicit IconCircle(QWidget *icon)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(icon, 0, Qt::AlignCenter);
        const int d = nolkPx(nolkSpace(this).heroDefault());
        setFixedSize(d, d);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).actionAccentSoft);
        painter.drawEllipse(QRectF(rect()));
    }
    bool event(QEvent *event) override
    {
        // The fixed size is a stored number and would keep the old theme's measure. The colour
        // needs no such step, since it is read at each paint.
        if (nolkIsThemeEvent(event)) {
            const int d = nolkPx(nolkSpace(this).heroDefault());
            setFixedSize(d, d);
        }
        return QWidget::event(event);
    }
};

// The footer container of a caller's own view: a top border line.
class FooterFrame final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 1), nolk(this).borderDefault);
    }
};

NolkButton *actionButton(const NolkDesktopDialogAction &action)
{
    auto *button = new NolkButton(action.label);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setVariant(action.variant);
    button->setSize(NolkControlSize::sm);
    button->setWeight(NolkTextWeight::semibold);
    button->setLoading(action.loading);
    button->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
    if (action.width)
        button->setFixedWidth(nolkPx(*action.width));
    if (!action.key.isEmpty())
        button->setObjectName(action.key);
    // A disabled action is a button without a press handler, and setPrimaryDisabled() uses the
    // same convention later on.
    if (!action.disabled && action.onPressed)
        button->setOnPressed(action.onPressed);
    return button;
}

} // namespace

// Pairs a panel width with a maximum height: standard gives a panel 480 wide and at most 600 high.
// The two smallest classes share one pair, and the two largest differ only in height.
NolkDialogPanelLayout resolveNolkDialogPanelLayout(NolkDesktopDialogWidth widthClass)
{
    switch (widthClass) {
    case NolkDesktopDialogWidth::compact:
    case NolkDesktopDialogWidth::narrow: return {360, 400};
    case NolkDesktopDialogWidth::standard: return {480, 600};
    case NolkDesktopDialogWidth::wide: return {560, 800};
    case NolkDesktopDialogWidth::extraWide: return {560, 900};
    }
    // Reached only by a value outside the enumerators, which then gets the standard size.
    return {480, 600};
}

qreal resolveNolkDialogPanelInset(NolkDesktopDialogWidth widthClass)
{
    // No widget is at hand here, so the inset comes from the fallback foundation and does not
    // follow the theme of the dialog, unlike the spacing read through nolkSpace(this).
    const NolkSpaceMetrics space(NolkFoundation::fallback());
    const bool spacious = widthClass == NolkDesktopDialogWidth::wide || widthClass == NolkDesktopDialogWidth::extraWide;
    return spacious ? space.sectionSpacious() : space.pageGutter();
}

NolkDesktopDialogPanelTitle::NolkDesktopDialogPanelTitle(QString title, QWidget *parent)
    : NolkText(std::move(title), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, parent)
{
    setHeading(true);
}

NolkDesktopDialogPanel::NolkDesktopDialogPanel(NolkDesktopDialogPanelParams params, QWidget *parent)
    : NolkSurface(NolkSurfaceVariant::elevated, nullptr, parent)
    , m_params(std::move(params))
{
    setObjectName(QStringLiteral("nolk-desktop-dialog-panel"));
    nolkSetAccessibleRole(this, QAccessible::Dialog);
    // Only a title that is a NolkText can name the dialog for assistive tools; with another kind
    // of view, no name is set here.
    if (const auto *title = qobject_cast<const NolkText *>(m_params.title))
        setAccessibleName(title->text());
    setPadding(QMargins());
    setClip(true);
    if (m_params.canvasSurface)
        setFillRole(&NolkColors::backgroundCanvas);
    build();
}

NolkDesktopDialogPanel::~NolkDesktopDialogPanel() = default;

// An empty result means that no maximum applies. A fixed panel has its height set directly, and a
// fitting one is bounded only by what was offered, which may be nothing.
std::optional<qreal> NolkDesktopDialogPanel::maxPanelHeight() const
{
    if (isFixed())
        return std::nullopt;
    if (isFit())
        return m_offeredHeight;
    return resolveNolkDialogPanelLayout(m_params.width).maxHeight;
}

qreal NolkDesktopDialogPanel::contentScrollLimit() const
{
    const qreal inset = resolveNolkDialogPanelInset(m_params.width);
    // What is left of the class's maximum after the inset at top and bottom and the share kept for
    // a footer. For the standard class with an inset of 24, that is 600 - 48 - 80 = 472 with a
    // footer and 552 without.
    return resolveNolkDialogPanelLayout(m_params.width).maxHeight - 2 * inset - (hasFooter() ? 80 : 0);
}

void NolkDesktopDialogPanel::setOfferedHeight(std::optional<qreal> height)
{
    if (m_offeredHeight == height)
        return;
    // Has to be read before the new height is stored; afterwards both sides of the comparison
    // would be equal and the column would never be rebuilt.
    const bool wasScrollAll = isScrollAll();
    m_offeredHeight = height;
    // Scroll-all depends on whether the offered height is bounded.
    if (wasScrollAll != isScrollAll())
        build();
    else
        applyLimits();
}

void NolkDesktopDialogPanel::setPrimaryDisabled(bool disabled)
{
    if (!m_params.primaryAction)
        return;
    // Stored in the parameters as well as on the button, because a rebuild makes a new button from
    // them and would otherwise bring back the old state.
    m_params.primaryAction->disabled = disabled;
    if (m_primary)
        m_primary->setOnPressed(disabled ? std::function<void()>() : m_params.primaryAction->onPressed);
}

void NolkDesktopDialogPanel::setOfferedWidth(std::optional<qreal> width)
{
    if (m_offeredWidth == width)
        return;
    m_offeredWidth = width;
    // The width does not decide which parts are scrolled, so the existing column can stay.
    applyLimits();
}

qreal NolkDesktopDialogPanel::panelWidth() const
{
    const qreal width = resolveNolkDialogPanelLayout(m_params.width).width;
    // An offer can narrow the panel but not widen it: for a class width of 480, an offer of 300
    // gives 300, 700 gives 480, and a negative one gives 0.
    return m_offeredWidth ? std::clamp(*m_offeredWidth, 0.0, width) : width;
}

void NolkDesktopDialogPanel::applyLimits()
{
    const int width = nolkPx(panelWidth());
    setFixedWidth(width);
    // The cast relies on build() being the place that fills m_scroll, with a NolkDialogScrollArea.
    // In layouts without a scroll view the pointer is null and the step is skipped.
    if (auto *scroll = static_cast<NolkDialogScrollArea *>(m_scroll.data()))
        scroll->setContentWidth(width);
    if (isFixed()) {
        // Dereferences the optional height, so isFixed() must hold only when a height was given.
        setFixedHeight(nolkPx(*m_params.height));
        return;
    }
    // Only an upper bound applies from here on, so the panel may be as short as its content
    // allows. QWIDGETSIZE_MAX is Qt's way of saying no maximum.
    setMinimumHeight(0);
    const std::optional<qreal> limit = maxPanelHeight();
    setMaximumHeight(limit ? nolkPx(*limit) : QWIDGETSIZE_MAX);
}

// Without an icon, title and close button share one row. With one, the close button gets a row of
// its own, followed by the icon in its circle and then the title.
QWidget *NolkDesktopDialogPanel::buildHeader(qreal inset)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("nolk-dialog-header"));
    if (m_params.onClose) {
        const QString label = m_params.closeLabel.value_or(S::of(this).commonCloseDialog());
        m_close = new NolkIconButton(NolkIcons::close, label);
        m_close->setObjectName(QStringLiteral("nolk-dialog-close"));
        m_close->setSize(NolkControlSize::xs);
        m_close->setOnPressed(m_params.onClose);
        m_close->setFocusPolicy(Qt::StrongFocus);
    }
    QWidget *title = m_params.title ? m_params.title : new QWidget;
    if (!m_params.icon) {
        auto *row = new QHBoxLayout(header);
        // No margin at the bottom, since the content block and the footer bring their own space at
        // the top.
        row->setContentsMargins(nolkPx(inset), nolkPx(inset), nolkPx(inset), 0);
        row->setSpacing(nolkPx(space.stackRelated()));
        row->addWidget(title, 1, Qt::AlignVCenter);
        if (m_close)
            row->addWidget(m_close, 0, Qt::AlignVCenter);
        return header;
    }
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(nolkPx(inset), nolkPx(inset), nolkPx(inset), 0);
    column->setSpacing(0);
    if (m_close) {
        auto *closeRow = new QHBoxLayout;
        closeRow->setContentsMargins(0, 0, 0, 0);
        closeRow->addStretch(1);
        closeRow->addWidget(m_close);
        column->addLayout(closeRow);
        column->addSpacing(nolkPx(space.insetControl()));
    }
    column->addWidget(new IconCircle(m_params.icon), 0, Qt::AlignLeading);
    column->addSpacing(nolkPx(space.sectionDefault()));
    column->addWidget(title);
    return header;
}

// Stacks message, body header and body. In the expanded form the body takes all spare height and
// the body header is shown; otherwise each part keeps its natural height and the body header stays
// hidden.
QWidget *NolkDesktopDialogPanel::buildContentBlock(qreal inset, bool expanded)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = nolkPx(m_params.contentSpacingCompact ? space.stackRelated() : space.sectionDefault());
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("nolk-dialog-content"));
    auto *column = new QVBoxLayout(block);
    column->setSpacing(0);
    // A footer adds its own top margin, so the block then ends with the card inset; without a
    // footer it must supply the panel's full bottom inset itself.
    column->setContentsMargins(nolkPx(inset), nolkPx(space.insetControl()), nolkPx(inset),
                               nolkPx(hasFooter() ? space.insetCard() : inset));
    if (!m_params.message.isEmpty()) {
        auto *message
            = new NolkText(m_params.message, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        message->setObjectName(QStringLiteral("nolk-dialog-message"));
        column->addWidget(message);
    }
    if (expanded) {
        if (!m_params.message.isEmpty())
            column->addSpacing(gap);
        if (m_params.bodyHeader) {
            column->addWidget(m_params.bodyHeader);
            if (m_params.body)
                column->addSpacing(gap);
        }
        if (m_params.body)
            column->addWidget(m_params.body, 1);
        return block;
    }
    if (m_params.bodyHeader) {
        // Shown in the expanded layout only.
        m_params.bodyHeader->hide();
        // Gives the hidden view an owner: build() has detached it from its parent, and without a
        // new one it would not be deleted along with the panel.
        m_params.bodyHeader->setParent(block);
    }
    if (!m_params.message.isEmpty() && m_params.body)
        column->addSpacing(gap);
    if (m_params.body)
        column->addWidget(m_params.body);
    return block;
}

// A caller's own footer takes precedence over the action buttons. Returns null when there is
// neither, and build() then adds nothing.
QWidget *NolkDesktopDialogPanel::buildFooter(qreal inset)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const bool compact = m_params.contentSpacingCompact;
    if (m_params.footer) {
        auto *frame = new FooterFrame;
        frame->setObjectName(QStringLiteral("nolk-dialog-footer"));
        auto *column = plainColumn(frame);
        // Without content the footer follows the header directly and takes the control inset.
        // Otherwise the compact setting picks the related-stack spacing and the normal one the
        // card inset.
        const qreal top = !hasContent() ? space.insetControl() : compact ? space.stackRelated() : space.insetCard();
        const qreal bottom = compact ? space.insetControl() : space.insetCard();
        column->setContentsMargins(nolkPx(inset), nolkPx(top), nolkPx(inset), nolkPx(bottom));
        column->addWidget(m_params.footer);
        return frame;
    }
    if (!hasActions())
        return nullptr;
    auto *actions = new QWidget;
    actions->setObjectName(QStringLiteral("nolk-dialog-actions"));
    auto *row = new QHBoxLayout(actions);
    const qreal top = !hasContent() ? space.insetControl() : compact ? space.insetControl() : space.sectionDefault();
    row->setContentsMargins(nolkPx(inset), nolkPx(top), nolkPx(inset), nolkPx(inset));
    row->setSpacing(nolkPx(space.insetControl()));
    // The leading stretch pushes the buttons to the end of the row, the secondary one before the
    // primary.
    row->addStretch(1);
    if (m_params.secondaryAction) {
        m_secondary = actionButton(*m_params.secondaryAction);
        row->addWidget(m_secondary);
    }
    if (m_params.primaryAction) {
        m_primary = actionButton(*m_params.primaryAction);
        row->addWidget(m_primary);
    }
    return actions;
}

// Makes the whole column anew from the parameters, first from the constructor and again when
// scroll-all switches on or off. Each caller's view is detached, then placed into the new column
// by the build functions.
void NolkDesktopDialogPanel::build()
{
    // The caller's views outlive a rebuild: take them out of the old column first.
    for (QWidget *view : {m_params.title, m_params.icon, m_params.body, m_params.footer, m_params.bodyHeader}) {
        if (view)
            view->setParent(nullptr);
    }
    // setChild() lets the old column go, and its parts with it.
    m_close = nullptr;
    // Stays null when the content is expanded or fitted, as those layouts have no scroll view.
    m_scroll = nullptr;
    m_primary = nullptr;
    m_secondary = nullptr;
    const qreal inset = resolveNolkDialogPanelInset(m_params.width);
    const int width = nolkPx(panelWidth());
    m_column = new QWidget;
    auto *column = plainColumn(m_column);
    column->addWidget(buildHeader(inset));

    // Expanding only makes sense at a fixed height, where there is spare room for the body to
    // take.
    const bool expanded = isFixed() && m_params.expandBody;
    // Content and footer move together inside one scroll view, while the header stays in place
    // above it.
    if (isScrollAll()) {
        auto *all = new QWidget;
        auto *allColumn = plainColumn(all);
        allColumn->addWidget(buildContentBlock(inset, false));
        if (QWidget *footer = buildFooter(inset))
            allColumn->addWidget(footer);
        m_scroll = new NolkDialogScrollArea(all, width);
        column->addWidget(m_scroll, 1);
    } else {
        if (hasContent()) {
            QWidget *block = buildContentBlock(inset, expanded);
            if (expanded) {
                column->addWidget(block, 1);
            } else if (isFit()) {
                column->addWidget(block);
            } else {
                m_scroll = new NolkDialogScrollArea(block, width);
                // At a fixed height the scroll view stretches over whatever header and footer
                // leave. Otherwise it follows its content up to the limit, which is kept from
                // going negative because a widget's maximum height cannot be.
                if (!isFixed())
                    m_scroll->setMaximumHeight(std::max(0, nolkPx(contentScrollLimit())));
                column->addWidget(m_scroll, isFixed() ? 1 : 0);
            }
        } else if (isFixed()) {
            // With no content, the stretch fills the gap and holds the footer at the bottom edge.
            column->addStretch(1);
        }
        if (QWidget *footer = buildFooter(inset))
            column->addWidget(footer);
    }
    setChild(m_column);
    // Comes last because it also passes the width to the scroll view made above.
    applyLimits();
}

bool NolkDesktopDialogPanel::event(QEvent *event)
{
    // A theme event can arrive before the first build, when there is no column to limit yet.
    if (nolkIsThemeEvent(event) && m_column)
        applyLimits();
    return NolkSurface::event(event);
}

NolkDesktopWorkspaceDialogPanel::NolkDesktopWorkspaceDialogPanel(NolkDesktopDialogPanelTitle *title, QWidget *body,
                                                                 std::function<void()> onClose, bool closeDisabled,
                                                                 NolkDesktopDialogWidth width, QWidget *parent)
    : NolkSurface(NolkSurfaceVariant::elevated, nullptr, parent)
    , m_width(width)
    , m_header(new QWidget)
    , m_divider(new QWidget)
    , m_close(new NolkIconButton(NolkIcons::close, S::of(this).commonCloseDialog()))
{
    setObjectName(QStringLiteral("nolk-desktop-workspace-dialog-panel"));
    nolkSetAccessibleRole(this, QAccessible::Dialog);
    if (title)
        setAccessibleName(title->text());
    setPadding(QMargins());
    setClip(true);
    m_close->setObjectName(QStringLiteral("nolk-dialog-close"));
    m_close->setSize(NolkControlSize::xs);
    // A disabled close button is still shown, only without a handler.
    if (!closeDisabled && onClose)
        m_close->setOnPressed(std::move(onClose));
    // The fixed vertical policy keeps spare height out of the header, so it goes to the body or to
    // the stretch that replaces it.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *headerRow = new QHBoxLayout(m_header);
    if (title)
        headerRow->addWidget(title, 1, Qt::AlignVCenter);
    else
        headerRow->addStretch(1);
    headerRow->addWidget(m_close, 0, Qt::AlignVCenter);
    // A plain widget paints no background by itself; this makes it fill with the palette colour
    // that applyMetrics() sets.
    m_divider->setAutoFillBackground(true);
    auto *content = new QWidget;
    auto *column = plainColumn(content);
    column->addWidget(m_header);
    column->addWidget(m_divider);
    if (body)
        column->addWidget(body, 1);
    else
        column->addStretch(1);
    setChild(content);
    // Must follow the creation of the header row, since it dereferences the header's layout.
    applyMetrics();
}

void NolkDesktopWorkspaceDialogPanel::setOfferedHeight(std::optional<qreal> height)
{
    m_offeredHeight = height;
    applyMetrics();
}

void NolkDesktopWorkspaceDialogPanel::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkDialogPanelLayout layout = resolveNolkDialogPanelLayout(m_width);
    // The offer can only lower the class's height: for the wide class, 700 gives 700, while 1000
    // or no offer gives 800.
    const qreal height = m_offeredHeight ? std::min(layout.maxHeight, *m_offeredHeight) : layout.maxHeight;
    setFixedSize(nolkPx(layout.width), nolkPx(height));
    m_header->layout()->setContentsMargins(nolkPx(space.pageGutter()), nolkPx(space.insetCard()),
                                           nolkPx(space.pageGutter()), nolkPx(space.insetCard()));
    // A thin stroke could round away, as 0.4 becomes 0, so the line is kept at least one pixel
    // high.
    m_divider->setFixedHeight(std::max(1, nolkPx(nolkStroke(this).dividerSubtle())));
    // The palette holds a copy of the theme colour, so it has to be set again after each theme
    // change.
    QPalette palette = m_divider->palette();
    palette.setColor(QPalette::Window, nolk(this).borderDefault);
    m_divider->setPalette(palette);
}

bool NolkDesktopWorkspaceDialogPanel::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return NolkSurface::event(event);
}

} // namespace nolk
