/*
 * Helpers for catalogue tests at two levels: running the generator's reader over a data folder,
 * and asking the compiled tables for texts. Lookups answer from whichever catalogue is current, so
 * a test loads its locale first, and BuiltLocaleTest resets that state after each test. Pinned
 * texts join the two levels, being read from the data folder and then compared with what the
 * lookup gives. TestCatalogue skips the reader and assembles a compiled table in memory.
 */
#include "tests/unit/localization/test_catalogue.h"

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"

#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <span>

using namespace Qt::StringLiterals;

namespace nolk::test {

QString templateOf(int key, const QString &fallback)
{
    // Each slot gets its own marker as argument, so substitution gives "{0} of {1}" back
    // unchanged. The array bounds the argument count at three; a key with more needs more entries
    // here, since first() must not exceed the span.
    const QString slots[] = {u"{0}"_s, u"{1}"_s, u"{2}"_s};
    const auto args = std::span<const QString>(slots).first(size_t(intl::messageArgumentCount(key)));
    return intl::lookupMessage(fallback, key, args);
}

const l10n_gen::Catalogues &builtCatalogues()
{
    // The build's data folder does not change while the tests run, and reading
    // all of it is most of a catalogue case's time: once per process.
    static const auto read = [] {
        std::pair<l10n_gen::Catalogues, l10n_gen::Diagnostics> result;
        result.first = l10n_gen::CatalogueReader::read(catalogueDataDir(), result.second);
        return result;
    }();
    // Outside the initializer on purpose of scope: the read happens once, but each test that calls
    // this reports its errors.
    EXPECT_TRUE(read.second.ok()) << read.second.errors.join(u'\n').toStdString();
    return read.first;
}

QList<l10n_gen::Message> pinnedTextsOf(const QString &localeName)
{
    const QString dataDir = catalogueDataDir();
    const auto &catalogues = builtCatalogues();
    l10n_gen::Diagnostics diagnostics;
    auto pinned = l10n_gen::CatalogueReader::readPinnedTexts(dataDir + u'/' + localeName + u".pinned"_s,
                                                             catalogues.defaults, diagnostics);
    EXPECT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
    return pinned;
}

QStringList conventionErrors(void (*check)(const l10n_gen::LocaleTable &, l10n_gen::Diagnostics &), const QString &key,
                             const QString &text)
{
    l10n_gen::LocaleTable table;
    table.messages.insert(key, l10n_gen::Message {key, text, {}, u"fixture.txt"_s, 1});
    l10n_gen::Diagnostics diagnostics;
    check(table, diagnostics);
    return diagnostics.errors;
}

QString catalogueDataDir()
{
    return QString::fromUtf8(NOLK_L10N_DATA_DIR);
}

void writeDataFiles(const QString &dir, const QList<std::pair<QString, QString>> &files)
{
    for (const auto &[path, content] : files) {
        const QString full = QDir(dir).filePath(path);
        // QFile does not create missing folders, so a path such as "sub/a.txt" needs its parent
        // made first.
        QDir().mkpath(QFileInfo(full).absolutePath());
        // Scoped to one iteration, so the destructor closes and flushes the file before a reader
        // opens it.
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
        file.write(content.toUtf8());
    }
}

QString readText(const QuotedText &row)
{
    if (row.getter)
        return (S::current().*row.getter)();
    const int key = intl::messageKeyIndex(QString::fromLatin1(row.key));
    EXPECT_GE(key, 0) << "no such key";
    return intl::lookupMessage(QString(), key, {});
}

l10n_gen::Diagnostics readCatalogueFixture(const QList<std::pair<QString, QString>> &files, l10n_gen::Catalogues *out)
{
    // The folder is deleted on return; only the diagnostics and the catalogues moved into `out`
    // outlive it.
    QTemporaryDir dir;
    writeDataFiles(dir.path(), files);
    l10n_gen::Diagnostics diagnostics;
    auto catalogues = l10n_gen::CatalogueReader::read(dir.path(), diagnostics);
    if (out)
        *out = std::move(catalogues);
    return diagnostics;
}

void expectErrorPart(const l10n_gen::Diagnostics &diagnostics, const QString &part)
{
    const QString errors = diagnostics.errors.join(u'\n');
    if (part.isEmpty())
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    else
        EXPECT_TRUE(errors.contains(part)) << "errors: " << errors.toStdString();
}

int expectPinnedTextsReadBack(const QString &localeName)
{
    const QString dataDir = catalogueDataDir();
    const auto &catalogues = builtCatalogues();
    l10n_gen::Diagnostics diagnostics;
    const auto pinned = l10n_gen::CatalogueReader::readPinnedTexts(dataDir + u'/' + localeName + u".pinned"_s,
                                                                   catalogues.defaults, diagnostics);
    EXPECT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
    int templates = 0;
    for (const auto &text : pinned) {
        SCOPED_TRACE(text.key.toStdString());
        const int key = intl::messageKeyIndex(text.key);
        EXPECT_GE(key, 0);
        // EXPECT_GE records the failure but does not leave, so this keeps a negative index away
        // from the lookups below.
        if (key < 0)
            continue;
        EXPECT_EQ(templateOf(key), text.text);
        if (intl::messageArgumentCount(key) > 0)
            ++templates;
    }
    return templates;
}

void expectCalls(std::span<const CallRow> rows)
{
    for (const CallRow &row : rows) {
        SCOPED_TRACE(row.call);
        // The callable runs here, so it sees the catalogue current now, not the one current when
        // the rows were built.
        EXPECT_EQ(row.text(), row.expected);
    }
}

QString lookupWith(QStringView key, std::span<const QString> args)
{
    return intl::lookupMessage({}, intl::messageKeyIndex(key), args);
}

void BuiltLocaleTest::loadBuiltLocale(const QString &language, const QString &country)
{
    resetLocalizationForTesting();
    // A failed ASSERT returns from this helper only; the calling test body goes on unless it
    // checks for fatal failures itself.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {language, std::nullopt, country})));
    const QString localeName = language + u'_' + country;
    ASSERT_EQ(intl::defaultLocale(), localeName);
    ASSERT_NE(intl::_findExact(localeName), nullptr) << "no built table";
}

void expectEveryKeyAnswered()
{
    for (int key = 0; key < intl::messageKeyCount(); ++key) {
        SCOPED_TRACE(intl::messageKeyName(key).toStdString());
        EXPECT_NE(templateOf(key), u"<zh_CN>"_s);
    }
}

void BuiltLocaleTest::expectEveryKeyHasAText()
{
    expectEveryKeyAnswered();
}

// GoogleTest runs this even after a fatal failure in the test body, so the process-wide default
// locale does not leak into the next test.
void BuiltLocaleTest::TearDown()
{
    resetLocalizationForTesting();
    QLocale::setDefault(QLocale::c());
}

// Cuts each text into literal and slot pieces. "Hi {0}!" gives the literal at pool offset 0 with
// length 3, slot 0, then the literal at offset 3 with length 1; the message records three pieces
// and the index of its first.
TestCatalogue::TestCatalogue(const QString &localeName, const QList<std::pair<QString, QString>> &texts)
    : m_localeName(localeName.toStdU16String())
{
    for (const auto &entry : texts) {
        const QString &name = entry.first;
        const QString &text = entry.second; // a lambda below reads it
        const int key = intl::messageKeyIndex(name);
        if (key < 0) {
            ADD_FAILURE() << "no such key: " << name.toStdString();
            continue;
        }
        const auto first = quint32(m_pieces.size());
        qsizetype at = 0;
        auto addLiteral = [&](qsizetype end) {
            // Nothing lies between adjacent slots or before a leading one, so "{0}{1}" yields two
            // slot pieces and no empty literals.
            if (end <= at)
                return;
            const QString piece = text.mid(at, end - at);
            // The offset is the pool's size before the append, so this must precede the next line.
            // Offsets also stay valid when the pool reallocates.
            m_pieces.push_back({quint32(m_pool.size()), quint16(piece.size()), -1});
            m_pool += piece.toStdU16String();
        };
        for (qsizetype i = 0; i + 2 < text.size(); ++i) {
            if (text[i] == u'{' && text[i + 1].isDigit() && text[i + 2] == u'}') {
                addLiteral(i);
                m_pieces.push_back({0, 0, qint16(text[i + 1].digitValue())});
                at = i + 3;
                i += 2;
            }
        }
        addLiteral(text.size());
        m_messages.push_back({quint16(key), quint16(m_pieces.size() - first), first});
    }
    // These are raw pointers into the members, so they are taken only once the pool and vectors
    // have stopped growing. A copy would still point into the source object, hence the deleted
    // copy operations, and this object must outlive any use of compiled().
    m_compiled = {m_localeName.c_str(),         m_pool.c_str(),  qsizetype(m_pool.size()),  m_messages.data(),
                  qsizetype(m_messages.size()), m_pieces.data(), qsizetype(m_pieces.size())};
}

} // namespace nolk::test
