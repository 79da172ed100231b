/*
 * Asks the user to consent to recording and returns the answer as a bool. show hands
 * buildComplianceDialog to the dialog system, which calls it with the route; the panel's actions
 * then pop that route with true or false, and the popped value resumes show. The checkbox controls
 * the start action, so true is reached by ticking the box and pressing start. Every other outcome,
 * including a dialog that ends without a value, is a refusal.
 */
#include "app/pages/meeting/window/meeting_recording_compliance_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/protocol_agreement.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Returns a row without a parent; the layout it is added to takes it over. The icon is aligned to
// the top so that it stays beside the first line when the text wraps, and the label takes the
// remaining width.
QWidget *complianceNoticeRow(const QString &icon, const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(nolkPx(nolkSpace(row).stackRelated()));
    layout->addWidget(new NolkIcon(icon), 0, Qt::AlignTop);
    auto *label = new NolkText(text, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    layout->addWidget(label, 1);
    return row;
}

// Builds from the inside out: the notices and the consent row go into the body, and the panel is
// made last because it takes the finished body and actions.
QWidget *buildComplianceDialog(NolkDialogRoute &route)
{
    const S texts = S::of(&route);
    // The panel's callbacks check this pointer before popping, as the route may already be gone
    // when they run.
    const QPointer<NolkDialogRoute> guard(&route);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(nolkSpace(body).stackRelated()));

    auto *notices = new QWidget;
    auto *noticeColumn = new QVBoxLayout(notices);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->addWidget(
        complianceNoticeRow(u"assets/icons/nolk/person.svg"_s, texts.meetingRecordComplianceNotice()));
    noticeColumn->addWidget(
        complianceNoticeRow(u"assets/icons/nolk/shield.svg"_s, texts.meetingRecordComplianceDecline()));
    column->addWidget(new NolkSurface(NolkSurfaceVariant::subtle, notices));

    auto *consentRow = new QWidget;
    auto *consentLayout = new QHBoxLayout(consentRow);
    consentLayout->setContentsMargins(0, 0, 0, 0);
    // The checkbox callback needs the checkbox and the panel, but neither exists yet when it is
    // written. It therefore holds shared slots that are filled later: the box right after its
    // construction, the panel at the end of this function. An empty slot is skipped.
    auto holder = std::make_shared<QPointer<NolkDesktopDialogPanel>>();
    auto box = std::make_shared<QPointer<NolkCheckbox>>();
    // The box shows what it is told: the dialog sets it, and with it the start action.
    auto *checkbox = new NolkCheckbox(false, texts.meetingRecordComplianceCheckbox(), [holder, box](bool checked) {
        if (*box)
            (*box)->setValue(checked);
        if (*holder)
            (*holder)->setPrimaryDisabled(!checked);
    });
    *box = checkbox;
    checkbox->setObjectName(MeetingRecordingComplianceDialog::kCheckboxKey.toString());
    checkbox->setShape(NolkCheckboxShape::square);
    checkbox->setSize(NolkCheckboxSize::standard);
    // The consent and the notice are reached by Tab, as the dialog's buttons are.
    checkbox->setFocusPolicy(Qt::StrongFocus);
    consentLayout->addWidget(checkbox, 1);
    auto *privacy = new NolkButton(texts.meetingRecordCompliancePrivacy());
    privacy->setObjectName(MeetingRecordingComplianceDialog::kPrivacyKey.toString());
    privacy->setVariant(NolkButtonVariant::ghost);
    privacy->setSize(NolkControlSize::xs);
    privacy->setFocusPolicy(Qt::StrongFocus);
    // The privacy text opens from its own button and leaves the route alone, so the dialog and the
    // state of the box remain as they were.
    privacy->setOnPressed([privacy] {
        spawn(u"MeetingRecordingComplianceDialog", u"openProtocolAgreement"_s,
              openProtocolAgreement(privacy, ProtocolAgreementSlug::privacy));
    });
    consentLayout->addWidget(privacy);
    column->addWidget(consentRow);

    NolkDesktopDialogPanelParams panel;
    panel.title = new NolkDesktopDialogPanelTitle(texts.meetingRecordComplianceTitle());
    panel.message = texts.meetingRecordComplianceIntro();
    panel.closeLabel = texts.meetingRecordComplianceClose();
    // Closing the panel gives the same answer as cancelling it: false, so nothing is recorded or
    // stored as confirmed.
    panel.onClose = [guard] {
        if (guard)
            guard->popWith(false);
    };
    panel.body = body;
    panel.secondaryAction = NolkDesktopDialogAction {
        .label = texts.meetingRecordComplianceCancel(),
        .onPressed =
            [guard] {
                if (guard)
                    guard->popWith(false);
            },
        .variant = NolkButtonVariant::secondary,
        .key = MeetingRecordingComplianceDialog::kCancelKey.toString(),
    };
    // The start action is tied to the box twice. Ticking sets the value to true and enables the
    // button, unticking sets it to false and disables it again, and the press handler still reads
    // the value itself, so consent does not depend on the button's state alone.
    panel.primaryAction = NolkDesktopDialogAction {
        .label = texts.meetingRecordComplianceStart(),
        .onPressed =
            [guard, checkbox = QPointer<NolkCheckbox>(checkbox)] {
                if (guard && checkbox && checkbox->value())
                    guard->popWith(true);
            },
        .variant = NolkButtonVariant::primary,
        // Off until the box is ticked.
        .disabled = true,
        .key = MeetingRecordingComplianceDialog::kStartKey.toString(),
    };
    panel.width = NolkDesktopDialogWidth::standard;
    panel.fitContent = true;
    // The parameters are moved into the panel, so later changes must go through the panel itself,
    // as the checkbox callback does with setPrimaryDisabled.
    auto *content = new NolkDesktopDialogPanel(std::move(panel));
    content->setObjectName(MeetingRecordingComplianceDialog::kPanelKey.toString());
    content->setAccessibleName(texts.meetingRecordComplianceAccessibility());
    *holder = content;
    return content;
}

} // namespace

QCoro::Task<bool> MeetingRecordingComplianceDialog::show(QWidget *context)
{
    NolkDialogOptions options;
    // A click beside the dialog must not pass for an answer to the consent question.
    options.barrierDismissible = false;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    NolkDialogBuilder build = &buildComplianceDialog;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    const std::optional<bool> result = co_await std::move(shown);
    // An empty result means the dialog ended without popping a value. It counts as false, so the
    // launcher neither stores a consent nor opens the window.
    co_return result.value_or(false);
}

} // namespace nolk
