/*
 * Lays out three icon buttons over a caption and wires the buttons to the callbacks it was given.
 * Status and busy are read once, in the constructor, so showing another state takes a new widget.
 * Structure and wording are kept apart: the widgets start without text, and applyTexts fills them
 * at the end of construction and again after a language change.
 */
#include "app/widgets/business/meeting_feedback_prompt.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
NolkIconButton *meetingDetailIconButton(const QString &icon, const QString &key, QWidget *parent)
{
    auto *button = new NolkIconButton(icon, QString(), parent);
    button->setObjectName(key);
    button->setSize(NolkControlSize::xs);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

MeetingFeedbackPrompt::MeetingFeedbackPrompt(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    // The buttons and the notice extend this same key: for a wire code "x" the copy button is
    // named "meeting-feedback-x-copy".
    const QString key = u"meeting-feedback-"_s + meetingFeedbackTabWireCode(m_params.tab);
    setObjectName(key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(this).inlineTight()));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(nolkSpace(this).inlineTight()));
    m_copy = meetingDetailIconButton(u"assets/icons/nolk/copy.svg"_s, key + u"-copy"_s, this);
    m_copy->setOnPressed(m_params.onCopy);
    m_like = meetingDetailIconButton(u"assets/icons/nolk/thumb-up.svg"_s, key + u"-like"_s, this);
    // Both thumbs compare against the one status, so at most one is lit; cancel, the default,
    // lights neither.
    m_like->setSelected(m_params.status == MeetingFeedbackStatus::like);
    m_like->setOnPressed(m_params.onLike);
    // Busy blocks the two thumbs; copy stays usable meanwhile.
    m_like->setUsable(!m_params.busy);
    m_dislike = meetingDetailIconButton(u"assets/icons/nolk/thumb-down.svg"_s, key + u"-dislike"_s, this);
    m_dislike->setSelected(m_params.status == MeetingFeedbackStatus::dislike);
    m_dislike->setOnPressed(m_params.onDislike);
    m_dislike->setUsable(!m_params.busy);
    row->addWidget(m_copy);
    row->addWidget(m_like);
    row->addWidget(m_dislike);
    // The stretch takes the spare width, so the buttons stay packed at the leading edge.
    row->addStretch(1);
    column->addLayout(row);
    m_disclaimer
        = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular, this);
    m_disclaimer->setObjectName(key + u"-disclaimer"_s);
    column->addWidget(m_disclaimer);
    // Runs last: it writes to all four child widgets, whose pointers have no value until created
    // above.
    applyTexts();
}

void MeetingFeedbackPrompt::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void MeetingFeedbackPrompt::applyTexts()
{
    const S s = S::of(this);
    m_copy->setSemanticLabel(s.meetingContentCopy());
    m_copy->setToolTip(s.meetingContentCopy());
    m_like->setSemanticLabel(s.meetingFeedbackLike());
    m_like->setToolTip(s.meetingFeedbackLike());
    m_dislike->setSemanticLabel(s.meetingFeedbackDislike());
    m_dislike->setToolTip(s.meetingFeedbackDislike());
    m_disclaimer->setText(s.chatAiDisclaimer());
}

} // namespace nolk
