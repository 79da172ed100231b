#pragma once

#include "app/generated/intl/compiled_catalogue.h"
#include "app/generated/l10n/l10n.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nolk::test {

// A catalogue text that must come back exactly as quoted.
struct QuotedText {
    const char *key;
    // None for a key that stays in the catalogue without a member in S: its
    // text is read through the same lookup that the getters answer from.
    QString (S::*getter)() const;
    QString expected;
};

// The text the current catalogue answers for the row's key.
QString readText(const QuotedText &row);

// What the generator's reader finds in the data folder the build compiled the
// tables from (read once; expects no error).
const l10n_gen::Catalogues &builtCatalogues();

// The pinned texts of a locale (`<locale>.pinned`) in the data folder the
// build compiled the tables from, read with the generator's own reader.
QList<l10n_gen::Message> pinnedTextsOf(const QString &localeName);

// A key's text in the current catalogue with each argument slot given back as
// itself ("{0}"): its template; "<zh_CN>" when the catalogue lacks the key.
QString templateOf(int key, const QString &fallback = QStringLiteral("<zh_CN>"));

// Runs the generator's reader on a data folder made of the given files
// (path under the folder, content) and gives what it found wrong.
l10n_gen::Diagnostics readCatalogueFixture(const QList<std::pair<QString, QString>> &files,
                                           l10n_gen::Catalogues *out = nullptr);

// Expects no error when `part` is empty, else an error that contains it.
void expectErrorPart(const l10n_gen::Diagnostics &diagnostics, const QString &part);

// Expects every text of `<localeName>.pinned` in the data the build compiled
// to come back from the current catalogue exactly; gives how many of them are
// templates of keys with arguments.
int expectPinnedTextsReadBack(const QString &localeName);

// A call on the accessor (or the lookup) and the text it must give.
struct CallRow {
    const char *call;
    std::function<QString()> text;
    QString expected;
};
void expectCalls(std::span<const CallRow> rows);

// The current catalogue's text of `key` with `args` put in, as a member would
// ask for it; also for the keys without a member.
QString lookupWith(QStringView key, std::span<const QString> args);

// A test on one locale's built table, loaded as the toolkit locale
// `language`_`country`; zh_CN and the C locale come back afterwards.
class BuiltLocaleTest : public ::testing::Test {
protected:
    static void loadBuiltLocale(const QString &language, const QString &country);
    // Expects every key to have its own text in the loaded table.
    static void expectEveryKeyHasAText();
    void TearDown() override;
};

// Every key is answered by the current catalogue rather than by zh_CN.
void expectEveryKeyAnswered();

// What the generator's convention checks of a locale say about one text.
QStringList conventionErrors(void (*check)(const l10n_gen::LocaleTable &, l10n_gen::Diagnostics &), const QString &key,
                             const QString &text);

// The data folder the build compiled the tables from.
QString catalogueDataDir();

// Writes a fixture data folder: each file's path under `dir` and its content.
void writeDataFiles(const QString &dir, const QList<std::pair<QString, QString>> &files);

// A compiled table built at run time from key and text pairs ({0}..{2} are
// slots), standing in for a locale whose real data is not written yet.
class TestCatalogue final {
public:
    TestCatalogue(const QString &localeName, const QList<std::pair<QString, QString>> &texts);
    TestCatalogue(const TestCatalogue &) = delete;
    TestCatalogue &operator=(const TestCatalogue &) = delete;

    const intl::CompiledCatalogue *compiled() const { return &m_compiled; }

private:
    std::u16string m_localeName;
    std::u16string m_pool;
    std::vector<intl::CompiledPiece> m_pieces;
    std::vector<intl::CompiledMessage> m_messages;
    intl::CompiledCatalogue m_compiled {};
};

} // namespace nolk::test
