#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

// The main language of meeting transcription; "system" lets the recogniser decide.
struct TranscribeLanguagePreference {
    QString transcribeLanguage = QStringLiteral("system");
    QString resolvedLanguage;
    bool followSystem = true;

    static TranscribeLanguagePreference fromJson(const QJsonObject &json);
    QString selectedId() const { return followSystem ? QStringLiteral("system") : transcribeLanguage; }

    friend bool operator==(const TranscribeLanguagePreference &, const TranscribeLanguagePreference &) = default;
};

struct AsrHotwordCategory {
    qint64 id = 0;
    QString type; // "industry" or "function"
    QString name;
    bool selected = false;
    qint64 sortOrder = 0;

    // None for an element without a parsable id, a name or a type.
    static std::optional<AsrHotwordCategory> fromJson(const QJsonObject &json);

    friend bool operator==(const AsrHotwordCategory &, const AsrHotwordCategory &) = default;
};

// The recogniser's hotword categories of both types, each list sorted by
// sortOrder then id, with the names the hub shows for the chosen ones.
struct AsrHotwordCatalog {
    QList<AsrHotwordCategory> industries;
    QList<AsrHotwordCategory> functions;
    QStringList industryNames;
    QStringList functionNames;

    static AsrHotwordCatalog fromJson(const QJsonObject &content);
    const QList<AsrHotwordCategory> &categoriesOf(const QString &type) const;
    const QStringList &namesOf(const QString &type) const;
    // The categories of the type selected exactly as `ids`; its names follow.
    AsrHotwordCatalog withSelection(const QString &type, const QList<qint64> &ids) const;
    // What a save sends: the other type's selected ids, then `ids`, no repeats.
    QList<qint64> categoryIdsReplacing(const QString &type, const QList<qint64> &ids) const;

    friend bool operator==(const AsrHotwordCatalog &, const AsrHotwordCatalog &) = default;
};

struct PersonalTermItem {
    QString id;
    QString termText;
    std::optional<QString> source;

    static PersonalTermItem fromJson(const QJsonObject &json);

    friend bool operator==(const PersonalTermItem &, const PersonalTermItem &) = default;
};

using PersonalTermsGroup = QPair<QString, QList<PersonalTermItem>>;

// The user's terms under their group keys ("A" to "Z", "#", and whatever else
// the answer holds), in the order read.
struct PersonalTermsGrouped {
    QList<PersonalTermsGroup> groups;

    static PersonalTermsGrouped fromJson(const QJsonObject &content);
    // A to Z, then "#", then the other keys in map order.
    QList<PersonalTermsGroup> orderedEntries() const;
    bool isEmpty() const;
    // Every term trimmed, white-space runs as one space.
    QSet<QString> normalizedTerms() const;

    friend bool operator==(const PersonalTermsGrouped &, const PersonalTermsGrouped &) = default;
};

enum class PersonalTermDetailResult { saved, removed };

} // namespace nolk
