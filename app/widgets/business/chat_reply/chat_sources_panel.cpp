/*
 * Shows the sources of a reply as a small chip that opens a panel listing them.
 * ChatSourcesToolbarChip owns the source list and hands its popover a face to show and a builder
 * for the content; buildPanel() puts a heading over a ChatSourcesPanelBody, which makes one
 * numbered ChatSourceRow per source. Pressing a row that has a link passes it to
 * openExternalUrl(). The knowledge-base flag travels down the same path and picks the icon at each
 * level.
 */
#include "app/widgets/business/chat_reply/chat_sources_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"
#include "runtime/async/spawn.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kChatSourcesTag = u"ChatSources";

QString chatSourcesIcon(bool isKbSources)
{
    return isKbSources ? u"assets/icons/nolk/book.svg"_s : u"assets/icons/nolk/globe.svg"_s;
}

// Turns an absent text into an empty one, so callers need a single isEmpty() test for both cases.
QString chatSourceText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

// The chip's face: kind icon, "来源" and the count. The popover takes its
// clicks; the keyboard presses it.
class ChatSourcesChipFace final : public NolkPressable {
public:
    ChatSourcesChipFace(bool isKbSources, int count, QWidget *parent)
        : NolkPressable(parent)
    {
        setObjectName(u"assistant-sources-chip"_s);
        setFocusPolicy(Qt::StrongFocus);
        const NolkSpaceMetrics space = nolkSpace(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(int(space.stackRelated()), int(space.inlineTight()), int(space.stackRelated()),
                                int(space.inlineTight()));
        row->setSpacing(int(space.inlineTight()));
        auto *icon = new NolkIcon(chatSourcesIcon(isKbSources), this);
        icon->setObjectName(u"assistant-sources-icon"_s);
        icon->setIconSize(14);
        icon->setColorRole(&NolkColors::textTertiary);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        const QString label = S::current().chatSources();
        // The last argument is 12 * 1.2 = 14.4, tied to the text size of 12; change both together.
        row->addWidget(new ChatReplyText(label, 12, NolkTextTone::tertiary, NolkTextWeight::regular, 12 * 1.2), 0,
                       Qt::AlignVCenter);
        // With no sources the chip shows its icon and label without a "0".
        if (count > 0) {
            auto *number = new ChatReplyText(QString::number(count), 11, NolkTextTone::disabled);
            number->setObjectName(u"assistant-sources-count"_s);
            row->addWidget(number, 0, Qt::AlignVCenter);
        }
        setToolTip(label);
        setSemanticLabel(label);
        // Keeps a surrounding layout from stretching the chip beyond its size hint.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintControl(QPainter &painter, bool, bool) override
    {
        // Hover and press are ignored; the face paints just its focus ring, moved in by 1 on each
        // side so the widget's edge does not cut it off.
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), nolkShape(this).controlDefault());
    }
};

} // namespace

// The index is the number shown to the reader, so the caller counts from 1. Title, description and
// origin are each left out when empty, without leaving a gap in the column.
ChatSourceRow::ChatSourceRow(int index, ChatSourceItem item, bool isKbSources, QWidget *parent)
    : NolkPressable(parent)
    , m_item(std::move(item))
{
    setObjectName(u"chat-source-row"_s);
    setSemanticLabel(chatSourceText(m_item.title));
    setIsButton(true);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *row = new QHBoxLayout(this);
    const int pad = int(space.stackRelated());
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(pad);
    row->addWidget(new NolkText(QString::number(index) + u"."_s, NolkTextVariant::body, NolkTextTone::primary,
                                NolkTextWeight::semibold),
                   0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.inlineTight()));
    const QString title = chatSourceText(m_item.title);
    if (!title.isEmpty()) {
        auto *text = new NolkText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
        text->setObjectName(u"chat-source-title"_s);
        column->addWidget(text);
    }
    if (const QString description = shownDescription(); !description.isEmpty()) {
        auto *text
            = new NolkText(description, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        text->setObjectName(u"chat-source-description"_s);
        column->addWidget(text);
    }
    if (const QString source = chatSourceText(m_item.source); !source.isEmpty()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(int(space.inlineTight()));
        auto *icon = new NolkIcon(chatSourcesIcon(isKbSources));
        icon->setObjectName(u"chat-source-icon"_s);
        icon->setIconSize(nolkIconSize(this).inlineSize());
        icon->setColorRole(&NolkColors::textTertiary);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto *text = new NolkText(source, NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
        text->setObjectName(u"chat-source-origin"_s);
        line->addWidget(text, 1);
        column->addLayout(line);
    }
    // Widgets in a layout without an owner have no parent yet; attaching the column here makes
    // them children of the row. The loop below relies on that, since findChildren() would
    // otherwise miss the title, description and origin.
    row->addLayout(column, 1);
    // Lets clicks and hover on the texts and icons reach the row itself, so its whole surface
    // reacts as one. A child added after this loop would need the attribute set separately.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A link that is missing or only blanks leaves the row out of the tab order and without a
    // press handler.
    if (!chatSourceText(m_item.link).trimmed().isEmpty()) {
        setFocusPolicy(Qt::StrongFocus);
        setOnPressed([this] { open(); });
    }
}

QString ChatSourceRow::shownDescription() const
{
    // The pattern is a backslash followed by the letter n, two characters, not a line break: a
    // description holding one\ntwo in that literal form becomes "one two". Real line breaks are
    // kept. The replacement works on a copy, so m_item stays as delivered.
    return chatSourceText(m_item.description).replace(u"\\n"_s, u" "_s);
}

void ChatSourceRow::open()
{
    // Trimmed in the same way as in the constructor's test, so blanks around a link neither
    // disable the row nor reach the opener.
    const QString link = chatSourceText(m_item.link).trimmed();
    if (link.isEmpty())
        return;
    // Web and mail links only; anything else is dropped without a word.
    spawn(kChatSourcesTag, u"open source"_s, openExternalUrl(link, ExternalUrlOrigin::content));
}

void ChatSourceRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const qreal radius = nolkShape(this).controlDefault();
    // The dimming covers just the background: the child texts paint themselves afterwards, and the
    // opacity returns to 1 before the focus ring is drawn.
    painter.setOpacity(pressed ? 0.68 : 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hovered ? colors.backgroundSubtle : colors.backgroundTransparent);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setOpacity(1);
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), radius);
}

