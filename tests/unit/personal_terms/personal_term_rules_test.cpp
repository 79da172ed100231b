/*
 * Checks the rules a personal term must pass and the rules for the files terms can be extracted
 * from. The term tests feed raw text and a set of existing terms to one check, then compare both
 * the normalised text and the first issue found. The file tests derive a lower-case extension from
 * a name and pass it on to the size check and the MIME lookup. The cases are plain tables without
 * a fixture, so no state is carried between tests.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/personal_terms/personal_term_rules.h"
#include "app/services/personal_terms/term_file_extraction.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Issue = PersonalTermIssue;

// The rows fix the order of the checks. "a,\nb" has both a comma and a control character and
// reports control, while "," reports comma although it has no letter or digit. Control characters
// are looked for in the raw text: "word\n" normalises to a harmless "word" and is still refused.
TEST(PersonalTermRulesTest, TheFirstIssueInOrderDecidesWithTheNormalisedTerm)
{
    const QSet<QString> existing {u"Nolk"_s, u"声纹"_s};
    // Fifteen code points is the longest term accepted once it holds a non-ASCII character; the
    // row that appends one more expects nonAscii.
    const QString cjk15 = QString(15, u'词');
    const QString mixed15 = u"项目管理 abcdefghij"_s; // 4 + 1 + 10 code points
    // Counted in UTF-16 units this would be far over the limit. Alone it would have no letter or
    // digit, so the row using it appends an x, which makes 16 code points and the length issue.
    const QString emoji15 = u"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"_s; // 30 UTF-16 units, no letter
    // Pure ASCII terms are limited by words instead: seven pass, eight fail, and one very long
    // word passes. A single non-ASCII character switches the rule, so "a b c d e f g h i j 中"
    // fails on its 21 code points, not on its words. Duplicates are matched with case, so "nolk"
    // is accepted beside "Nolk".
    const struct {
        QString term;
        QString normalized;
        std::optional<Issue> issue;
    } cases[] = {
        {u"  Acme   Corp  "_s, u"Acme Corp"_s, std::nullopt},
        {QString(), QString(), Issue::empty},
        {u"    "_s, QString(), Issue::empty},
        {u"a,b"_s, u"a,b"_s, Issue::comma},
        {u"甲，乙"_s, u"甲，乙"_s, Issue::comma},
        {u","_s, u","_s, Issue::comma},
        {u"two\twords"_s, u"two words"_s, Issue::control},
        {u"word\n"_s, u"word"_s, Issue::control},
        {u"a,\nb"_s, u"a, b"_s, Issue::control},
        {u"\u0001x"_s, u"\u0001x"_s, Issue::control},
        {u"---"_s, u"---"_s, Issue::invalid},
        {u"😀"_s, u"😀"_s, Issue::invalid},
        {cjk15, cjk15, std::nullopt},
        {cjk15 + u'词', cjk15 + u'词', Issue::nonAscii},
        {mixed15, mixed15, std::nullopt},
        {mixed15 + u'k', mixed15 + u'k', Issue::nonAscii},
        {u"😀😀😀😀😀😀 x 😀😀😀😀😀😀"_s, u"😀😀😀😀😀😀 x 😀😀😀😀😀😀"_s, std::nullopt}, // 15 code points
        {emoji15 + u'x', emoji15 + u'x', Issue::nonAscii},
        {u"one two three four five six seven"_s, u"one two three four five six seven"_s, std::nullopt},
        {u"one two three four five six seven eight"_s, u"one two three four five six seven eight"_s, Issue::ascii},
        {u"a b c d e f g h i j 中"_s, u"a b c d e f g h i j 中"_s, Issue::nonAscii},
        {u"Supercalifragilisticexpialidociousandthensomemoreletters"_s,
         u"Supercalifragilisticexpialidociousandthensomemoreletters"_s, std::nullopt},
        {u"Nolk"_s, u"Nolk"_s, Issue::duplicate},
        {u"  Nolk "_s, u"Nolk"_s, Issue::duplicate},
        {u"nolk"_s, u"nolk"_s, std::nullopt},
        {u"声纹"_s, u"声纹"_s, Issue::duplicate},
        {u"x\u007F"_s, u"x\u007F"_s, std::nullopt},
        {u"Ａ１"_s, u"Ａ１"_s, std::nullopt}, // full-width letter and digit
        {u"٣"_s, u"٣"_s, std::nullopt}, // an Arabic-Indic digit
    };
    for (const auto &c : cases) {
        const PersonalTermCheck check = PersonalTermRules::check(c.term, existing);
        // The normalised term is compared for refused input too, since check returns it in both
        // outcomes.
        EXPECT_EQ(check.term, c.normalized) << c.term.toStdString();
        EXPECT_EQ(check.issue, c.issue) << c.term.toStdString();
    }
}

TEST(PersonalTermRulesTest, EveryIssueHasItsMessage)
{
    const S &texts = S::current();
    const std::pair<Issue, QString> messages[] = {
        {Issue::empty, texts.settingsTranscriptionTermEmpty()},
        {Issue::invalid, texts.settingsTranscriptionInvalidTerm()},
        {Issue::comma, texts.settingsTranscriptionTermComma()},
        {Issue::control, texts.settingsTranscriptionTermControl()},
        {Issue::nonAscii, texts.settingsTranscriptionTermNonAscii()},
        {Issue::ascii, texts.settingsTranscriptionTermAscii()},
        {Issue::duplicate, texts.settingsTranscriptionDuplicate()},
    };
    for (const auto &[issue, message] : messages) {
        // Without this, a missing translation would pass, because both sides of the next
        // comparison would be the same empty string.
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(PersonalTermRules::message(issue), message);
    }
}

// The limit is exclusive: 10 × 1024 × 1024 = 10485760 bytes is refused and 10485759 is taken. Zero
// bytes are accepted, a negative size is not.
TEST(TermFileExtractionTest, DocumentsUnderTenMebibytesOfFiveTypesAreTaken)
{
    // A dot counts only inside the last path segment and with text on both sides, so
    // "v2.dir/README", ".docx" and "trailing." have no extension. The MIME type depends on the
    // extension alone, which is why "negative.txt" is still text/plain.
    const struct {
        const char *name;
        qint64 size;
        const char *extension;
        bool supported;
        const char *mime;
    } cases[] = {
        {"report.pdf", 10485759, "pdf", true, "application/pdf"},
        {"report.pdf", 10485760, "pdf", false, "application/pdf"},
        {"REPORT.PDF", 10, "pdf", true, "application/pdf"},
        {"notes.md", 0, "md", true, "text/markdown"},
        {"a.b/terms.TXT", 1, "txt", true, "text/plain"},
        {"old.doc", 1, "doc", true, "application/msword"},
        {"new.docx", 1, "docx", true, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"sheet.xlsx", 1, "xlsx", false, "application/octet-stream"},
        {".docx", 1, "", false, "application/octet-stream"},
        {"v2.dir/README", 1, "", false, "application/octet-stream"},
        {"trailing.", 1, "", false, "application/octet-stream"},
        {"negative.txt", -1, "txt", false, "text/plain"},
    };
    for (const auto &c : cases) {
        const QString extension = TermFileExtraction::extensionOf(QLatin1StringView(c.name));
        EXPECT_EQ(extension, QLatin1StringView(c.extension)) << c.name;
        EXPECT_EQ(TermFileExtraction::isSupported(extension, c.size), c.supported) << c.name << " " << c.size;
        EXPECT_EQ(TermFileExtraction::mimeFor(extension), QLatin1StringView(c.mime)) << c.name;
    }
    // The percentage is rounded, then held between 0 and 99: 0.985 gives 98.5 and so 99, while
    // 0.996 would round to 100 and stays at 99.
    const std::pair<double, int> percents[]
        = {{0, 0}, {0.004, 0}, {0.5, 50}, {0.985, 99}, {0.996, 99}, {1, 99}, {-1, 0}};
    for (const auto &[fraction, percent] : percents)
        EXPECT_EQ(TermFileExtraction::uploadPercent(fraction), percent) << fraction;
}

} // namespace
} // namespace nolk::test
