/*
 * Shows two compact message dialogs for an upload that cannot go on. Each show() hands a builder
 * to the dialog host, and the panel's handlers come from one helper that ends the route with a
 * bool. The duplicate dialog passes that bool on, true meaning that the user wants to choose
 * another audio file. The cloud-full dialog only informs: its caller learns that it has closed,
 * not how.
 */
#include "app/pages/meeting/meeting_recording_upload_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_desktop_dialog.h"
#include "app/widgets/base/nolk_dialogs.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_recording_upload_dialogs_internal {

// Makes a handler that ends the route with `answer`. The route is held weakly, so a handler kept
// by a button may outlive it and then does nothing.
std::function<void()> meetingUploadDialogAnswer(NolkDialogRoute &route, bool answer)
{
    const QPointer<NolkDialogRoute> guard(&route);
    return [guard, answer] {
        if (guard)
            guard->popWith(answer);
    };
}

} // namespace meeting_recording_upload_dialogs_internal

QCoro::Task<bool> MeetingRecordingUploadDuplicateDialog::show(QWidget *context)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    NolkDialogBuilder build = [](NolkDialogRoute &route) -> QWidget * {
        const S s = S::of(&route);
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.meetingRecordingUploadFailedTitle());
        panel.message = s.meetingRecordingUploadDuplicateMessage();
        // Closing the panel means the same as Cancel; the choose button alone answers true.
        panel.onClose = meetingUploadDialogAnswer(route, false);
        panel.closeLabel = s.commonClose();
        panel.primaryAction = NolkDesktopDialogAction {.label = s.meetingRecordingChooseAudioFile(),
                                                       .onPressed = meetingUploadDialogAnswer(route, true),
                                                       .key = kChooseKey.toString()};
        panel.secondaryAction = NolkDesktopDialogAction {.label = s.commonCancel(),
                                                         .onPressed = meetingUploadDialogAnswer(route, false),
                                                         .variant = NolkButtonVariant::secondary,
                                                         .key = kCancelKey.toString()};
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(kPanelKey.toString());
        return content;
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    const std::optional<bool> answer = co_await std::move(shown);
    // A dialog that ends without an answer counts as a refusal, so the caller goes on to choose a
    // file after an explicit press and not otherwise.
    co_return answer.value_or(false);
}

QCoro::Task<> MeetingRecordingUploadCloudFullDialog::show(QWidget *context)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    NolkDialogBuilder build = [](NolkDialogRoute &route) -> QWidget * {
        const S s = S::of(&route);
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.settingsCloudFullTitle());
        // The close and the confirm button answer differently, but show() drops the answer: here
        // either one just ends the dialog.
        panel.onClose = meetingUploadDialogAnswer(route, false);
        panel.closeLabel = s.commonClose();
        panel.primaryAction = NolkDesktopDialogAction {.label = s.commonConfirm(),
                                                       .onPressed = meetingUploadDialogAnswer(route, true),
                                                       .key = kConfirmKey.toString()};
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(kPanelKey.toString());
        return content;
    };
    // Kept apart from the co_await for the same reason as in the duplicate dialog.
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    // Awaited although the answer is unused, so that the caller continues after the dialog has
    // closed.
    co_await std::move(shown);
}

} // namespace nolk