ChatSourcesPanelBody::ChatSourcesPanelBody(QList<ChatSourceItem> sources, bool isKbSources, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"chat-sources-panel-body"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without sources the body is a single notice held at the top by the stretch; no scroll area
    // is made and m_rows stays empty.
    if (sources.isEmpty()) {
        layout->addWidget(new NolkText(S::current().chatNoSources(), NolkTextVariant::body, NolkTextTone::tertiary,
                                       NolkTextWeight::regular));
        layout->addStretch(1);
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list follows the width of the viewport, which matters because the horizontal scroll bar
    // is off and wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(this).insetControl()));
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // Numbers start at 1, so sources[0] is shown as "1.".
        auto *row = new ChatSourceRow(int(i + 1), sources[i], isKbSources, list);
        m_rows.append(row);
        column->addWidget(row);
    }
    // Takes up spare height, so a short list keeps its rows together at the top instead of
    // spreading them out.
    column->addStretch(1);
    // Done once the list has its layout and rows, because QScrollArea expects the layout to be in
    // place before setWidget().
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
}

ChatSourcesToolbarChip::ChatSourcesToolbarChip(QList<ChatSourceItem> sources, bool isKbSources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_isKbSources(isKbSources)
{
    setObjectName(u"assistant-sources-toolbar-chip"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The count comes from m_sources because the sources parameter was already moved from in the
    // initialiser list.
    auto *face = new ChatSourcesChipFace(isKbSources, int(m_sources.size()), nullptr);
    // The popover is given a builder instead of a finished panel, so the content can be made for
    // the height available at that moment. panelTitle() is called right here and needs m_sources
    // and m_isKbSources to be set, which the initialiser list has done.
    m_popover = new NolkAnchoredPopover(
        face, [this](qreal maxHeight) { return buildPanel(maxHeight); }, panelTitle(), this);
    m_popover->setObjectName(u"assistant-sources-popover"_s);
    // The toggle must come first, so that the expanded state announced by the face is the one
    // after the press.
    face->setOnPressed([this, face] {
        m_popover->toggle();
        face->setExpandedState(m_popover->isOpen());
    });
    m_popover->setCardWidth(kPanelWidth);
    m_popover->setMaxCardHeight(392);
    m_popover->setMinCardHeight(220);
    layout->addWidget(m_popover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Serves both the popover's title and the heading inside the panel, so the two cannot differ in
// wording or count.
QString ChatSourcesToolbarChip::panelTitle() const
{
    return chatSourcesPanelTitle(S::current(), int(m_sources.size()), m_isKbSources);
}

// Returns a new panel without a parent, so the caller has to take ownership. It reads the members
// and changes none of them, which allows it to run again for another opening.
QWidget *ChatSourcesToolbarChip::buildPanel(qreal maxHeight) const
{
    auto *panel = new QWidget;
    panel->setObjectName(u"chat-sources-panel"_s);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Built before it has a parent: the chip's theme gives the metrics.
    const NolkSpaceMetrics space = nolkSpace(this);
    const int side = int(space.insetControl());
    const int gap = int(space.stackRelated());
    auto *title = new NolkText(panelTitle(), NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"chat-sources-panel-title"_s);
    title->setHeading(true);
    auto *titleBox = new QWidget;
    auto *titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(side, gap, side, gap);
    titleLayout->addWidget(title);
    column->addWidget(titleBox);
    auto *body = new ChatSourcesPanelBody(m_sources, m_isKbSources);
    // Holds back 48 of the height on offer but never limits the body to less than 80: 392 gives
    // 344, while 100 would give 52 and is raised to 80.
    body->setMaximumHeight(int(std::max(maxHeight - 48, 80.0)));
    auto *bodyBox = new QWidget;
    auto *bodyLayout = new QVBoxLayout(bodyBox);
    // No top margin, because the title box already ends with the same gap.
    bodyLayout->setContentsMargins(side, 0, side, gap);
    bodyLayout->addWidget(body);
    column->addWidget(bodyBox, 1);
    return panel;
}

} // namespace nolk
