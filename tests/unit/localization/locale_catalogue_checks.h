#pragma once

#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

namespace nolk::test {

// One fixture of a locale's house rules: what the data is and which error it gives.
struct ConventionCase {
    const char *name;
    QList<std::pair<QString, QString>> files;
    QString error; // expected part of an error; empty: none
};
void expectConventionCases(const QList<ConventionCase> &cases);

} // namespace nolk::test
