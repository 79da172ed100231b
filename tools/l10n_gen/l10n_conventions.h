#pragma once

#include "tools/l10n_gen/l10n_catalogue_reader.h"

namespace nolk::l10n_gen {

// The writing rules of a locale that can be checked on its texts. Each check
// appends one error per text that breaks a rule; the reader calls the check of
// a locale when that locale has a folder. One function per locale.
void checkIdIdConventions(const LocaleTable &table, Diagnostics &diagnostics);
void checkJaJpConventions(const LocaleTable &table, Diagnostics &diagnostics);

// "file:line: key breaks a rule: <rule> (<text>)", the line every check writes.
QString conventionError(const Message &message, const QString &rule);

} // namespace nolk::l10n_gen
