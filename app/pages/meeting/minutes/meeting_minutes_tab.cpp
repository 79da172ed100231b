/*
 * Lays out the default minutes as one card of numbered sections, or a single empty-state view when
 * there is nothing to show or edit. The tab's constructor does all the assembly: it gathers
 * sections, separators and the feedback prompt in display order, then stacks them in one column.
 * Core topics go into a widget that places its cards by hand, in one or two columns depending on
 * its width. That widget computes its height and its card positions from the same rectangles, so
 * the two cannot disagree.
 */
#include "app/pages/meeting/minutes/meeting_minutes_tab.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"
#include "app/widgets/business/meeting_mind_map_image.h"
#include "app/widgets/business/meeting_minutes_markdown.h"
#include "app/widgets/business/meeting_todo_row.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Margins and spacing are set explicitly because a new Qt layout otherwise takes them from the
// style.
QVBoxLayout *column(QWidget *box, int spacing)
{
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

class MinutesDivider final : public QWidget {
public:
    MinutesDivider()
    {
        setObjectName(u"meeting-minutes-divider"_s);
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // The colour is looked up at each paint, so a repaint after a theme change picks up the new
    // one.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolkColors(this).borderDefault); }
};

QWidget *mutedLine(const QString &text, const QString &key)
{
    auto *line = new NolkSelectableText(text, NolkTextVariant::body, NolkTextTone::meta, NolkTextWeight::regular);
    line->setObjectName(key);
    return line;
}

// Pads to two digits without cutting longer numbers: 3 gives "03", 12 stays "12".
QString ordinal(int number)
{
    return QString::number(number).rightJustified(2, u'0');
}

NolkSelectableText *sectionTitle(const QString &text)
{
    auto *title = new NolkSelectableText(text, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::bold);
    title->setObjectName(u"meeting-minutes-section-title"_s);
    return title;
}

// A numbered section: its header with the edit button when it may be edited, then its body.
QWidget *sectionBlock(const QString &header, QWidget *body, int bodyGap, std::function<void()> onEdit,
                      const QString &editKey)
{
    auto *block = new QWidget;
    QVBoxLayout *layout = column(block, bodyGap);
    auto *head = new QWidget(block);
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sectionTitle(header), 1);
    // An empty callback means the section may not be edited, so its header has no button and
    // editKey goes unused.
    if (onEdit)
        row->addWidget(meetingArtifactEditIconButton(S::of(block).meetingMinutesEdit(), std::move(onEdit), editKey), 0,
                       Qt::AlignVCenter);
    layout->addWidget(head);
    layout->addWidget(body);
    return block;
}

QWidget *innerCard(const MeetingTopic &topic)
{
    auto *body = new QWidget;
    const NolkSpaceMetrics space = nolkSpace(body);
    QVBoxLayout *layout = column(body, int(space.inlineTight()));
    // An empty title or content adds no widget, so the card shows no blank line or stray spacing
    // for it.
    if (!topic.topic.isEmpty())
        layout->addWidget(new NolkSelectableText(topic.topic, NolkTextVariant::label, NolkTextTone::primary,
                                                 NolkTextWeight::semibold, body));
    if (!topic.content.isEmpty())
        layout->addWidget(new MeetingMinutesMarkdown(topic.content, body));
    auto *card = new NolkSurface(NolkSurfaceVariant::outline, body);
    card->setObjectName(u"meeting-minutes-core-topic"_s);
    const int padding = int(space.insetControl());
    card->setPadding(QMargins(padding, padding, padding, padding));
    return card;
}

} // namespace

MeetingMinutesCoreTopicCards::MeetingMinutesCoreTopicCards(const QList<MeetingTopic> &topics, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-minutes-core-topics"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    for (const MeetingTopic &topic : topics) {
        QWidget *card = innerCard(topic);
        // The cards are created without a parent; this makes the widget their owner, while m_cards
        // only keeps their order for placement.
        card->setParent(this);
        m_cards.append(card);
    }
}

// Returns one rectangle per card, in the order of m_cards; the callers index both lists with the
// same number. In pairs, an odd last card stays in the left column at half width.
QList<QRect> MeetingMinutesCoreTopicCards::cardRects(int width) const
{
    const int gap = int(nolkSpace(this).insetControl());
    // A single card takes the full width even when there is room for two columns.
    const bool pairs = width >= kTwoColumnWidth && m_cards.size() > 1;
    // Integer division can leave one pixel free at the right: in pairs, width 701 with a gap of 12
    // gives two cards of 344, 700 in all.
    const int cardWidth = pairs ? (width - gap) / 2 : width;
    const auto heightOf = [cardWidth](QWidget *card) {
        return card->hasHeightForWidth() ? card->heightForWidth(cardWidth) : card->sizeHint().height();
    };
    QList<QRect> rects;
    int y = 0;
    for (qsizetype i = 0; i < m_cards.size(); i += pairs ? 2 : 1) {
        // The taller card of a pair sets where the next row starts, but each card keeps its own
        // height. With heights 100 and 140 and a gap of 12, the next row begins 152 below this
        // one.
        int rowHeight = heightOf(m_cards.at(i));
        if (pairs && i + 1 < m_cards.size())
            rowHeight = std::max(rowHeight, heightOf(m_cards.at(i + 1)));
        rects.append(QRect(0, y, cardWidth, heightOf(m_cards.at(i))));
        if (pairs && i + 1 < m_cards.size())
            rects.append(QRect(cardWidth + gap, y, cardWidth, heightOf(m_cards.at(i + 1))));
        y += rowHeight + gap;
    }
    return rects;
}

