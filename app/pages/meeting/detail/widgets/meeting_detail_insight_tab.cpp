/*
 * Turns one MeetingInsight into a scrolled list: the identity card first, then basics, chapters
 * and viewpoints where there is content, and last an optional feedback widget. The constructor
 * builds it all in one pass through the card functions above it. The choice of texts and their
 * fallbacks sits in the static identityTexts() and viewpointTexts(), which the cards call, so
 * wording rules stay apart from layout. contentSignature() flattens an insight into one string by
 * which two of them can be compared.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_insight_tab.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Stacks the children in list order and becomes their parent through the layout. The gap falls
// only between children, so a single child gets none.
QWidget *stackOf(const QList<QWidget *> &children, int gap)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    for (QWidget *child : children)
        column->addWidget(child);
    return box;
}

NolkSelectableText *paragraph(const QString &text)
{
    auto *label = new NolkSelectableText(text, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    // The same factor that InsightStanceParagraph::fill() works out by hand, which keeps the two
    // kinds of body text alike.
    label->setLineHeight(1.6);
    return label;
}

// The round mark of an attendee: the first character of the name on the raised surface.
class InsightAttendeeAvatar final : public QWidget {
public:
    // The initial is taken once, here. viewpointCard() passes the name after its fallback, so an
    // unnamed attendee gets the initial of the fallback text.
    explicit InsightAttendeeAvatar(const QString &name)
        : m_initial(nolkAvatarInitial(name))
    {
        setFixedSize(36, 36);
        setAccessibleName(m_initial);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawEllipse(rect());
        painter.setFont(nolkVariantStyle(nolkType(this), NolkTextVariant::caption)
                            .withWeight(nolkFontWeightOf(NolkTextWeight::semibold))
                            .font());
        painter.setPen(colors.textPrimary);
        painter.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    QString m_initial;
};

// The stance in semi-bold, then its detail, as one selectable paragraph.
class InsightStanceParagraph final : public SelectableText {
public:
    InsightStanceParagraph(QString stance, QString separator, QString detail)
        : m_stance(std::move(stance))
        , m_separator(std::move(separator))
        , m_detail(std::move(detail))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        fill();
    }

protected:
    // Colours and fonts are written into the document's formats, so a theme change needs a refill.
    // Show refills as well, because the constructor's fill ran before the widget had a parent.
    bool event(QEvent *event) override
    {
        if (nolkIsThemeEvent(event) || event->type() == QEvent::Show)
            fill();
        return SelectableText::event(event);
    }

private:
    // Rebuilds the document from the three stored strings. It may run any number of times, since
    // it clears the old text first.
    void fill()
    {
        const NolkColors colors = nolk(this);
        const NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::body);
        setSelectionColors(colors.backgroundSelection, colors.textPrimary);
        QTextDocument *document = this->document();
        document->clear();
        const QFont regular = style.font();
        document->setDefaultFont(regular);
        QTextCursor cursor(document);
        QTextBlockFormat block;
        if (style.fontSize) {
            // Qt adds this distance to the font's natural line spacing, so only the difference is
            // set. At size 14 the target is 1.6 * 14 = 22.4; with a natural spacing of 17 the
            // extra is 5.4. A font already that tall gets nothing added.
            const qreal extra = 1.6 * *style.fontSize - QFontMetricsF(regular).lineSpacing();
            if (extra > 0)
                block.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
        }
        // Set while the block is still empty, so the text inserted next takes on the spacing.
        cursor.setBlockFormat(block);
        QTextCharFormat format;
        format.setForeground(colors.textSecondary);
        // FontPropertiesAll makes setFont() replace every font property, so the second call below
        // fully undoes the semi-bold weight for the detail.
        format.setFont(style.withWeight(nolkFontWeightOf(NolkTextWeight::semibold)).font(),
                       QTextCharFormat::FontPropertiesAll);
        // The separator belongs to the semi-bold part and is dropped when no detail follows, so a
        // stance alone does not end in a separator.
        cursor.insertText(m_stance + (m_detail.isEmpty() ? QString() : m_separator), format);
        format.setFont(regular, QTextCharFormat::FontPropertiesAll);
        cursor.insertText(m_detail, format);
        setAccessibleName(document->toPlainText());
        // The new text may need another height, so the parent layout is told to ask for the size
        // again.
        updateGeometry();
        update();
    }

    QString m_stance, m_separator, m_detail;
};

// Lays out the icon, the title with its edit button and the body. An empty onEdit leaves the
// button out, and the title then has the whole line.
QWidget *identityCard(const MeetingInsight &insight, bool pending, std::function<void()> onEdit)
{
    const S s = S::current();
    const auto [titleText, bodyText] = MeetingDetailInsightTab::identityTexts(insight, pending);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(nolkSpace(content).stackRelated()));
    auto *icon = new NolkIcon(u"assets/icons/nolk/person.svg"_s);
    icon->setIconSize(20);
    icon->setColorRole(&NolkColors::actionAccent);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(content).inlineTight()));
    auto *titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    auto *title
        = new NolkSelectableText(titleText, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"meeting-insight-identity-title"_s);
    // The title takes the spare width and wraps within it, while the button keeps its size at the
    // trailing edge.
    titleLine->addWidget(title, 1);
    if (onEdit)
        titleLine->addWidget(
            meetingArtifactGhostButton(s.meetingModify(), std::move(onEdit), u"meeting-insight-edit-identity"_s), 0,
            Qt::AlignTop);
    column->addLayout(titleLine);
    auto *body
        = new NolkSelectableText(bodyText, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    body->setObjectName(u"meeting-insight-identity-body"_s);
    column->addWidget(body);
    row->addWidget(texts, 1);
    auto *card = new NolkSurface(NolkSurfaceVariant::subtle, content);
    card->setObjectName(u"meeting-insight-identity-card"_s);
    const int pad = int(nolkSpace(content).insetCard());
    card->setPadding(QMargins(pad, pad, pad, pad));
    return card;
}

// At least one of the three texts must be filled, since first() below is not allowed on an empty
// list. The constructor checks the same three fields before calling; a field added here must be
// added there too.
QWidget *basicInfo(const MeetingInsight &insight)
{
    QList<QWidget *> paragraphs;
    // Empty texts are skipped, so they leave no blank gap: with only the summary filled, the box
    // holds one paragraph.
    for (const QString &text : {insight.meetingType, insight.summary, insight.bexInterpretation})
        if (!text.isEmpty())
            paragraphs.append(paragraph(text));
    QWidget *box = stackOf(paragraphs, int(nolkSpace(paragraphs.first()).stackRelated()));
    box->setObjectName(u"meeting-ai-basic-info"_s);
    return box;
}

// Puts the time beside the content and, if there is one, the interpretation below. Without it no
// empty paragraph is added, so the card ends at the first line's text.
QWidget *chapterCard(const MeetingChapter &chapter)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(body).inlineTight()));
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(nolkSpace(body).stackRelated()));
    auto *time = new NolkSelectableText(MeetingDetail::_formatMilliseconds(chapter.timestamp), NolkTextVariant::caption,
                                        NolkTextTone::tertiary, NolkTextWeight::regular);
    time->setObjectName(u"meeting-ai-chapter-time"_s);
    // One line: the time keeps its width, the content wraps beside it.
    time->setWraps(false);
    line->addWidget(time, 0, Qt::AlignTop);
    line->addWidget(
        new NolkSelectableText(chapter.content, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold),
        1);
    column->addLayout(line);
    if (!chapter.bexInterpretation.isEmpty())
        column->addWidget(paragraph(chapter.bexInterpretation));
    return meetingArtifactCard(body, u"meeting-ai-chapter-card"_s, int(nolkSpace(body).stackRelated()));
}

// Builds the attendee's header line and, below it, the stance paragraph. All texts come from
// viewpointTexts(), so the avatar and the name label agree on the fallback name.
QWidget *viewpointCard(const MeetingAttendeeInsight &attendee)
{
    const S s = S::current();
    const MeetingDetailInsightTab::ViewpointTexts texts = MeetingDetailInsightTab::viewpointTexts(attendee);
    auto *body = new QWidget;
    const int pad = int(nolkSpace(body).stackRelated());
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(pad, pad, pad, pad);
    header->setSpacing(pad);
    header->addWidget(new InsightAttendeeAvatar(texts.name));
    auto *name
        = new NolkSelectableText(texts.name, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    name->setWraps(false);
    header->addWidget(name, 1, Qt::AlignVCenter);
    auto *detected = new NolkSelectableText(s.meetingDetected(), NolkTextVariant::caption, NolkTextTone::tertiary,
                                            NolkTextWeight::regular);
    detected->setWraps(false);
    header->addWidget(detected, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // With neither stance nor detail the whole block is left out, and the card is just its header
    // line.
    if (!texts.stance.isEmpty() || !texts.detail.isEmpty()) {
        auto *stance = new InsightStanceParagraph(texts.stance, s.meetingViewpointStanceSeparator(), texts.detail);
        stance->setObjectName(u"meeting-ai-viewpoint-stance"_s);
        auto *padded = new QWidget;
        auto *inner = new QVBoxLayout(padded);
        // The top margin is 0 because the header's bottom margin already makes the gap: with a pad
        // of 12 the distance is 12, where a second margin would make it 24.
        inner->setContentsMargins(pad, 0, pad, pad);
        inner->addWidget(stance);
        column->addWidget(padded);
    }
    // The card's own padding is 0 since the header and the stance block each bring their margins;
    // any value here would be added to those.
    return meetingArtifactCard(body, u"meeting-ai-viewpoint-card"_s, 0);
}

} // namespace

// Chooses the identity card's title and body. A pending identity wins over any judgment, so the
// old role and company are not shown while it is set.
std::pair<QString, QString> MeetingDetailInsightTab::identityTexts(const MeetingInsight &insight, bool identityPending)
{
    const S s = S::current();
    if (identityPending)
        return {s.meetingIdentityUpdatedTitle(), s.meetingIdentityUpdatedBody()};
    const std::optional<MeetingIdentityJudgment> &judgment = insight.identityJudgment;
    // Trimming makes a value of spaces count as missing, just like an absent judgment.
    const QString role = judgment ? judgment->role.trimmed() : QString();
    const QString company = judgment ? judgment->company.trimmed() : QString();
    QString title;
    // Three cases: neither value gives the unrecognized title, both give the title with company,
    // and one alone fills the shorter title. A role of "Buyer" with a company of two spaces is the
    // last case, with "Buyer" as its text.
    if (role.isEmpty() && company.isEmpty())
        title = s.meetingIdentityUnrecognizedTitle();
    else if (!role.isEmpty() && !company.isEmpty())
        title = s.meetingIdentityJudgedTitleWithCompany(company, role);
    else
        title = s.meetingIdentityJudgedTitle(company.isEmpty() ? role : company);
    // The body falls back on its own, apart from the title: a known role without a stance gets the
    // judged title over the unrecognized body text.
    const QString stance = judgment ? judgment->stance.trimmed() : QString();
    return {title, stance.isEmpty() ? s.meetingIdentityUnrecognizedBody() : stance};
}

// Each text has one substitute: a general label for the name, engagement for the role, meVs for
// the subtext. The tests do not trim, so a value of spaces is kept as it is.
MeetingDetailInsightTab::ViewpointTexts MeetingDetailInsightTab::viewpointTexts(const MeetingAttendeeInsight &attendee)
{
    return {attendee.name.isEmpty() ? S::current().meetingAttendeeFallback() : attendee.name,
            attendee.role.isEmpty() ? attendee.engagement : attendee.role,
            attendee.subtext.isEmpty() ? attendee.meVs : attendee.subtext};
}

// Joins the fields in a fixed order with a separator, so "ab" and "c" differ from "a" and "bc". A
// field shown on the tab but left out here could change without changing the signature. The
// pending flag is not part of it.
QString MeetingDetailInsightTab::contentSignature(const MeetingInsight &insight)
{
    QStringList parts {insight.meetingType, insight.summary, insight.bexInterpretation};
    for (const MeetingChapter &chapter : insight.chapters)
        parts << QString::number(chapter.timestamp) << chapter.content << chapter.bexInterpretation;
    // Marks where the chapters end. A chapter adds three parts and an attendee five, so without
    // the mark five chapters and three attendees would each give 15 parts, with nothing to tell
    // them apart.
    parts << u"\x1d"_s;
    for (const MeetingAttendeeInsight &attendee : insight.attendeeInsights)
        parts << attendee.name << attendee.engagement << attendee.role << attendee.subtext << attendee.meVs;
    // The mark is added only when a judgment exists, so a missing judgment differs from one whose
    // three fields are empty.
    if (const std::optional<MeetingIdentityJudgment> &judgment = insight.identityJudgment)
        parts << u"\x1c"_s << judgment->role << judgment->company << judgment->stance;
    return parts.join(u'\x1f');
}

// Collects the entries in the order they appear. The identity card is added without a condition,
// so even an empty insight gives a list with one entry.
MeetingDetailInsightTab::MeetingDetailInsightTab(const MeetingInsight &insight, bool identityPending,
                                                 std::function<void()> onEditIdentity, QWidget *feedback,
                                                 QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    const int gap = int(nolkSpace(this).stackRelated());
    QList<QWidget *> entries {identityCard(insight, identityPending, std::move(onEditIdentity))};
    // Keeps basicInfo() from being called with three empty texts, and avoids a section title with
    // nothing below it.
    if (!insight.meetingType.isEmpty() || !insight.summary.isEmpty() || !insight.bexInterpretation.isEmpty())
        entries.append(new MeetingArtifactSection(s.meetingBasics(), basicInfo(insight)));
    if (!insight.chapters.isEmpty()) {
        QList<QWidget *> cards;
        for (const MeetingChapter &chapter : insight.chapters)
            cards.append(chapterCard(chapter));
        entries.append(new MeetingArtifactSection(s.meetingChapterOverview(), stackOf(cards, gap)));
    }
    if (!insight.attendeeInsights.isEmpty()) {
        QList<QWidget *> cards;
        for (const MeetingAttendeeInsight &attendee : insight.attendeeInsights)
            cards.append(viewpointCard(attendee));
        entries.append(new MeetingArtifactSection(s.meetingViewpoints(), stackOf(cards, gap)));
    }
    // Null is allowed and means no feedback entry; otherwise the widget joins the list and scrolls
    // with the rest as its last entry.
    if (feedback)
        entries.append(feedback);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab's own label also names the scrolled region, so the two read the same.
    layout->addWidget(new MeetingArtifactList(
        u"meeting-ai-section-list"_s, MeetingDetailTabLabel::label(MeetingDetailTab::insight, s), entries, this));
}

} // namespace nolk
