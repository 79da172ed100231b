#pragma once

#include "app/generated/intl/compiled_catalogue.h"
#include "app/generated/l10n/l10n.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"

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

// The current catalogue's text of a key with each argument slot given back as
// itself ({0}..{2}): its template; `fallback` when the catalogue has no entry.
QString templateOf(int key, const QString &fallback = QStringLiteral("<zh_CN>"));

// The pinned texts of `<locale>.pinned` in the data the tables were built from,
// read with the generator's own reader.
QList<l10n_gen::Message> pinnedTextsOf(const QString &localeName);

// Every pinned text of the locale comes back from the current catalogue as
// its template, and every key is answered by it rather than by zh_CN.
void expectPinnedTemplates(const QString &localeName);
void expectEveryKeyAnswered();

// What the generator's convention checks of a locale say about one text.
QStringList conventionErrors(void (*check)(const l10n_gen::LocaleTable &, l10n_gen::Diagnostics &), const QString &key,
                             const QString &text);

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
