#pragma once

#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace nolk::l10n_gen {

// A locale's house rules beyond the checks every catalogue gets. Each check
// reports what breaks them as errors and passes when the locale (or the en_US
// pivot it is compared with) has no folder. `pinned` holds the keys of each
// locale's .pinned file, whose texts are fixed as written there.
using PinnedKeys = QHash<QString, QSet<QString>>;

// One term per thing: where the en_US text matches `pivot`, the locale's text
// matches `term` (both case-insensitive regular expressions).
struct GlossaryTerm {
    QString pivot;
    QString term;
};

// Rules of the locales written from the en_US pivot: the figures (digit runs)
// and the product name of an en_US text stay in the translation, and so do its
// leading and trailing blanks, which joiners and prefixes need.
void checkKeepsPivotFigures(const Catalogues &catalogues, const QString &localeName, const PinnedKeys &pinned,
                            Diagnostics &diagnostics);
// `shortened` names the keys whose text was cut down to fit its place on screen.
void checkGlossary(const Catalogues &catalogues, const QString &localeName, const QList<GlossaryTerm> &glossary,
                   const QSet<QString> &shortened, const PinnedKeys &pinned, Diagnostics &diagnostics);

void checkEsMxConventions(const Catalogues &catalogues, const PinnedKeys &pinned, Diagnostics &diagnostics);
void checkFilPhConventions(const Catalogues &catalogues, const PinnedKeys &pinned, Diagnostics &diagnostics);

// Writing rules of one locale that a program can check, run on the locale's
// table once it is read; each adds what breaks them to `diagnostics.errors`.
// `fixedKeys` are the keys of the locale's `<locale>.pinned` file, whose texts
// stand as written there.

// ko_KR: the ASCII colon, never U+FF1A; after an argument the particle shows
// both of its forms ("(으)로", "을(를)", ...), after a fixed word only the one
// that fits it.
void checkKoreanConventions(const LocaleTable &table, const QSet<QString> &fixedKeys, Diagnostics &diagnostics);

// th_TH: Western digits only; no full stop but in the hour abbreviation "ชม.",
// in a run of three dots and inside a Latin token such as a file name.
void checkThaiConventions(const LocaleTable &table, Diagnostics &diagnostics);

// vi_VN: every text in Unicode's composed form (NFC).
void checkConventionsViVn(const LocaleTable &table, Diagnostics &diagnostics);

// zh_HK: no character only Simplified Chinese writes, but in the two names of
// Simplified Chinese; quotations in corner brackets, never curly quotes.
void checkConventionsZhHk(const LocaleTable &table, Diagnostics &diagnostics);

// id_ID and ja_JP: the rules of their Parts' conventions, one error per text.
void checkIdIdConventions(const LocaleTable &table, Diagnostics &diagnostics);
void checkJaJpConventions(const LocaleTable &table, Diagnostics &diagnostics);

// "file:line: key breaks a rule: <rule> (<text>)", the line every check writes.
QString conventionError(const Message &message, const QString &rule);

// ar_AE: European digits only; no directional mark but the isolates U+2066 and
// U+2069, balanced; the shadda before a short vowel; no ASCII "?" in a text with
// Arabic letters; no curly double quotes; invisible characters written as \u
// escapes in the data file (`dataDir` is the folder the table was read from).
void checkArAeConventions(const LocaleTable &table, const QString &dataDir, Diagnostics &diagnostics);

} // namespace nolk::l10n_gen
