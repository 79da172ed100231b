#pragma once

#include "app/generated/intl/compiled_catalogue.h"
#include "app/generated/l10n/l10n.h"

#include <QtCore/QList>
#include <QtCore/QString>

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

// The data folder the build compiled the tables from.
QString catalogueDataDir();

// A key's text in the current catalogue with each argument slot given back as
// itself: its template; "<zh_CN>" when the catalogue has no entry for it.
QString templateOf(int key);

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
