#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// What is wrong with a personal term, in the order the check looks.
enum class PersonalTermIssue { empty, invalid, comma, control, nonAscii, ascii, duplicate };

struct PersonalTermCheck {
    QString term; // normalised, also when an issue was found
    std::optional<PersonalTermIssue> issue;

    friend bool operator==(const PersonalTermCheck &, const PersonalTermCheck &) = default;
};

// The local check of a term the user typed before it is sent. Lengths count
// code points; letters and digits are the Unicode categories L and N.
class PersonalTermRules final {
public:
    static constexpr int kMaxNonAsciiCodePoints = 15;
    static constexpr int kMaxAsciiWords = 7;

    // Trimmed, every inner run of white space made one space (as meeting hotwords).
    static QString normalize(const QString &term);
    // `existing` holds normalised terms without the one being edited; it is
    // matched exactly, letter case included.
    static PersonalTermCheck check(const QString &term, const QSet<QString> &existing);
    // The text shown beside the field.
    static QString message(PersonalTermIssue issue);
};

} // namespace nolk
