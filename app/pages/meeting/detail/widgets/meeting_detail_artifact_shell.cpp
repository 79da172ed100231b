/*
 * Supplies the frame that a meeting's generated content is shown in: a scrolling column, titled
 * sections, cards, small buttons, and the views for content in progress or failed. The column
 * wraps its entries in a width limiter, which centres a child and caps its width. The limiter has
 * no layout of its own, so it answers size questions and places the child itself, both from
 * childRect(). The limiter, the column and the section read their spacing again on a theme event,
 * whereas the in-progress view takes its bottom margin once.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

using namespace Qt::StringLiterals;

namespace nolk {

// Takes the child over by making itself its parent. A null child is allowed and gives a widget of
// no size.
MeetingDetailWidthLimit::MeetingDetailWidthLimit(QWidget *child, bool inset, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_inset(inset)
{
    if (child)
        child->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int MeetingDetailWidthLimit::insetWidth() const
{
    return m_inset ? int(nolkSpace(this).sectionDefault()) : 0;
}

// Centres a box of at most kMaxWidth and insets it on both sides: in a widget 200 wider than the
// limit the box starts at 100. The inset is capped at half the box, so a box of 30 with an inset
// of 24 uses 15 and leaves the child a width of 0, not a negative one. The height stays 0 for
// place() to fill in.
QRect MeetingDetailWidthLimit::childRect(int width) const
{
    const int box = std::min(width, kMaxWidth);
    const int inset = std::min(insetWidth(), box / 2);
    return QRect((width - box) / 2 + inset, 0, box - 2 * inset, 0);
}

QSize MeetingDetailWidthLimit::sizeHint() const
{
    if (!m_child)
        return {0, 0};
    const QSize hint = m_child->sizeHint();
    // The height is asked for at the capped width, so text that has to wrap there is counted at
    // its wrapped height.
    const int width = std::min(hint.width() + 2 * insetWidth(), kMaxWidth);
    return {width, heightForWidth(width)};
}

QSize MeetingDetailWidthLimit::minimumSizeHint() const
{
    if (!m_child)
        return {0, 0};
    // Asks for no more width than the insets, so the child's own minimum width does not stop the
    // page from getting narrower.
    return {2 * insetWidth(), m_child->minimumSizeHint().height()};
}

int MeetingDetailWidthLimit::heightForWidth(int width) const
{
    if (!m_child)
        return 0;
    const QRect rect = childRect(width);
    // Passes the child the width it will really get, after cap and inset; the outer width would
    // give wrapped text too little height.
    if (m_child->hasHeightForWidth())
        return m_child->heightForWidth(rect.width());
    return m_child->sizeHint().height();
}

bool MeetingDetailWidthLimit::event(QEvent *event)
{
    // Arrives when the child's size hint changes. With no layout here to react, this tells the
    // parent's layout and fits the child to the present size.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    } else if (nolkIsThemeEvent(event)) {
        // The inset comes from the theme, so both the size hints and the child's position may have
        // changed.
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void MeetingDetailWidthLimit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void MeetingDetailWidthLimit::place()
{
    if (!m_child)
        return;
    QRect rect = childRect(width());
    rect.setHeight(height());
    m_child->setGeometry(rect);
}

MeetingArtifactList::MeetingArtifactList(const QString &key, const QString &label, const QList<QWidget *> &entries,
                                         QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
{
    setObjectName(key);
    m_scroll->setAccessibleName(label);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which the limiters then cap. With the horizontal bar
    // off, an entry has to fit that width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    for (QWidget *entry : entries)
        m_column->addWidget(new MeetingDetailWidthLimit(new LineBreakSelectionContainer(entry, true), true));
    // Takes up the spare height, so that a few short entries stay at the top.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);
    // Sets margins and spacing on m_column, so it can run only after the column exists.
    applyMetrics();
}

bool MeetingArtifactList::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

void MeetingArtifactList::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    m_column->setContentsMargins(0, 0, 0, int(space.sectionSpacious()));
    m_column->setSpacing(int(space.sectionDefault()));
}

MeetingArtifactSection::MeetingArtifactSection(const QString &title, QWidget *body, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_title(
          new NolkSelectableText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(int(nolkSpace(this).inlineTight()));
    m_layout->addWidget(m_title);
    // A section without a body shows just its title.
    if (body)
        m_layout->addWidget(body);
}

bool MeetingArtifactSection::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        m_layout->setSpacing(int(nolkSpace(this).inlineTight()));
    return QWidget::event(event);
}

QWidget *meetingArtifactCard(QWidget *child, const QString &key, std::optional<int> padding, QWidget *parent)
{
    auto *card = new NolkSurface(NolkSurfaceVariant::card, child, parent);
    card->setObjectName(key);
    // An absent padding keeps the surface's own, while a padding of 0 removes it.
    if (padding)
        card->setPadding(QMargins(*padding, *padding, *padding, *padding));
    return card;
}

QWidget *meetingArtifactEditIconButton(const QString &label, std::function<void()> onPressed, const QString &key,
                                       QWidget *parent)
{
    auto *button = new NolkIconButton(u"assets/icons/nolk/pencil.svg"_s, label, parent);
    button->setObjectName(key);
    button->setSize(NolkControlSize::xs);
    button->setToolTip(label);
    button->setOnPressed(std::move(onPressed));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

NolkButton *meetingArtifactGhostButton(const QString &label, std::function<void()> onPressed, const QString &key,
                                       const QString &leadingIcon, const QString &trailingIcon, QWidget *parent)
{
    auto *button = new NolkButton(label, parent);
    button->setObjectName(key);
    button->setVariant(NolkButtonVariant::ghost);
    button->setSize(NolkControlSize::xs);
    button->setWeight(NolkTextWeight::semibold);
    // An empty path means no icon on that side.
    if (!leadingIcon.isEmpty())
        button->setLeadingIcon(leadingIcon);
    if (!trailingIcon.isEmpty())
        button->setTrailingIcon(trailingIcon);
    button->setOnPressed(std::move(onPressed));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

MeetingArtifactProcessing::MeetingArtifactProcessing(bool retrying, const QString &key, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(key);
    const S s = S::of(this);
    // A retry differs from a first run only in the title; the message is the same.
    auto *banner = new NolkBanner(retrying ? s.meetingArtifactRetryingTitle() : s.meetingArtifactGeneratingTitle(),
                                  NolkTone::accent, s.meetingArtifactGeneratingMessage());
    // Derived from the key, so "minutes" gives "minutes-banner".
    banner->setObjectName(key + u"-banner"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, int(nolkSpace(this).sectionSpacious()));
    layout->addWidget(new MeetingDetailWidthLimit(banner, true));
    layout->addStretch(1);
}

MeetingArtifactFailure::MeetingArtifactFailure(std::function<void()> onAction, const QString &actionLabel,
                                               const QString &key, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(key);
    const S s = S::of(this);
    m_action = new NolkButton(actionLabel);
    m_action->setObjectName(u"meeting-artifact-regenerate"_s);
    m_action->setVariant(NolkButtonVariant::primary);
    m_action->setSize(NolkControlSize::sm);
    m_action->setWeight(NolkTextWeight::semibold);
    m_action->setFocusPolicy(Qt::StrongFocus);
    // Without a handler the button stays visible but can't be used. The test has to come before
    // the move, which leaves the function in an unspecified state.
    if (onAction)
        m_action->setOnPressed(std::move(onAction));
    else
        m_action->setUsable(false);
    NolkEmptyState::Params params;
    params.icon = u"assets/icons/nolk/warning.svg"_s;
    params.title = s.meetingArtifactFailedTitle();
    params.action = m_action;
    params.layout = NolkEmptyStateLayout::page;
    auto *empty = new NolkEmptyState(std::move(params), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch gives the empty state the full height of the view.
    layout->addWidget(empty, 1);
}

} // namespace nolk
