#include "tests/unit/localization/locale_catalogue_checks.h"

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <span>

using namespace Qt::StringLiterals;

namespace nolk::test {

l10n_gen::Diagnostics readCatalogueFixture(const QList<std::pair<QString, QString>> &files)
{
    QTemporaryDir dir;
    for (const auto &[path, content] : files) {
        const QString full = dir.filePath(path);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    l10n_gen::Diagnostics diagnostics;
    l10n_gen::CatalogueReader::read(dir.path(), diagnostics);
    return diagnostics;
}

void expectConventionCases(const QList<ConventionCase> &cases)
{
    for (const ConventionCase &row : cases) {
        SCOPED_TRACE(row.name);
        const l10n_gen::Diagnostics diagnostics = readCatalogueFixture(row.files);
        const QString errors = diagnostics.errors.join(u'\n');
        if (row.error.isEmpty())
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        else
            EXPECT_TRUE(errors.contains(row.error)) << "errors: " << errors.toStdString();
    }
}

QList<l10n_gen::Message> pinnedTextsOf(const QString &localeName)
{
    const QString dataDir = QString::fromUtf8(NOLK_L10N_DATA_DIR);
    l10n_gen::Diagnostics diagnostics;
    const auto catalogues = l10n_gen::CatalogueReader::read(dataDir, diagnostics);
    EXPECT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
    auto pinned = l10n_gen::CatalogueReader::readPinnedTexts(dataDir + u'/' + localeName + u".pinned"_s,
                                                             catalogues.defaults, diagnostics);
    EXPECT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
    return pinned;
}

QString templateOf(int key)
{
    const QString slots[] = {u"{0}"_s, u"{1}"_s, u"{2}"_s};
    const auto args = std::span<const QString>(slots).first(size_t(intl::messageArgumentCount(key)));
    return intl::lookupMessage(u"<zh_CN>"_s, key, args);
}

} // namespace nolk::test
