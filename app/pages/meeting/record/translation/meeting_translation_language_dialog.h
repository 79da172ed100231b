#pragma once

#include "app/services/meeting/translation/meeting_translation_language_prefs.h"

#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace nolk {

// The modal list of the ten target languages; the disabled one can be neither
// preselected nor chosen. None when dismissed.
class MeetingTranslationLanguageDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-translation-language-dialog";
    static constexpr QStringView kListKey = u"meeting-translation-language-list";
    static constexpr QStringView kConfirmKey = u"meeting-translation-language-confirm";

    [[nodiscard]] static QCoro::Task<std::optional<MeetingTranslationTarget>>
    show(QWidget *context, MeetingTranslationTarget target,
         std::optional<MeetingTranslationTarget> disabledTarget = std::nullopt);
};

} // namespace nolk
