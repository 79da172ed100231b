/*
 * Builds the knowledge view of a meeting once, in its constructor, and keeps no state for later
 * updates. With content, the sections are collected in a fixed order and handed to one
 * MeetingArtifactList; without it, an empty state fills the tab and the constructor ends early.
 * Sections grow from the inside out: knowledgeCard makes a card for a group or item, cardColumn
 * stacks the cards, and a MeetingArtifactSection pairs the stack with its title.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_knowledge_tab.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_status.h"

#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One group or item: its title when there is one, then its text.
QWidget *knowledgeCard(const QString &title, const QString &text)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(body).inlineTight()));
    if (!title.isEmpty())
        column->addWidget(new NolkSelectableText(title, NolkTextVariant::label, NolkTextTone::primary,
                                                 NolkTextWeight::semibold, body));
    // An empty text adds no widget, so a group without details is a card with only its title.
    if (!text.isEmpty()) {
        auto *detail = new NolkSelectableText(text, NolkTextVariant::body, NolkTextTone::secondary,
                                              NolkTextWeight::regular, body);
        detail->setLineHeight(1.6);
        column->addWidget(detail);
    }
    return meetingArtifactCard(body, u"meeting-knowledge-card"_s, int(nolkSpace(body).stackRelated()));
}

QWidget *cardColumn(const QList<QWidget *> &cards)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(box).stackRelated()));
    // Adding a card to the layout makes box its parent, so the cards are freed with the column.
    for (QWidget *card : cards)
        column->addWidget(card);
    return box;
}

QWidget *knowledgeSection(const QString &layerTitle, const QList<MeetingKnowledgeGroup> &groups)
{
    QList<QWidget *> cards;
    // The details of a group run on as one paragraph: "A." and "B." become "A. B.".
    for (const MeetingKnowledgeGroup &group : groups)
        cards.append(knowledgeCard(group.groupTitle, group.detailList.join(u' ')));
    // The number counts groups, not their details: three groups with ten details show " · 3" after
    // the title.
    return new MeetingArtifactSection(layerTitle + u" · "_s + QString::number(groups.size()), cardColumn(cards));
}

} // namespace

MeetingDetailKnowledgeTab::MeetingDetailKnowledgeTab(const MeetingKnowledge &knowledge, QWidget *feedback,
                                                     QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const S s = S::of(this);
    if (!knowledge.hasContent()) {
        // The prompt has no place in the empty state and nothing else would own it, so it ends
        // here; deleting null does nothing.
        delete feedback;
        NolkEmptyState::Params params;
        params.icon = u"assets/icons/nolk/source-knowledge.svg"_s;
        params.title = s.meetingNoKnowledge();
        params.layout = NolkEmptyStateLayout::page;
        auto *empty = new NolkEmptyState(std::move(params), this);
        empty->setObjectName(u"meeting-knowledge-empty"_s);
        empty->setAccessibleName(s.meetingNoKnowledge());
        layout->addWidget(empty, 1);
        return;
    }
    QList<QWidget *> entries;
    if (!knowledge.factLayer.isEmpty())
        entries.append(knowledgeSection(s.meetingFacts(), knowledge.factLayer));
    if (!knowledge.opinionLayer.isEmpty())
        entries.append(knowledgeSection(s.meetingDecisions(), knowledge.opinionLayer));
    if (!knowledge.principleLayer.isEmpty())
        entries.append(knowledgeSection(s.meetingKeyViewpoints(), knowledge.principleLayer));
    if (!knowledge.plainItems.isEmpty()) {
        QList<QWidget *> cards;
        // Plain items have no title of their own and are numbered from 1: index 0 is item 1.
        for (qsizetype i = 0; i < knowledge.plainItems.size(); ++i)
            cards.append(knowledgeCard(s.meetingKnowledgeItemN(int(i + 1)), knowledge.plainItems.at(i)));
        entries.append(new MeetingArtifactSection(s.meetingKnowledgeItems(), cardColumn(cards)));
    }
    if (feedback)
        entries.append(feedback);
    layout->addWidget(new MeetingArtifactList(u"meeting-knowledge-section-list"_s,
                                              MeetingDetailTabLabel::label(MeetingDetailTab::knowledge, s), entries,
                                              this));
}

} // namespace nolk
