#pragma once

#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QSet>
#include <QtCore/QString>

namespace nolk::l10n_gen {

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

} // namespace nolk::l10n_gen
