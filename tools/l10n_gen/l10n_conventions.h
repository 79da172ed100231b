#pragma once

#include "tools/l10n_gen/l10n_catalogue_reader.h"

// The text conventions of the translated locales, checked on their tables at
// build time: one function per locale, each called by CatalogueReader::read
// when its locale has a folder.
namespace nolk::l10n_gen {

// ar_AE: European digits only; no directional mark but the isolates U+2066 and
// U+2069, balanced; the shadda before a short vowel; no ASCII "?" in a text with
// Arabic letters; no curly double quotes; invisible characters written as \u
// escapes in the data file (`dataDir` is the folder the table was read from).
void checkArAeConventions(const LocaleTable &table, const QString &dataDir, Diagnostics &diagnostics);

} // namespace nolk::l10n_gen
