/*
 * Collects a description of who the user was in a meeting and hands the trimmed text to the
 * caller's save function. Edits, a submit and its outcome change the field, m_submitting and
 * m_error, and refresh() derives the banner and the state of the controls from those three. A save
 * that returns no message pops the route with true; one that returns a message unlocks the form
 * again. showMeetingInsightIdentityDialog() presents the widget and turns the popped value into a
 * bool.
 */
#include "app/pages/meeting/detail/widgets/meeting_insight_identity_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_field_dialog_panel.h"
#include "app/pages/meeting/detail/widgets/meeting_rename_dialog.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingIdentityDialogTag = u"MeetingInsightIdentity";

} // namespace

MeetingInsightIdentityDialog::MeetingInsightIdentityDialog(NolkDialogRoute &route,
                                                           MeetingDetailPageDialogs::IdentitySubmit onSubmit,
                                                           QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(u"meeting-insight-identity-dialog"_s);
    const S s = S::of(&route);
    // The body is a column of its own so that refresh() can put the banner at index 0, above the
    // field, without touching the panel.
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(int(nolkSpace(this).stackRelated()));
    NolkTextArea::AreaParams area;
    area.label = s.meetingIdentityLabel();
    area.hint = s.meetingIdentityHint();
    area.minLines = 3;
    area.maxLines = 3;
    // Once shown: a focus taken before the route holds the dialog is lost.
    area.autofocus = true;
    area.onChanged = [this](const QString &) { refresh(); };
    m_field = new NolkTextArea(std::move(area));
    m_field->setObjectName(u"meeting-insight-identity-field"_s);
    m_body->addWidget(m_field);

    // Pops an explicit false. A route that closes with no value ends as false too, through
    // value_or() in showMeetingInsightIdentityDialog().
    const auto cancel = [this] {
        if (!m_submitting && m_route)
            m_route->popWith(false);
    };
    const auto apply = [this] { spawn(kMeetingIdentityDialogTag, u"submit"_s, _submit()); };
    m_panel = addMeetingFieldDialogPanel(
        this, {s.meetingEditIdentityTitle(), s.meetingEditIdentityDescription(), s.meetingEditIdentityClose()}, body,
        {s.meetingApplyIdentity(), u"meeting-insight-identity-apply"_s, apply},
        {s.meetingCancel(), u"meeting-insight-identity-cancel"_s, cancel}, NolkDesktopDialogWidth::standard);
    // Filters the route itself, so eventFilter() sees its key presses before the route acts on
    // them.
    route.installEventFilter(this);
    // Comes last because refresh() dereferences both m_field and m_panel.
    refresh();
}

bool MeetingInsightIdentityDialog::eventFilter(QObject *watched, QEvent *event)
{
    // While saving, Escape does not close the dialog.
    if (watched == m_route && m_submitting && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    return QWidget::eventFilter(watched, event);
}

// Callers change m_submitting or m_error first and then call this; a repeated call with the same
// state leaves the banner as it is.
void MeetingInsightIdentityDialog::refresh()
{
    const S s = S::of(this);
    const bool hasError = m_error.has_value();
    // Rebuilds the banner only on a mismatch: an error without a banner, a banner without an
    // error, or a different text. With "A" shown and m_error still "A", a keystroke leaves the
    // widget alone.
    if (hasError != (m_banner != nullptr)
        || (m_banner && m_banner->messageText() && m_banner->messageText()->text() != m_error.value_or(QString()))) {
        delete m_banner;
        m_banner = nullptr;
        if (m_error) {
            m_banner = new NolkBanner(s.meetingIdentitySaveFailedTitle(), NolkTone::danger, *m_error,
                                      u"assets/icons/nolk/warning.svg"_s);
            m_banner->setObjectName(u"meeting-insight-identity-error"_s);
            m_body->insertWidget(0, m_banner);
        }
    }
    m_field->setEnabledState(!m_submitting);
    if (NolkIconButton *close = m_panel->closeButton())
        close->setUsable(!m_submitting);
    if (NolkButton *secondary = m_panel->secondaryButton())
        secondary->setUsable(!m_submitting);
    // Whitespace counts as empty, as in _submit(): three spaces trim to nothing and keep apply
    // disabled.
    m_panel->setPrimaryDisabled(m_submitting || m_field->text().trimmed().isEmpty());
    if (NolkButton *primary = m_panel->primaryButton())
        primary->setLoading(m_submitting);
}

QCoro::Task<> MeetingInsightIdentityDialog::_submit()
{
    const QString description = m_field->text().trimmed();
    if (description.isEmpty() || m_submitting)
        co_return;
    // Set before the wait, so a second call during the save returns at the check above. Clearing
    // m_error lets the same refresh() remove the old banner.
    m_submitting = true;
    m_error.reset();
    refresh();
    // The widget may be destroyed during the wait, so no member is touched afterwards until the
    // guard is checked.
    const QPointer<MeetingInsightIdentityDialog> guard(this);
    QCoro::Task<MeetingActionResult> submitting = m_onSubmit(description);
    const MeetingActionResult result = co_await std::move(submitting);
    if (!guard)
        co_return;
    // No message means success. m_submitting stays true here, which keeps the form locked while
    // the route closes.
    if (!result.resMessage) {
        if (m_route)
            m_route->popWith(true);
        co_return;
    }
    m_submitting = false;
    m_error = result.resMessage;
    refresh();
    // Must follow refresh(), which enables the field: Qt ignores setFocus() on a disabled widget.
    m_field->edit()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> showMeetingInsightIdentityDialog(QWidget *context, MeetingDetailPageDialogs::IdentitySubmit onSubmit)
{
    const NolkDialogBuilder build
        = [onSubmit](NolkDialogRoute &route) -> QWidget * { return new MeetingInsightIdentityDialog(route, onSubmit); };
    // Only its buttons close it: a stray click outside loses no typed text.
    QCoro::Task<std::optional<QVariant>> presenting
        = presentMeetingDetailDialog(context, build, NolkDesktopDialogWidth::standard, false);
    const std::optional<QVariant> result = co_await std::move(presenting);
    // Only a popped true gives true.
    co_return nolkDialogResultAs<bool>(result).value_or(false);
}

} // namespace nolk
