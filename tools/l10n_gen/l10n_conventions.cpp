/*
 * Compares the texts of one locale with the en_US texts of the same keys and appends an error for
 * each rule they break. Both public checks hand a lambda to forEachTranslated, which pairs the
 * messages by key and leaves out those with nothing to compare. The lambdas report through the
 * caller's diagnostics, so a check returns nothing and later errors follow earlier ones.
 */
#include "tools/l10n_gen/l10n_conventions.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {
namespace {

// The result points into `catalogues` and holds only while that object stays unchanged; null means
// the locale has no table.
const LocaleTable *findTable(const Catalogues &catalogues, const QString &localeName)
{
    for (const LocaleTable &table : catalogues.locales) {
        if (table.localeName == localeName)
            return &table;
    }
    return nullptr;
}

// The literal text of a message: its slots say nothing about figures.
QString literalText(const Message &message)
{
    QString text;
    for (const MessagePiece &piece : message.pieces) {
        if (piece.slot < 0)
            text += piece.text;
    }
    return text;
}

// Without the Unicode property option, \d matches ASCII digits only, so a figure written in
// another script's digits yields no run. "10:30" gives "10" and "30".
QStringList digitRuns(const QString &text)
{
    static const QRegularExpression digits(u"\\d+"_s);
    QStringList runs;
    for (auto it = digits.globalMatch(text); it.hasNext();)
        runs.append(it.next().captured());
    return runs;
}

bool startsBlank(const QString &text)
{
    return !text.isEmpty() && text.front().isSpace();
}

bool endsBlank(const QString &text)
{
    return !text.isEmpty() && text.back().isSpace();
}

// Calls `visit` for each written, unpinned text of the locale with its en_US pivot.
template<typename Visit>
void forEachTranslated(const Catalogues &catalogues, const QString &localeName, const PinnedKeys &pinned, Visit visit)
{
    const LocaleTable *table = findTable(catalogues, localeName);
    const LocaleTable *pivot = findTable(catalogues, u"en_US"_s);
    // A missing locale or a missing pivot ends the walk without an error, so callers need no test
    // of their own.
    if (!table || !pivot)
        return;
    // A locale without an entry in `pinned` gets an empty set, so all its texts stay subject to
    // the checks.
    const QSet<QString> fixed = pinned.value(localeName);
    for (const Message &message : table->messages) {
        const auto source = pivot->messages.constFind(message.key);
        // The cend() test has to come before source->text, because a key missing from en_US leaves
        // no message to read.
        if (message.text.isEmpty() || fixed.contains(message.key) || source == pivot->messages.cend()
            || source->text.isEmpty())
            continue;
        visit(*source, message);
    }
}

QString place(const Message &message)
{
    return u"%1:%2: %3"_s.arg(message.file).arg(message.line).arg(message.key);
}

} // namespace

void checkKeepsPivotFigures(const Catalogues &catalogues, const QString &localeName, const PinnedKeys &pinned,
                            Diagnostics &diagnostics)
{
    forEachTranslated(catalogues, localeName, pinned, [&](const Message &source, const Message &message) {
        const QStringList written = digitRuns(literalText(message));
        // Whole runs are compared, in any order and without counting repeats. "1,000" gives "1"
        // and "000", so "1.000" passes, while "1000" fails twice, once for each run. Figures that
        // only the translation has are not reported.
        for (const QString &figure : digitRuns(literalText(source))) {
            if (!written.contains(figure)) {
                diagnostics.errors.append(
                    u"%1 drops the figure %2 of the en_US text (write it as digits)"_s.arg(place(message), figure));
            }
        }
        if (source.text.contains(u"Nolk"_s) && !message.text.contains(u"Nolk"_s))
            diagnostics.errors.append(u"%1 drops the product name Nolk of the en_US text"_s.arg(place(message)));
        // Only the presence of a blank at each end is compared, not its kind or length. isSpace()
        // also counts a line break or a no-break space as a blank.
        if (startsBlank(source.text) != startsBlank(message.text) || endsBlank(source.text) != endsBlank(message.text))
            diagnostics.errors.append(
                u"%1 must begin and end with a blank exactly where the en_US text does (code joins it)"_s.arg(
                    place(message)));
    });
}

void checkGlossary(const Catalogues &catalogues, const QString &localeName, const QList<GlossaryTerm> &glossary,
                   const QSet<QString> &shortened, const PinnedKeys &pinned, Diagnostics &diagnostics)
{
    // Rule i belongs to glossary[i]; the error text below relies on both lists keeping the same
    // order. The patterns are built once here instead of once per message.
    QList<std::pair<QRegularExpression, QRegularExpression>> rules;
    for (const GlossaryTerm &entry : glossary) {
        rules.append({QRegularExpression(entry.pivot, QRegularExpression::CaseInsensitiveOption),
                      QRegularExpression(entry.term, QRegularExpression::CaseInsensitiveOption)});
    }
    forEachTranslated(catalogues, localeName, pinned, [&](const Message &source, const Message &message) {
        if (shortened.contains(message.key))
            return;
        for (qsizetype i = 0; i < rules.size(); ++i) {
            // Both patterns may match anywhere in a text, so a term can be a bare stem that covers
            // several inflected forms. One hit is enough, however often the en_US text names the
            // thing.
            if (rules[i].first.match(source.text).hasMatch() && !rules[i].second.match(message.text).hasMatch()) {
                diagnostics.errors.append(
                    u"%1 names “%2” without its term “%3”"_s.arg(place(message), glossary[i].pivot, glossary[i].term));
            }
        }
    });
}

} // namespace nolk::l10n_gen
