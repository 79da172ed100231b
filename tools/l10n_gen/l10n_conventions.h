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

} // namespace nolk::l10n_gen
