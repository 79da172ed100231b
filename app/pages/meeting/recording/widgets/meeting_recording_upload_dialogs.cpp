/*
 * Shows two small modal questions for uploads and turns the way they close into a coroutine
 * result. Each public show() fills a MeetingUploadDialogSpec with texts and keys and awaits
 * showMeetingUploadDialog(), which builds the panel inside a dialog route. A button press pops the
 * route with true or false, and that value resumes the waiting coroutine.
 */
#include "app/pages/meeting/recording/widgets/meeting_recording_upload_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_recording_upload_dialogs_internal {

// Makes a button handler that closes the route with a fixed answer. The QPointer turns a press
// that arrives after the route is gone into a no-op.
std::function<void()> meetingUploadDialogAnswer(NolkDialogRoute &route, bool answer)
{
    const QPointer<NolkDialogRoute> guard(&route);
    return [guard, answer] {
        if (guard)
            guard->popWith(answer);
    };
}

// One compact panel: a title, an optional message, a close control and the actions.
struct MeetingUploadDialogSpec {
    QString panelKey;
    QString title;
    // May be empty; the cloud-full dialog passes no message.
    QString message;
    QString primaryLabel;
    QString primaryKey;
    // Without a value the panel gets the primary button and the close control alone.
    std::optional<std::pair<QString, QString>> secondary; // label, key
};

// Resolves to true for the primary action and to false for every other way of closing. The spec is
// taken by value, so it outlives the caller's local variables while the coroutine is suspended.
QCoro::Task<bool> showMeetingUploadDialog(QWidget *context, MeetingUploadDialogSpec spec)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    // The builder captures its own copy of the spec, so it does not depend on when the dialog code
    // runs it.
    NolkDialogBuilder build = [spec](NolkDialogRoute &route) -> QWidget * {
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(spec.title);
        panel.message = spec.message;
        // Closing gives the same answer as the secondary button, so callers cannot tell the two
        // apart.
        panel.onClose = meetingUploadDialogAnswer(route, false);
        panel.closeLabel = S::of(&route).commonClose();
        panel.primaryAction = NolkDesktopDialogAction {
            .label = spec.primaryLabel, .onPressed = meetingUploadDialogAnswer(route, true), .key = spec.primaryKey};
        if (spec.secondary)
            panel.secondaryAction = NolkDesktopDialogAction {.label = spec.secondary->first,
                                                             .onPressed = meetingUploadDialogAnswer(route, false),
                                                             .variant = NolkButtonVariant::secondary,
                                                             .key = spec.secondary->second};
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(spec.panelKey);
        return content;
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    const std::optional<bool> answer = co_await std::move(shown);
    // A dialog that ends without an answer yields std::nullopt, which counts as false.
    co_return answer.value_or(false);
}

} // namespace meeting_recording_upload_dialogs_internal

QCoro::Task<bool> MeetingRecordingUploadDuplicateDialog::show(QWidget *context)
{
    const S s = S::of(context);
    // The values are matched by position, and the order of the struct's fields decides their
    // meaning. Choosing another file is the primary action and so gives true; cancel is the
    // secondary one and gives false.
    MeetingUploadDialogSpec spec {kPanelKey.toString(),
                                  s.meetingRecordingUploadFailedTitle(),
                                  s.meetingRecordingUploadDuplicateMessage(),
                                  s.meetingRecordingChooseAudioFile(),
                                  kChooseKey.toString(),
                                  std::pair {s.commonCancel(), kCancelKey.toString()}};
    QCoro::Task<bool> shown = showMeetingUploadDialog(context, std::move(spec));
    co_return co_await std::move(shown);
}

QCoro::Task<> MeetingRecordingUploadCloudFullDialog::show(QWidget *context)
{
    const S s = S::of(context);
    MeetingUploadDialogSpec spec {kPanelKey.toString(), s.settingsCloudFullTitle(), QString(),
                                  s.commonConfirm(),    kConfirmKey.toString(),     std::nullopt};
    QCoro::Task<bool> shown = showMeetingUploadDialog(context, std::move(spec));
    // The answer is dropped on purpose: confirming and closing both just end the wait.
    co_await std::move(shown);
}

} // namespace nolk
