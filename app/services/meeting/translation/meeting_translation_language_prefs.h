#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class S;

// The languages every translation feature offers, in the order lists show them.
enum class MeetingTranslationTarget { zhCN, enUS, jaJP, koKR, thTH, viVN, filPH, idID, esMX, arAE };

namespace meeting_translation_target {
const QList<MeetingTranslationTarget> &all();
// The code requests send as "targetLanguage" and the preference stores ("en-US").
QString apiCode(MeetingTranslationTarget target);
// "MeetingTranslationTarget.enUS"
QString textForm(MeetingTranslationTarget target);
// Lenient: case, blanks and "_" do not matter, short names and a few aliases
// count; Traditional Chinese tags and anything unknown give none.
std::optional<MeetingTranslationTarget> tryParse(const std::optional<QString> &text);
// The short names older versions stored ("en"), compared as they are.
std::optional<MeetingTranslationTarget> fromLegacyName(const QString &text);
} // namespace meeting_translation_target

// The target the user chose last, one per installation.
class MeetingTranslationLanguagePrefs final {
public:
    static constexpr QStringView kKey = u"meeting_recording_translation_target";
    static constexpr QStringView kLegacyKey = u"meeting_translation_target";

    // Chinese users translate into English by default, everyone else into Chinese.
    static MeetingTranslationTarget defaultsForLocale(const QString &languageCode);
    // The stored target, else the default; reads only, so a legacy value stays where it is.
    static MeetingTranslationTarget load(const QString &languageCode);
    [[nodiscard]] static QCoro::Task<bool> save(MeetingTranslationTarget target);
    static std::optional<MeetingTranslationTarget> parseTarget(const std::optional<QString> &text);
};

// Labels of a target, from the catalogue.
QString meetingTranslationTargetLabel(const S &texts, MeetingTranslationTarget target);
QString meetingTranslationLabeled(const S &texts, MeetingTranslationTarget target);
QString meetingTranslationLabeledFromApiCode(const S &texts, const std::optional<QString> &code,
                                             MeetingTranslationTarget fallback);
QString meetingTranslationDetectedSourceLabel(const S &texts, std::optional<MeetingTranslationTarget> detected);
QString meetingTranslationDirectionLabel(const S &texts, MeetingTranslationTarget target,
                                         std::optional<MeetingTranslationTarget> detectedSource = std::nullopt);
QString meetingTranslationErrorBannerTitle(const S &texts, const QString &errorText);
// The target itself unless it is the disabled one; then the first other language.
MeetingTranslationTarget meetingTranslationResolvedTarget(std::optional<MeetingTranslationTarget> disabled,
                                                          MeetingTranslationTarget target);

} // namespace nolk