int MeetingMinutesCoreTopicCards::heightForWidth(int width) const
{
    int bottom = 0;
    // QRect::bottom() is the last row inside the rectangle, so a card at y 0 with height 100 has
    // bottom 99, hence the + 1. Taking the maximum covers uneven pairs and leaves out the gap
    // after the last row; no cards give 0.
    for (const QRect &rect : cardRects(width))
        bottom = std::max(bottom, rect.bottom() + 1);
    return bottom;
}

QSize MeetingMinutesCoreTopicCards::sizeHint() const
{
    // The floor of 320 keeps a widget that is still very narrow from asking for the great height
    // its text would need at that width.
    const int width = std::max(this->width(), 320);
    return {width, heightForWidth(width)};
}

QSize MeetingMinutesCoreTopicCards::minimumSizeHint() const
{
    // Lets a parent layout make the widget narrower than its cards would like; they are then
    // placed again for the new width.
    return {0, 0};
}

void MeetingMinutesCoreTopicCards::resizeEvent(QResizeEvent *event)
{
    const QList<QRect> rects = cardRects(width());
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_cards.at(i)->setGeometry(rects.at(i));
    QWidget::resizeEvent(event);
}

bool MeetingMinutesCoreTopicCards::event(QEvent *event)
{
    // There is no layout here to react when a card's size hint changes, and a resize event comes
    // only when this widget's own size changes. So the new height is announced to the parent and
    // the cards are placed again at the current width; without this they would keep their old
    // rectangles.
    if (event->type() == QEvent::LayoutRequest || nolkIsThemeEvent(event)) {
        updateGeometry();
        const QList<QRect> rects = cardRects(width());
        for (qsizetype i = 0; i < m_cards.size(); ++i)
            m_cards.at(i)->setGeometry(rects.at(i));
    }
    return QWidget::event(event);
}

