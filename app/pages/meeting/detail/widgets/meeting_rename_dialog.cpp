/*
 * Edits a meeting's title in a one-line field, saves it through the caller's function and closes
 * with the title that function returned. Both the field's own submit and the save button start
 * _submit(), which checks the text, locks the form through applySaving() and waits. A failure
 * unlocks the form and shows its message through showError(). While m_saving is set, a second
 * submit, cancel and the route's closing events are ignored. presentMeetingDetailDialog() is the
 * shared step that frames a dialog and returns its popped value.
 */
#include "app/pages/meeting/detail/widgets/meeting_rename_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_field_dialog_panel.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingRenameTag = u"MeetingRename";

} // namespace

MeetingRenameDialog::MeetingRenameDialog(NolkDialogRoute &route, const QString &initialTitle,
                                         MeetingDetailPageDialogs::RenameSubmit onSubmit, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(u"meeting-rename-dialog"_s);
    const S s = S::of(&route);
    NolkTextField::Params field;
    field.hint = s.meetingRenamePlaceholder();
    field.semanticLabel = s.meetingRenameLabel();
    // Always reserves the caption line, so an error does not move the buttons.
    field.supportingText = u" "_s;
    field.maxLines = 1;
    field.autofocus = true;
    field.text = initialTitle;
    // The first edit after an error clears it; with no error set, typing leaves the field's error
    // text alone.
    field.onChanged = [this](const QString &) {
        if (m_error)
            showError(std::nullopt);
    };
    field.onSubmitted = [this](const QString &) { spawn(kMeetingRenameTag, u"submit"_s, _submit()); };
    m_field = new NolkTextField(std::move(field));
    m_field->setObjectName(u"meeting-rename-field"_s);

    // Dismisses without a value, so showMeetingRenameDialog() returns none.
    const auto cancel = [this] {
        if (!m_saving && m_route)
            m_route->dismiss();
    };
    m_panel = addMeetingFieldDialogPanel(
        this, {.title = s.meetingRenameLabel(), .closeLabel = s.shareSheetClose()}, m_field,
        {s.meetingRenameSave(), u"meeting-rename-save"_s, [this] { spawn(kMeetingRenameTag, u"submit"_s, _submit()); }},
        {s.meetingRenameCancel(), u"meeting-rename-cancel"_s, cancel}, NolkDesktopDialogWidth::compact);
    route.installEventFilter(this);
}

bool MeetingRenameDialog::eventFilter(QObject *watched, QEvent *event)
{
    // While saving, Escape and a tap outside do not close the dialog.
    if (watched == m_route && m_saving) {
        // Returning true consumes the event before the route can act on it.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps m_error and the field's error text in step; std::nullopt clears both. Change the error
// through here, since the field's change handler reads m_error to decide whether there is anything
// to clear.
void MeetingRenameDialog::showError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_field->setErrorText(m_error);
}

// Reads m_saving, so the flag has to be set before the call.
void MeetingRenameDialog::applySaving()
{
    m_field->setEnabledState(!m_saving);
    if (NolkIconButton *close = m_panel->closeButton())
        close->setVisible(!m_saving);
    if (NolkButton *primary = m_panel->primaryButton())
        primary->setLoading(m_saving);
    if (NolkButton *secondary = m_panel->secondaryButton())
        secondary->setUsable(!m_saving);
    // Reached after a failed save, to let the user correct the title at once. The field is enabled
    // at the top first, because Qt ignores setFocus() on a disabled widget.
    if (!m_saving)
        m_field->edit()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> MeetingRenameDialog::_submit()
{
    if (m_saving)
        co_return;
    const S s = S::of(this);
    const QString typed = m_field->text();
    const QString title = typed.trimmed();
    if (title.isEmpty()) {
        showError(s.meetingRenameEmpty());
        co_return;
    }
    // The limit check gets the text as typed, while onSubmit gets the trimmed title: for "  Plan
    // " the check sees the spaces too and the save receives "Plan".
    if (!MeetingDetailPageState::titleWithinLimit(typed)) {
        showError(s.meetingRenameLong());
        co_return;
    }
    // Set before the wait, so a second submit returns at the top instead of starting another save.
    m_saving = true;
    showError(std::nullopt);
    applySaving();
    // The dialog may be destroyed during the wait; the guard is checked before any member is used
    // again.
    const QPointer<MeetingRenameDialog> guard(this);
    QCoro::Task<MeetingTitleUpdate> submitting = m_onSubmit(title);
    const MeetingTitleUpdate result = co_await std::move(submitting);
    if (!guard)
        co_return;
    // Success needs a title and no error, so a title that comes with an error still counts as a
    // failure. Without an error text the general failure message is shown.
    if (!result.title || result.error) {
        m_saving = false;
        applySaving();
        showError(result.error.value_or(s.meetingActionFailed()));
        co_return;
    }
    // Pops the title from the result, not the typed one, so the caller gets what the save
    // reported.
    if (m_route)
        m_route->popWith(*result.title);
}

QCoro::Task<std::optional<QString>> showMeetingRenameDialog(QWidget *context, QString initialTitle,
                                                            MeetingDetailPageDialogs::RenameSubmit onSubmit)
{
    const NolkDialogBuilder build = [initialTitle, onSubmit](NolkDialogRoute &route) -> QWidget * {
        return new MeetingRenameDialog(route, initialTitle, onSubmit);
    };
    // A click outside may close this dialog, except during a save, when eventFilter() consumes it.
    QCoro::Task<std::optional<QVariant>> presenting
        = presentMeetingDetailDialog(context, build, NolkDesktopDialogWidth::compact, true);
    const std::optional<QVariant> result = co_await std::move(presenting);
    co_return nolkDialogResultAs<QString>(result);
}

QCoro::Task<std::optional<QVariant>> presentMeetingDetailDialog(QWidget *context, NolkDialogBuilder build,
                                                                NolkDesktopDialogWidth width, bool barrierDismissible)
{
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = barrierDismissible;
    setup.frame = NolkDialogRoute::Frame::padded;
    // The route's maximum comes from the panel layout of the same width name, so a caller passes
    // the width its own panel uses.
    setup.maxWidth = resolveNolkDialogPanelLayout(width).width;
    setup.maxHeightFactor = 0.85;
    // Awaited here, so build and setup stay alive in this coroutine until the dialog closes.
    std::optional<QVariant> result = co_await NolkDialogRoute::present(context, build, setup);
    co_return result;
}

} // namespace nolk
