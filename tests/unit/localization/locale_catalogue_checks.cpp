/*
 * Runs table-driven fixture cases, sending each row's files through the generator's reader and
 * matching the joined errors against the row's expected part.
 */
#include "tests/unit/localization/locale_catalogue_checks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

void expectConventionCases(const QList<ConventionCase> &cases)
{
    for (const ConventionCase &row : cases) {
        SCOPED_TRACE(row.name);
        const l10n_gen::Diagnostics diagnostics = readCatalogueFixture(row.files);
        const QString errors = diagnostics.errors.join(u'\n');
        // An empty part needs its own branch, because contains() with an empty string is true for
        // any errors.
        if (row.error.isEmpty())
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        else
            EXPECT_TRUE(errors.contains(row.error)) << "errors: " << errors.toStdString();
    }
}

} // namespace nolk::test
