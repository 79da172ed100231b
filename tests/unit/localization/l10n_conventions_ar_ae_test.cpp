// The Arabic text conventions as the build checks them: each broken convention
// in an ar_AE fixture fails the catalogue read with its reason.

#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using nolk::l10n_gen::CatalogueReader;
using nolk::l10n_gen::Diagnostics;

namespace l10n_conventions_ar_ae_test {

// Declares the two keys that both Arabic builders below are read against: demoTitle takes nothing
// and demoCount takes one argument, so {0} is its one slot.
const QString kArabicDefaults = uR"(demoTitle = "标题"
demoCount(int count) = "共 {0} 项"
)"_s;

QString arabicTexts(const QString &title, const QString &count = u"{0} عنصر"_s)
{
    // The two-argument arg() fills both places in one pass, so a title that happened to contain
    // "%2" would not be filled in again.
    return u"demoTitle = \"%1\"\ndemoCount = \"%2\"\n"_s.arg(title, count);
}

// Reads one fixture from a folder that lives only for this call, and hands back the diagnostics by
// value because the files are gone on return.
Diagnostics readArabic(const QString &arabic, const QString &pinned = {})
{
    QTemporaryDir dir;
    QList<std::pair<QString, QString>> files {{u"zh_CN/demo.txt"_s, kArabicDefaults}, {u"ar_AE/demo.txt"_s, arabic}};
    // Without a pinned text the file ar_AE.pinned is not written at all, so the row runs without
    // pins rather than with an empty pin file.
    if (!pinned.isEmpty())
        files.append({u"ar_AE.pinned"_s, pinned});
    nolk::test::writeDataFiles(dir.path(), files);
    Diagnostics diagnostics;
    CatalogueReader::read(dir.path(), diagnostics);
    return diagnostics;
}

TEST(ArAeConventions, FailsTheBuildOnEachBrokenConvention)
{
    struct Case {
        const char *name;
        QString arabic; // ar_AE/demo.txt
        QString pinned; // ar_AE.pinned; empty: none
        QString error; // part of an error; empty: the data is valid
    };
    const QString kept = uR"(تعذّر فتح \u2066Nolk\u2069؟)"_s;
    // Each invalid row is meant to break one convention. The row that closes an isolate before
    // opening it holds one of each mark, so only a check of their order, not of their number, can
    // catch it.
    const Case cases[] = {
        {"European digits, escaped and balanced isolates, the shadda first", arabicTexts(kept), {}, {}},
        {"a Latin text may end in an ASCII question mark", arabicTexts(u"Nolk?"_s), {}, {}},
        {"missing key", u"demoTitle = \"عنوان\"\n"_s, {}, u"ar_AE: 1 keys missing: demoCount"_s},
        {"Arabic-Indic digit",
         arabicTexts(u"بعد ٣ أيام"_s),
         {},
         u"ar_AE/demo.txt:1: demoTitle has the Arabic-Indic digit U+0663"_s},
        {"Arabic-Indic digit in a formatter",
         arabicTexts(kept, u"{0} عنصر ۲"_s),
         {},
         u"ar_AE/demo.txt:2: demoCount has the Arabic-Indic digit U+06F2"_s},
        {"isolate left open", arabicTexts(uR"(افتح \u2066Nolk)"_s), {}, u"demoTitle has an unbalanced isolate"_s},
        {"isolate closed before it opens",
         arabicTexts(uR"(افتح \u2069Nolk\u2066)"_s),
         {},
         u"demoTitle has an unbalanced isolate"_s},
        {"another directional mark",
         arabicTexts(uR"(\u200fافتح)"_s),
         {},
         u"demoTitle has the directional mark U+200F"_s},
        {"short vowel before the shadda",
         arabicTexts(uR"(تعذ\u064e\u0651ر)"_s),
         {},
         u"demoTitle has the short vowel U+064E before the shadda"_s},
        {"ASCII question mark in an Arabic text",
         arabicTexts(u"هل تريد الحذف?"_s),
         {},
         u"demoTitle has an ASCII \"?\" in an Arabic text"_s},
        {"curly double quotes",
         arabicTexts(u"تعذّر رفع \u201CNolk\u201D"_s),
         {},
         u"demoTitle has the curly quote U+201C"_s},
        {"isolate written as itself",
         arabicTexts(u"افتح \u2066Nolk\u2069"_s),
         {},
         u"ar_AE/demo.txt:1: demoTitle holds U+2066 as itself; write it as a \\u escape"_s},
        {"pinned text kept", arabicTexts(kept), u"demoTitle = \"%1\"\n"_s.arg(kept), {}},
        {"pinned text changed", arabicTexts(u"عنوان آخر"_s), u"demoTitle = \"%1\"\n"_s.arg(kept),
         u"ar_AE/demo.txt:1: demoTitle must read"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const Diagnostics diagnostics = readArabic(row.arabic, row.pinned);
        // An empty error marks a valid row, which must give no errors at all; the joined list is
        // printed to show what was reported.
        if (row.error.isEmpty()) {
            EXPECT_TRUE(diagnostics.ok()) << diagnostics.errors.join(u'\n').toStdString();
        } else {
            const QString errors = diagnostics.errors.join(u'\n');
            // Looks for a part of the joined errors, so a row does not fix the full wording or
            // rule out further errors.
            EXPECT_TRUE(errors.contains(row.error)) << errors.toStdString();
        }
    }
}

} // namespace l10n_conventions_ar_ae_test
