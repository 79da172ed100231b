/*
 * Shows a row of candidate buttons followed by a name field and an apply button, and reports the
 * choice through the two callbacks in its params. The field and the apply button live as long as
 * the bar, while the candidate buttons are thrown away and rebuilt when the list changes. A typed
 * name takes one path, applyManual, whether it comes from Enter or from the button.
 */
#include "app/pages/meeting/record/meeting_speaker_confirmation_bar.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

MeetingSpeakerConfirmationBar::MeetingSpeakerConfirmationBar(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(kKey.toString());
    const S texts = S::current();
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(space.stackRelated()));
    auto *title = new NolkText(texts.meetingConfirmSpeakerTitle(), NolkTextVariant::caption, NolkTextTone::secondary,
                               NolkTextWeight::semibold);
    title->setHeading(true);
    column->addWidget(title);

    auto *wrap = new QWidget;
    m_row = new MeetingRecordWrapLayout(nolkPx(space.inlineTight()), nolkPx(space.inlineTight()), wrap);
    column->addWidget(wrap);

    NolkTextField::Params field;
    field.hint = texts.meetingSpeakerNamePlaceholder();
    field.semanticLabel = texts.meetingSpeakerNamePlaceholder();
    field.size = NolkTextFieldSize::compact;
    field.shape = NolkTextFieldShape::rectangular;
    field.maxLines = 1;
    field.inputFormatters.append([](const QString &oldText, const QString &newText) {
        return MeetingSpeakerNameInputFormatter::formatEditUpdate({oldText}, {newText}).text;
    });
    field.onChanged = [this](const QString &) { refreshApply(); };
    field.onSubmitted = [this](const QString &) { applyManual(); };
    m_field = new NolkTextField(std::move(field));
    m_field->setObjectName(kFieldKey.toString());
    m_field->setFixedWidth(kFieldWidth);

    m_apply = new NolkButton(texts.meetingApplySpeakerName());
    m_apply->setObjectName(kApplyKey.toString());
    m_apply->setVariant(NolkButtonVariant::primary);
    m_apply->setSize(NolkControlSize::xs);
    m_apply->setFocusPolicy(Qt::StrongFocus);
    // Both calls need the field and the apply button to exist. This first rebuild also puts them
    // into the row, which gives them their parent.
    rebuildCandidates();
    refreshApply();
}

void MeetingSpeakerConfirmationBar::setCandidates(const QList<MeetingSpeakerCandidate> &candidates)
{
    // An unchanged list keeps the existing buttons, and with them any keyboard focus on one.
    if (m_params.candidates == candidates)
        return;
    m_params.candidates = candidates;
    rebuildCandidates();
}

// The field and the apply button are taken out and added again last, so they stay behind the
// candidates. Removing a widget from a layout does not destroy it, so typed text survives; on the
// first call they are not in the row yet and the removal does nothing.
void MeetingSpeakerConfirmationBar::rebuildCandidates()
{
    m_row->removeWidget(m_field);
    m_row->removeWidget(m_apply);
    for (NolkButton *button : std::as_const(m_candidateButtons))
        delete button;
    m_candidateButtons.clear();
    const S texts = S::current();
    int index = 0;
    for (const MeetingSpeakerCandidate &candidate : std::as_const(m_params.candidates)) {
        // Only the label is replaced for the current user; the callback still receives the
        // candidate as it came.
        const QString label
            = candidate.kind == u"CURRENT_USER"_s ? texts.onboardingVoiceSelfLabel() : candidate.speakerName;
        auto *button = new NolkButton(label);
        button->setObjectName(kCandidateKeyPrefix.toString() + QString::number(index++));
        button->setVariant(NolkButtonVariant::secondary);
        button->setSize(NolkControlSize::xs);
        button->setFocusPolicy(Qt::StrongFocus);
        // The candidate is captured as a copy, because setCandidates replaces the list it was read
        // from.
        button->setOnPressed([this, candidate] {
            if (m_params.onCandidate)
                m_params.onCandidate(candidate);
        });
        m_row->addWidget(button);
        m_candidateButtons.append(button);
    }
    m_row->addWidget(m_field);
    m_row->addWidget(m_apply);
    // The wrap layout's addItem only appends to its list, so the new pass has to be requested
    // here.
    m_row->invalidate();
}

// A trimmed name over the limit leaves the button with an empty handler. The text is read from the
// field, so this also works when no edit triggered it.
void MeetingSpeakerConfirmationBar::refreshApply()
{
    const bool accepted = isMeetingSpeakerNameWithinLimit(m_field->text().trimmed());
    m_apply->setOnPressed(accepted ? std::function<void()>([this] { applyManual(); }) : std::function<void()>());
}

void MeetingSpeakerConfirmationBar::applyManual()
{
    const QString name = m_field->text().trimmed();
    // Checked again because Enter arrives through onSubmitted without passing the button's
    // handler; a name of spaces alone trims to empty and is dropped.
    if (name.isEmpty() || !isMeetingSpeakerNameWithinLimit(name))
        return;
    if (m_params.onManualName)
        m_params.onManualName(name);
    m_field->setText(QString());
    // Called directly so the button's state does not depend on setText reporting a change.
    refreshApply();
}

} // namespace nolk
