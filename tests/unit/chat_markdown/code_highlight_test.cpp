/*
 * Checks code highlighting from a fence's language name to the kinds of single words. Most tests
 * send code through the asynchronous highlightCodeBlock, wait for its callback and look words up
 * in the spans it gives. One test calls the on-demand module directly to go through its grammars.
 * Tests on the fixture need grammars in the build, while the mapping of names does not.
 */
#include "app/services/code/code_highlighter.h"
#include "runtime/modules/module_loader.h"
#include "tests/support/coro_wait.h"
#include "tests/support/third_party_required.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Highlights and waits for the answer; none when it never came.
std::optional<std::optional<QList<CodeHighlightSpan>>> highlighted(const QString &language, const QString &code)
{
    QObject receiver;
    // The outer optional says whether the callback ran, the inner one whether there was a
    // highlight: for "cobol" the outer is set and the inner empty.
    std::optional<std::optional<QList<CodeHighlightSpan>>> answer;
    highlightCodeBlock(&receiver, language, code,
                       [&](std::optional<QList<CodeHighlightSpan>> spans) { answer = spans; });
    waitUntil([&] { return answer.has_value(); });
    return answer;
}

// The kind of the character at the first occurrence of `word`, if any.
std::optional<CodeHighlightKind> kindAt(const QList<CodeHighlightSpan> &spans, const QString &code, const QString &word)
{
    // A word that is not in the code gives -1, which lies in no span, so the result is the same as
    // for plain text.
    const qsizetype at = code.indexOf(word);
    for (const CodeHighlightSpan &span : spans) {
        // Spans are half open: start 3 and length 4 hold the offsets 3 to 6.
        if (at >= span.start && at < span.start + span.length)
            return span.kind;
    }
    return std::nullopt;
}

class CodeHighlightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NOLK_SKIP_WITHOUT_THIRD_PARTY(codeHighlightAvailable(u"c"_s),
                                      "no grammars in this build (scripts/setup.sh fetches them)");
    }
};

// The name is trimmed, read in any case and cut at the first space, so "json {.x}" gives "json". A
// plain TEST, so it runs without grammars too.
TEST(CodeHighlightLanguageTest, FenceNamesGiveTheirGrammar)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"c"_s, u"c"_s},      {u"C++"_s, u"cpp"_s},       {u" py "_s, u"python"_s},     {u"sh"_s, u"bash"_s},
        {u"tsx"_s, u"tsx"_s},  {u"ts"_s, u"typescript"_s}, {u"rs"_s, u"rust"_s},         {u"json {.x}"_s, u"json"_s},
        {u""_s, std::nullopt}, {u"cobol"_s, std::nullopt}, {u"mermaid"_s, std::nullopt},
    };
    for (const auto &[info, language] : cases)
        EXPECT_EQ(codeHighlightLanguage(info), language) << info.toStdString();
}

TEST_F(CodeHighlightTest, CodeIsColouredByWhatItIs)
{
    const QString code = u"/* note */\nint main(void) {\n    puts(\"hi\");\n    return MAX_SIZE + size;\n}\n"_s;
    const auto answer = highlighted(u"c"_s, code);
    // Both levels must be set before the double dereference below.
    ASSERT_TRUE(answer && *answer);
    const QList<CodeHighlightSpan> &spans = **answer;
    EXPECT_EQ(kindAt(spans, code, u"/* note */"_s), CodeHighlightKind::comment);
    EXPECT_EQ(kindAt(spans, code, u"return"_s), CodeHighlightKind::keyword);
    EXPECT_EQ(kindAt(spans, code, u"\"hi\""_s), CodeHighlightKind::string);
    EXPECT_EQ(kindAt(spans, code, u"puts"_s), CodeHighlightKind::function);
    EXPECT_EQ(kindAt(spans, code, u"int"_s), CodeHighlightKind::constant) << "a type";
    EXPECT_EQ(kindAt(spans, code, u"MAX_SIZE"_s), CodeHighlightKind::constant) << "#match? takes capitals";
    EXPECT_EQ(kindAt(spans, code, u"size;"_s), std::nullopt) << "and leaves other names plain";
    // Each span must start at or after the end of the one before, which also proves that they are
    // sorted; touching spans are fine.
    for (qsizetype i = 1; i < spans.size(); ++i)
        EXPECT_GE(spans[i].start, spans[i - 1].start + spans[i - 1].length) << "runs do not overlap";
}

TEST_F(CodeHighlightTest, EveryBuiltInGrammarLoadsItsQueries)
{
    const AppCodeHighlightModule *module = onDemandModule<AppCodeHighlightModule>();
    ASSERT_TRUE(module);
    const QList<QString> languages = module->languages();
    // A grammar added to or taken from the module needs this count changed.
    EXPECT_EQ(languages.size(), 13);
    for (const QString &language : languages) {
        QList<CodeHighlightSpan> spans;
        // The snippet is not valid in every language; only success counts here, and the spans are
        // not looked at.
        EXPECT_TRUE(module->highlight(language, u"x = \"y\" // z\n"_s, 1000, &spans)) << language.toStdString();
    }
}

TEST_F(CodeHighlightTest, AnUnknownLanguageOrAGoneReceiverGetsNothing)
{
    const auto unknown = highlighted(u"cobol"_s, u"DISPLAY 'X'."_s);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);

    bool called = false;
    auto receiver = std::make_unique<QObject>();
    highlightCodeBlock(receiver.get(), u"python"_s, u"def f(): pass\n"_s,
                       [&](std::optional<QList<CodeHighlightSpan>>) { called = true; });
    // The receiver goes before this thread waits for anything, so the answer has nobody to reach.
    receiver.reset();
    // Whatever was queued drains; a block asked for afterwards answers.
    const auto after = highlighted(u"python"_s, u"import os\n"_s);
    ASSERT_TRUE(after && *after);
    EXPECT_FALSE(called);
}

TEST_F(CodeHighlightTest, BrokenCodeIsStillHighlightedAndTextOutsideTheBmpKeepsItsOffsets)
{
    // The emoji takes two UTF-16 units, so 'x' starts at offset 11 of the QString; counted in code
    // points it would be 10, in UTF-8 bytes 13. The unfinished "if (:" is the syntax error.
    const QString code = u"s = \"😀\" + 'x'\nif (:\n  return 1\n"_s;
    const auto answer = highlighted(u"python"_s, code);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(kindAt(**answer, code, u"'x'"_s), CodeHighlightKind::string) << "after a surrogate pair";
}

} // namespace
} // namespace nolk::test
