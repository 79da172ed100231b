/*
 * Decides whether a personal term may be saved and supplies the text for each reason to refuse it.
 * The check stops at the first issue it finds but returns the normalised term in either case, so
 * the caller can store that form.
 */
#include "app/services/personal_terms/personal_term_rules.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/detail/meeting_hotword_rules.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString PersonalTermRules::normalize(const QString &term)
{
    return normalizeMeetingHotword(term);
}

PersonalTermCheck PersonalTermRules::check(const QString &term, const QSet<QString> &existing)
{
    const QString normalized = normalize(term);
    // Only C0 controls: U+007F is allowed and counts as ASCII.
    for (const QChar c : term) {
        // Looked for in the raw term, because normalising turns white space such as a tab into a
        // plain space and would hide it.
        if (c.unicode() < 32)
            return {normalized, PersonalTermIssue::control};
    }
    if (normalized.isEmpty())
        return {normalized, PersonalTermIssue::empty};
    // U+FF0C is the full-width comma of Chinese and Japanese input.
    if (normalized.contains(u',') || normalized.contains(u'\uFF0C'))
        return {normalized, PersonalTermIssue::comma};
    bool letterOrDigit = false;
    bool nonAscii = false;
    int codePoints = 0;
    for (qsizetype i = 0; i < normalized.size(); ++i) {
        char32_t c = normalized.at(i).unicode();
        // A surrogate pair is joined and its second half skipped, so a character such as U+20000
        // counts once towards the limit.
        if (QChar::isHighSurrogate(c) && i + 1 < normalized.size() && normalized.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(normalized.at(i), normalized.at(i + 1));
            ++i;
        }
        ++codePoints;
        nonAscii = nonAscii || c > 127;
        letterOrDigit = letterOrDigit || QChar::isLetterOrNumber(c);
    }
    if (!letterOrDigit)
        return {normalized, PersonalTermIssue::invalid};
    // One non-ASCII character puts the whole term under the code point limit and frees it from the
    // word limit: 15 code points pass, 16 don't.
    if (nonAscii && codePoints > kMaxNonAsciiCodePoints)
        return {normalized, PersonalTermIssue::nonAscii};
    // Words are the spaces plus one, so six spaces make seven words and pass, while seven spaces
    // make eight and fail.
    if (!nonAscii && normalized.count(u' ') + 1 > kMaxAsciiWords) // normalised: no empty pieces
        return {normalized, PersonalTermIssue::ascii};
    if (existing.contains(normalized))
        return {normalized, PersonalTermIssue::duplicate};
    return {normalized, std::nullopt};
}

QString PersonalTermRules::message(PersonalTermIssue issue)
{
    const S &texts = S::current();
    switch (issue) {
    case PersonalTermIssue::empty: return texts.settingsTranscriptionTermEmpty();
    case PersonalTermIssue::invalid: return texts.settingsTranscriptionInvalidTerm();
    case PersonalTermIssue::comma: return texts.settingsTranscriptionTermComma();
    case PersonalTermIssue::control: return texts.settingsTranscriptionTermControl();
    case PersonalTermIssue::nonAscii: return texts.settingsTranscriptionTermNonAscii();
    case PersonalTermIssue::ascii: return texts.settingsTranscriptionTermAscii();
    case PersonalTermIssue::duplicate: return texts.settingsTranscriptionDuplicate();
    }
    return {};
}

} // namespace nolk
