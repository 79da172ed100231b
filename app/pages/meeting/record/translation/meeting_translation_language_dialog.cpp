/*
 * Builds the modal language picker and returns the confirmed target through a coroutine. `show()`
 * works out the preselection, wraps the setup in a builder and awaits the dialog. The builder
 * makes one panel with a single-select list, a confirm button and a cancel button. A tap on the
 * list only changes a shared selection. Confirm pops the route with that selection, while cancel
 * and close dismiss it without a value.
 */
#include "app/pages/meeting/record/translation/meeting_translation_language_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
// Not an anonymous namespace: the dialog's coroutine holds the setup.
inline namespace meeting_translation_language_dialog_internal {

// Captured by value in the builder, so the builder carries its own copy and does not refer back to
// locals of `show()`.
struct TranslationLanguageDialogSetup {
    MeetingTranslationTarget initial;
    std::optional<MeetingTranslationTarget> disabled;
};

QWidget *buildTranslationLanguageDialog(NolkDialogRoute &route, const TranslationLanguageDialogSetup &setup)
{
    const S texts = S::current();
    // Shared by the list's callback and the confirm action, which both outlive this function. It
    // starts at the preselected target, so confirming without touching the list returns that one.
    auto selection = std::make_shared<MeetingTranslationTarget>(setup.initial);
    QList<NolkSingleSelectOption<MeetingTranslationTarget>> options;
    for (MeetingTranslationTarget target : meeting_translation_target::all())
        options.append({target, meetingTranslationTargetLabel(texts, target), setup.disabled == target});
    // The list's callback needs the list, which does not exist until its constructor returns. The
    // callback therefore captures this slot, which is filled right after construction; until then
    // it is null and the callback only records the choice.
    auto shown = std::make_shared<QPointer<NolkSingleSelectList<MeetingTranslationTarget>>>();
    // The choice waits for the confirm button, so the list shows it meanwhile.
    auto *list = new NolkSingleSelectList<MeetingTranslationTarget>(
        options, setup.initial,
        [selection, shown](const MeetingTranslationTarget &chosen) {
            *selection = chosen;
            if (*shown)
                (*shown)->setValue(chosen);
        },
        texts.meetingTranslationDialogTitle(), NolkSingleSelectDensity::compact);
    *shown = list;
    list->setObjectName(MeetingTranslationLanguageDialog::kListKey.toString());

    // The button callbacks hold the route weakly, so a press after the route has gone does
    // nothing.
    const QPointer<NolkDialogRoute> guard(&route);
    NolkDesktopDialogPanelParams panel;
    panel.title = new NolkDesktopDialogPanelTitle(texts.meetingTranslationDialogTitle());
    panel.onClose = [guard] {
        if (guard)
            guard->dismiss();
    };
    panel.body = list;
    panel.primaryAction = NolkDesktopDialogAction {
        .label = texts.meetingTranslationDialogConfirm(),
        .onPressed =
            [guard, selection] {
                if (guard)
                    guard->popWith(*selection);
            },
        .key = MeetingTranslationLanguageDialog::kConfirmKey.toString(),
    };
    panel.secondaryAction = NolkDesktopDialogAction {
        .label = texts.commonCancel(),
        .onPressed =
            [guard] {
                if (guard)
                    guard->dismiss();
            },
        .variant = NolkButtonVariant::secondary,
    };
    panel.width = NolkDesktopDialogWidth::standard;
    auto *content = new NolkDesktopDialogPanel(std::move(panel));
    content->setObjectName(MeetingTranslationLanguageDialog::kPanelKey.toString());
    content->setAccessibleName(texts.meetingTranslationDialogTitle());
    return content;
}

} // namespace meeting_translation_language_dialog_internal

QCoro::Task<std::optional<MeetingTranslationTarget>>
MeetingTranslationLanguageDialog::show(QWidget *context, MeetingTranslationTarget target,
                                       std::optional<MeetingTranslationTarget> disabledTarget)
{
    // The requested and the disabled target together decide the preselection, before the dialog
    // exists. The same result seeds both the list and the shared selection.
    const TranslationLanguageDialogSetup setup {meetingTranslationResolvedTarget(disabledTarget, target),
                                                disabledTarget};
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    NolkDialogBuilder build = [setup](NolkDialogRoute &route) { return buildTranslationLanguageDialog(route, setup); };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<MeetingTranslationTarget>> shown
        = showNolkDialog<MeetingTranslationTarget>(context, std::move(build), options);
    co_return co_await std::move(shown);
}

} // namespace nolk