MeetingMinutesTab::MeetingMinutesTab(Params params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-minutes-tab"_s);
    auto *layout = column(this, 0);
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const MeetingMinutes &minutes = params.minutes;
    const bool hasOverview = !minutes.overview.trimmed().isEmpty();
    const bool hasTopics = !minutes.topicsMarkdown.trimmed().isEmpty();
    const bool hasMindMap = !minutes.mindMap.trimmed().isEmpty();
    // Core topics are a fallback: they are left out when the minutes have detail groups.
    const bool showCoreTopics = !minutes.coreTopics.isEmpty() && !minutes.hasDetailGroups();
    // Tests the list passed in params, which the caller has resolved, not the one inside the
    // minutes.
    const bool noTodos = params.todos.isEmpty();
    // Someone who may edit gets the sections even when all are empty, since the edit buttons sit
    // in their headers. The early return leaves m_headers empty, and the prompt is deleted because
    // nothing will show it.
    if (!hasOverview && !hasTopics && !hasMindMap && !showCoreTopics && noTodos && !params.canEdit) {
        delete params.feedbackPrompt;
        m_empty = true;
        NolkEmptyState::Params empty;
        empty.icon = u"assets/icons/nolk/doc.svg"_s;
        empty.message = s.meetingNoMinutes();
        empty.messageMaxWidth = 240;
        empty.layout = NolkEmptyStateLayout::page;
        auto *view = new NolkEmptyState(std::move(empty), this);
        view->setObjectName(u"meeting-minutes-empty"_s);
        view->setAccessibleName(s.meetingNoMinutes());
        layout->addWidget(view, 1, Qt::AlignCenter);
        return;
    }

    // Captures params by reference and so may be used only inside this constructor. The callback
    // it returns holds its own copy of onEditSection and the section, and can outlive params.
    const auto editable = [&params](MeetingMinutesSectionId section) -> std::function<void()> {
        if (!params.canEdit || !params.onEditSection)
            return {};
        return [onEdit = params.onEditSection, section] { onEdit(section); };
    };
    const int gap = int(space.stackRelated());
    QList<QWidget *> entries;
    int number = 0;
    // Besides making the header, this counts up, records the header and, from the second section
    // on, appends a separator to entries. Call it once per section shown, in display order. The
    // separator lands before its section because the arguments of entries.append are evaluated
    // before the append itself. Without core topics but with a mind map, the numbers are 01
    // overview, 02 topics, 03 action items, 04 mind map.
    const auto numbered = [&](const QString &title) {
        if (number > 0) {
            auto *separator = new QWidget;
            auto *lines = new QVBoxLayout(separator);
            lines->setContentsMargins(0, int(space.sectionDefault()), 0, int(space.sectionDefault()));
            lines->addWidget(new MinutesDivider);
            entries.append(separator);
        }
        const QString header = ordinal(++number) + u' ' + title;
        m_headers.append(header);
        return header;
    };

    // Overview, topics and action items keep their section when empty, with a muted line as the
    // body; core topics and the mind map are left out instead.
    QWidget *overview = hasOverview ? static_cast<QWidget *>(new MeetingMinutesMarkdown(minutes.overview))
                                    : mutedLine(s.commonEmpty(), u"meeting-minutes-overview-empty"_s);
    entries.append(sectionBlock(numbered(s.meetingOverview()), overview, gap,
                                editable(MeetingMinutesSectionId::overview), u"meeting-minutes-edit-overview"_s));

    QWidget *topics = hasTopics ? static_cast<QWidget *>(new MeetingMinutesMarkdown(minutes.topicsMarkdown))
                                : mutedLine(s.commonEmpty(), u"meeting-minutes-topics-empty"_s);
    entries.append(sectionBlock(numbered(s.meetingMainTopics()), topics, int(space.insetCard()),
                                editable(MeetingMinutesSectionId::topics), u"meeting-minutes-edit-topics"_s));

    // The empty callback and key give this section no edit button, whatever canEdit says.
    if (showCoreTopics)
        entries.append(sectionBlock(numbered(s.meetingKeyTopics()),
                                    new MeetingMinutesCoreTopicCards(minutes.coreTopics), gap, {}, {}));

    QWidget *todos = nullptr;
    if (noTodos) {
        todos = mutedLine(s.meetingNoActionItems(), u"meeting-minutes-todos-empty"_s);
    } else {
        auto *rows = new QWidget;
        QVBoxLayout *rowColumn = column(rows, 0);
        for (qsizetype i = 0; i < params.todos.size(); ++i) {
            const MeetingTodoItem &task = params.todos.at(i);
            // The third argument is true for every row except the last: with three tasks it is
            // true, true, false.
            rowColumn->addWidget(new MeetingTodoRow(task, params.todosInFlight.contains(task.id),
                                                    i + 1 < params.todos.size(), params.onToggleTodo));
        }
        todos = meetingArtifactCard(rows, u"meeting-minutes-todos"_s, 0);
    }
    entries.append(sectionBlock(numbered(s.meetingActionItems()), todos, gap, editable(MeetingMinutesSectionId::tasks),
                                u"meeting-minutes-edit-tasks"_s));

    // Built by hand rather than with sectionBlock, because its header carries a button that opens
    // the image instead of an edit button.
    if (hasMindMap) {
        auto *block = new QWidget;
        QVBoxLayout *blockColumn = column(block, gap);
        auto *head = new QWidget(block);
        auto *row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(sectionTitle(numbered(s.meetingMindMap())), 1);
        // Must be created before the button below, whose callback copies the pointer at that
        // moment.
        m_mindMap = new MeetingMindMapImage(minutes.mindMap);
        row->addWidget(meetingArtifactGhostButton(
                           s.meetingViewMindMap(),
                           [image = m_mindMap] {
                               if (image)
                                   image->openFullscreen();
                           },
                           u"meeting-open-mind-map"_s),
                       0, Qt::AlignVCenter);
        blockColumn->addWidget(head);
        blockColumn->addWidget(m_mindMap);
        entries.append(block);
    }

    // The prompt is not a section: it gets plain space above it, with no number or divider, and
    // comes last.
    if (params.feedbackPrompt) {
        auto *spacer = new QWidget;
        spacer->setFixedHeight(int(space.sectionDefault()));
        entries.append(spacer);
        entries.append(params.feedbackPrompt);
    }

    auto *stack = new QWidget;
    QVBoxLayout *stackColumn = column(stack, 0);
    // Every entry is wrapped, separators and spacers included, and the column has no spacing of
    // its own, so the distances come from the entries themselves.
    for (QWidget *entry : std::as_const(entries))
        stackColumn->addWidget(new LineBreakSelectionContainer(entry, true));
    layout->addWidget(new MeetingArtifactList(u"meeting-minutes-list"_s,
                                              MeetingDetailTabLabel::label(MeetingDetailTab::minutes, s),
                                              {meetingArtifactCard(stack, u"meeting-minutes-outer-card"_s)}));
}

MeetingMindMapImage *MeetingMinutesTab::mindMapImage() const
{
    return m_mindMap;
}

} // namespace nolk
