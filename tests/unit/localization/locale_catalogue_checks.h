#pragma once

#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

namespace nolk::test {

// Runs the generator's reader on a fixture data folder made of the given
// files (path under the folder, content).
l10n_gen::Diagnostics readCatalogueFixture(const QList<std::pair<QString, QString>> &files);

// One fixture of a locale's house rules: what the data is and which error it gives.
struct ConventionCase {
    const char *name;
    QList<std::pair<QString, QString>> files;
    QString error; // expected part of an error; empty: none
};
void expectConventionCases(const QList<ConventionCase> &cases);

// The pinned texts of `<localeName>.pinned` in the data the tables were built from.
QList<l10n_gen::Message> pinnedTextsOf(const QString &localeName);

// A key's text in the current catalogue with each argument slot given back as itself.
QString templateOf(int key);

} // namespace nolk::test
