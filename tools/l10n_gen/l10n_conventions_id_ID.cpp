// The Indonesian writing rules that a reader can check.

#include "tools/l10n_gen/l10n_conventions.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {

void checkIdIdConventions(const LocaleTable &table, Diagnostics &diagnostics)
{
    // Whole words only: "tanda" and "Andalan" hold the letters but not the word.
    static const QRegularExpression anda(u"(?<!\\p{L})anda(?!\\p{L})"_s, QRegularExpression::CaseInsensitiveOption);
    // The parts of a label joined by " · " each begin with a capital.
    static const QRegularExpression lowerAfterDot(u" · \\p{Ll}"_s);
    static const QRegularExpression familiar(u"(?<!\\p{L})(kamu|kau|dikau)(?!\\p{L})"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    for (const Message &message : table.messages) {
        const QString &text = message.text;
        for (auto it = anda.globalMatch(text); it.hasNext();) {
            if (it.next().captured() != u"Anda") {
                diagnostics.errors.append(conventionError(message, u"the user is \"Anda\", capitalised"_s));
                break;
            }
        }
        if (familiar.match(text).hasMatch())
            diagnostics.errors.append(conventionError(message, u"the familiar form; the user is \"Anda\""_s));
        if (lowerAfterDot.match(text).hasMatch())
            diagnostics.errors.append(conventionError(message, u"a part after \" · \" begins in lower case"_s));
        if (text.contains(u"..."))
            diagnostics.errors.append(conventionError(message, u"three full stops; the ellipsis is \"…\""_s));
    }
}

} // namespace nolk::l10n_gen
