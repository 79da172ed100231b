#pragma once

#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace nolk::test {

// A window in the light theme, shown, for the minutes editor dialog to open over.
inline std::unique_ptr<QWidget> minutesEditorDialogWindow()
{
    auto window = std::make_unique<QWidget>();
    NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    new QVBoxLayout(window.get());
    window->resize(1200, 900);
    window->show();
    return window;
}

// The minutes editor dialog opened over `window` on the overview, as the detail page opens it.
inline MeetingMinutesEditorDialog *presentMinutesEditorDialog(QWidget *window,
                                                              const MeetingMinutesEditableDocument &document,
                                                              MeetingMinutesEditorSave save = {})
{
    using namespace Qt::StringLiterals;
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = false;
    setup.maxWidth = MeetingMinutesEditorChrome::kWidth;
    setup.maxHeightFactor = MeetingMinutesEditorChrome::kMaxHeightFactor;
    MeetingMinutesEditorDialog *dialog = nullptr;
    static_cast<void>(NolkDialogRoute::present(
        window,
        [&](NolkDialogRoute &route) -> QWidget * {
            dialog = new MeetingMinutesEditorDialog(route, document, MeetingMinutesSectionId::overview, u"周会"_s,
                                                    std::move(save));
            return dialog;
        },
        setup));
    return dialog;
}

} // namespace nolk::test
