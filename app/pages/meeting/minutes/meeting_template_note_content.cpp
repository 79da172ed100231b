/*
 * Builds what the minutes tab shows for a template note, chosen by the note's status. Failed and
 * cancelled notes get a failure view, notes still under way and no-match notes get one card in a
 * list, and a succeeded note is tidied, split into its lead line and the rest, and laid out with
 * an optional edit button. The status is read once, in the constructor, so a changed note needs a
 * new widget. The feedback prompt handed in either joins the ready list or is deleted.
 */
#include "app/pages/meeting/minutes/meeting_template_note_content.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_detail.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/services/meeting/minutes/meeting_template_note_markdown.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"
#include "app/widgets/business/meeting_minutes_markdown.h"

#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QVBoxLayout *column(QWidget *box)
{
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Note 7 in state "ready" gives "meeting-template-note-7-ready", so the object name changes with
// both the note and its state.
QString noteKey(const MeetingTemplateNote &note, QStringView state)
{
    return u"meeting-template-note-"_s + QString::number(note.noteId) + u'-' + state;
}

// One card in a scrolling list, as the processing and no-match views show it.
QWidget *cardList(QWidget *owner, QWidget *body)
{
    // The owner only lends its context for the localized label; it does not become the parent of
    // the list, which the caller must put in a layout.
    const S s = S::of(owner);
    return new MeetingArtifactList(u"meeting-template-note-list"_s,
                                   MeetingDetailTabLabel::label(MeetingDetailTab::minutes, s),
                                   {meetingArtifactCard(body, u"meeting-template-note-card"_s)});
}

// Only the sides are inset, so vertical distances stay with the row spacing. The box has no parent
// until the caller adds it to a layout.
QWidget *padded(QWidget *child, int horizontal)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(horizontal, 0, horizontal, 0);
    layout->addWidget(child);
    return box;
}

} // namespace

MeetingTemplateNoteProcessing::MeetingTemplateNoteProcessing(QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *texts = new QWidget;
    auto *lines = column(texts);
    lines->setSpacing(int(space.stackRelated()));
    lines->addWidget(new NolkSelectableText(s.meetingTemplateGenerating(), NolkTextVariant::body, NolkTextTone::primary,
                                            NolkTextWeight::medium));
    lines->addWidget(new NolkSelectableText(s.meetingTemplateGeneratingHint(), NolkTextVariant::body,
                                            NolkTextTone::secondary, NolkTextWeight::regular));
    auto *surface = new NolkSurface(NolkSurfaceVariant::subtle, texts);
    const int inset = int(space.insetCard());
    surface->setPadding(QMargins(inset, inset, inset, inset));
    column(this)->addWidget(cardList(this, surface));
}

MeetingTemplateNoteNoMatch::MeetingTemplateNoteNoMatch(const QString &message, QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    // A message of nothing but whitespace counts as missing and gives the fallback text.
    const QString text = message.trimmed().isEmpty() ? s.meetingTemplateNoMatchFallback() : message.trimmed();
    auto *body = new NolkSelectableText(text, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    body->setObjectName(u"meeting-template-note-no-match-text"_s);
    column(this)->addWidget(cardList(this, body));
}

MeetingTemplateNoteContent::MeetingTemplateNoteContent(Params params, QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    const MeetingTemplateNote &note = params.note;
    QVBoxLayout *layout = column(this);
    // Ends each branch that is not the ready note. The prompt has no place there, so it is
    // deleted, which does nothing when it is null.
    const auto done = [&](QWidget *view, QStringView state) {
        delete params.feedbackPrompt;
        view->setObjectName(noteKey(note, state));
        layout->addWidget(view);
    };
    switch (note.status) {
    case MeetingTemplateNoteStatus::failed:
    case MeetingTemplateNoteStatus::cancelled:
        // During a retry the view is given an empty callback, so onRetry cannot be called from it
        // a second time.
        done(new MeetingArtifactFailure(params.retrying ? std::function<void()>() : params.onRetry, s.meetingRetry(),
                                        noteKey(note, u"failed")),
             u"failed");
        return;
    case MeetingTemplateNoteStatus::submitting:
    case MeetingTemplateNoteStatus::pending:
    case MeetingTemplateNoteStatus::processing: done(new MeetingTemplateNoteProcessing, u"processing"); return;
    case MeetingTemplateNoteStatus::noMatch:
        done(new MeetingTemplateNoteNoMatch(note.errorMessage), u"no-match");
        return;
    case MeetingTemplateNoteStatus::succeeded: break;
    }

    const NolkSpaceMetrics space = nolkSpace(this);
    const int inset = int(space.insetControl());
    const QString markdown = note.markdownContent.trimmed();
    const bool blank = isMeetingTemplateNoteMarkdownBlank(markdown);
    MeetingTemplateNoteLeadSplit split;
    // A blank note skips the split and leaves it at its default; otherwise blanks inside the text
    // are filled first, so the lead line is taken from the filled text.
    if (!blank)
        split = splitMeetingTemplateNoteLeadLine(fillMeetingTemplateNoteMarkdownBlanks(markdown, s.commonEmpty()));

    auto *rows = new QWidget;
    QVBoxLayout *rowColumn = column(rows);
    rowColumn->setSpacing(int(space.inlineTight()));
    auto *first = new QWidget(rows);
    auto *firstRow = new QHBoxLayout(first);
    firstRow->setContentsMargins(0, 0, 0, 0);
    firstRow->setSpacing(int(space.stackRelated()));
    // The first row has a text on the left either way, the empty notice or the lead line; its
    // stretch of 1 pushes the edit button to the far end.
    if (blank) {
        auto *empty = new NolkSelectableText(s.commonEmpty(), NolkTextVariant::body, NolkTextTone::meta,
                                             NolkTextWeight::regular);
        empty->setObjectName(u"meeting-template-note-empty"_s);
        firstRow->addWidget(padded(empty, inset), 1, Qt::AlignTop);
    } else {
        firstRow->addWidget(padded(new MeetingMinutesMarkdown(split.lead), inset), 1, Qt::AlignTop);
    }
    // Needs both the permission and a callback, so no button appears that would have nothing to
    // call.
    if (params.canEdit && params.onEdit)
        firstRow->addWidget(
            meetingArtifactEditIconButton(s.meetingMinutesEdit(), params.onEdit,
                                          u"meeting-template-note-edit-"_s + QString::number(note.noteId)),
            0, Qt::AlignTop);
    rowColumn->addWidget(first);
    if (!blank && split.hasText())
        rowColumn->addWidget(padded(new MeetingMinutesMarkdown(split.rest), inset));

    QList<QWidget *> entries {meetingArtifactCard(rows, u"meeting-template-note-card"_s)};
    // The list takes the prompt as its last entry, below the card; this is the one branch that
    // keeps it.
    if (params.feedbackPrompt)
        entries.append(params.feedbackPrompt);
    auto *list = new MeetingArtifactList(noteKey(note, u"ready"),
                                         MeetingDetailTabLabel::label(MeetingDetailTab::minutes, s), entries);
    layout->addWidget(list);
}

} // namespace nolk
