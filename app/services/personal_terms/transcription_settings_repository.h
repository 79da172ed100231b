#pragma once

#include "app/services/personal_terms/transcription_settings_models.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The transcription settings endpoints: the language, the hotword categories
// and the personal terms of the signed-in user. Stateless; no call raises,
// every failure answers none or false.
class TranscriptionSettingsRepository final {
public:
    static constexpr QStringView kLanguagePath = u"/pellax-meeting/v2/meeting/transcribe-language";
    static constexpr QStringView kCategoriesPath = u"/pellax-meeting/v2/meeting/asr-hotword-categories";
    static constexpr QStringView kTermsPath = u"/pellax-meeting/v2/meeting/personal-terms";
    static constexpr QStringView kBatchDeletePath = u"/pellax-meeting/v2/meeting/personal-terms/batch-delete";

    [[nodiscard]] QCoro::Task<std::optional<TranscribeLanguagePreference>>
    fetchTranscribeLanguage(QString userId) const;
    [[nodiscard]] QCoro::Task<std::optional<TranscribeLanguagePreference>>
    updateTranscribeLanguage(QString language, QString userId) const;
    [[nodiscard]] QCoro::Task<std::optional<AsrHotwordCatalog>> fetchHotwordCategories(QString userId) const;
    [[nodiscard]] QCoro::Task<bool> replaceHotwordCategories(QList<qint64> categoryIds, QString userId) const;
    // An answer that is no object reads as no terms.
    [[nodiscard]] QCoro::Task<std::optional<PersonalTermsGrouped>> fetchPersonalTerms(QString userId) const;
    // None once saved; else the server's message, empty when it gave none or
    // when the input could not be sent.
    [[nodiscard]] QCoro::Task<std::optional<QString>> updatePersonalTerm(QString id, QString termText,
                                                                         QString userId) const;
    [[nodiscard]] QCoro::Task<bool> batchDeletePersonalTerms(QStringList ids, QString userId) const;
};

} // namespace nolk
