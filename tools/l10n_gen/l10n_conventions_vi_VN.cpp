#include "tools/l10n_gen/l10n_conventions.h"

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {

// Vietnamese stacks two marks on one vowel (ấ, ệ, ở). Written decomposed, a
// text looks the same but compares, searches and measures differently from
// what the keyboard and the server give, and some fonts place the marks apart:
// every text is stored composed (NFC).
void checkConventionsViVn(const LocaleTable &table, Diagnostics &diagnostics)
{
    for (const Message &message : table.messages) {
        const QString composed = message.text.normalized(QString::NormalizationForm_C);
        if (composed == message.text)
            continue;
        qsizetype at = 0;
        while (at < composed.size() && at < message.text.size() && composed[at] == message.text[at])
            ++at;
        diagnostics.errors.append(
            u"%1:%2: %3 is not in composed form (NFC) from character %4 on: write \"%5\""_s.arg(message.file)
                .arg(message.line)
                .arg(message.key)
                .arg(at + 1)
                .arg(composed));
    }
}

} // namespace nolk::l10n_gen
