#pragma once

#include "tools/l10n_gen/l10n_catalogue_reader.h"

namespace nolk::l10n_gen {

// The rules of one locale's writing that the common checks do not know: each
// adds an error per text that breaks them. The reader runs each on its
// locale's table once the folder is read.
void checkConventionsViVn(const LocaleTable &table, Diagnostics &diagnostics);
void checkConventionsZhHk(const LocaleTable &table, Diagnostics &diagnostics);

} // namespace nolk::l10n_gen
