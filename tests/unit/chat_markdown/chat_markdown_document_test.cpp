/*
 * Checks how Markdown text becomes a tree of blocks, and how the runs inside those blocks hold
 * formatted text. The parsing tests send a string through parse, then walk block kinds, children,
 * table rows and runs, using plain where only the joined text matters. Two tests skip parsing and
 * build runs by hand, to pin down joining, slicing and offsets. ASSERT_EQ on a size mostly guards
 * the indexing after it, since a failed ASSERT leaves the test at once while a failed EXPECT lets
 * it go on.
 */
#include "app/markdown/chat_markdown_document.h"
#include "app/markdown/chat_markdown_sanitize.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Block = ChatMarkdownBlock;

// Marks, kinds and addresses are lost here, so text split over several runs compares equal to the
// same text in one. An image adds its alternative text, and a formula its source with the
// delimiters.
QString plain(const ChatMarkdownRuns &runs)
{
    QString out;
    for (const ChatMarkdownRunView run : runs)
        out.append(run.text);
    return out;
}

// With false as the second argument, a single line break inside a paragraph reads as a space; the
// expected paragraphs of the mismatched tables below depend on that.
ChatMarkdownBlocks parse(const QString &text)
{
    return buildChatMarkdownBlocks(text, false);
}

TEST(ChatMarkdownDocumentTest, EmptyAndBlankTextsHaveNoBlocks)
{
    // Blank covers more than ASCII: U+3000, the ideographic space, counts too. The tag and the
    // comment are removed before blocks are made, so a text of nothing else leaves no empty
    // paragraph behind.
    for (const QString &text : {u""_s, u"   \n\u3000"_s, u"<source-icon a=\"1\"/>"_s, u"<!-- only -->"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(parse(text).empty());
    }
}

TEST(ChatMarkdownDocumentTest, ListsKnowTheirOrderDepthIndexAndTasks)
{
    const ChatMarkdownBlocks blocks = parse(u"- a\n  - b\n- c\n\n3. x\n4. y\n\n- [ ] open\n- [x] done"_s);
    // Three lists, not one: going from bullets to numbers and back starts a new list each time.
    ASSERT_EQ(blocks.size(), 3u);
    const Block &bullets = blocks[0];
    ASSERT_EQ(bullets.kind, Block::Kind::list);
    EXPECT_FALSE(bullets.ordered);
    ASSERT_EQ(bullets.children.size(), 2u);
    const Block &first = bullets.children[0];
    EXPECT_EQ(first.level, 1);
    // An item holds blocks of its own, here the paragraph "a" and then the nested list.
    ASSERT_EQ(first.children.size(), 2u);
    EXPECT_EQ(plain(first.children[0].runs), u"a"_s);
    ASSERT_EQ(first.children[1].kind, Block::Kind::list);
    // Levels count from 1 at the outermost list, so "b", one list further in, has 2.
    EXPECT_EQ(first.children[1].children[0].level, 2);
    // The index counts from 0 among the items of one list: "c" gets 1 because the nested "b" is
    // not counted.
    EXPECT_EQ(bullets.children[1].index, 1);

    const Block &numbers = blocks[1];
    EXPECT_TRUE(numbers.ordered);
    // The number follows the source, so a list starting at 3 gives 3 and 4, apart from the
    // zero-based index.
    EXPECT_EQ(numbers.children[0].number, 3);
    EXPECT_EQ(numbers.children[1].number, 4);

    const Block &tasks = blocks[2];
    EXPECT_TRUE(tasks.children[0].task);
    EXPECT_FALSE(tasks.children[0].checked);
    EXPECT_TRUE(tasks.children[1].checked);
    // The "[x]" marker becomes the checked flag and is gone from the item's text.
    EXPECT_EQ(plain(tasks.children[1].children[0].runs), u"done"_s);
}

TEST(ChatMarkdownDocumentTest, TablesHaveAHeadRowCellsAndAlignments)
{
    // The body rows differ from the two-column head on purpose: the first has one cell, the second
    // three.
    const ChatMarkdownBlocks blocks = parse(u"| a | **b** |\n|:--|--:|\n| 1<br>2 |\n| x | y | z |"_s);
    ASSERT_EQ(blocks.size(), 1u);
    const Block &table = blocks[0];
    ASSERT_EQ(table.kind, Block::Kind::table);
    EXPECT_EQ(table.columns, 2);
    EXPECT_EQ(table.headRows, 1);
    ASSERT_EQ(table.rows.size(), 3);
    EXPECT_EQ(plain(table.rows[0][1]), u"b"_s);
    // The indexes go row, cell, run; the asterisks survive only as the strong mark.
    EXPECT_EQ(table.rows[0][1][0].marks, ChatMarkdownRun::strong);
    EXPECT_EQ(plain(table.rows[1][0]), u"1\n2"_s) << "a protected cell break is a line break in its cell";
    EXPECT_LE(table.rows[2].size(), 2) << "no body row has more cells than the head";
    EXPECT_EQ(table.align, (QList<Block::Align> {Block::Align::left, Block::Align::right}));
}

TEST(ChatMarkdownDocumentTest, TablesReadAsOnGitHub)
{
    // An escaped bar in a cell's code is a bar, as in text.
    const ChatMarkdownBlocks bars = parse(u"| f\\|oo |\n| --- |\n| b `\\|` az |\n| b **\\|** im |"_s);
    ASSERT_EQ(bars.size(), 1u);
    ASSERT_EQ(bars[0].kind, Block::Kind::table);
    EXPECT_EQ(plain(bars[0].rows[0][0]), u"f|oo"_s);
    // The cell splits into "b ", the code "|" and " az"; without the unescaping the middle run
    // would still hold the backslash.
    ASSERT_EQ(bars[0].rows[1][0].size(), 3);
    EXPECT_EQ(bars[0].rows[1][0][1].kind, ChatMarkdownRun::Kind::code);
    EXPECT_EQ(bars[0].rows[1][0][1].text, u"|"_s);
    EXPECT_EQ(plain(bars[0].rows[2][0]), u"b | im"_s);
    EXPECT_EQ(parse(u"`a \\| b`"_s)[0].runs[0].text, u"a \\| b"_s) << "outside a table the backslash stays";

    // A delimiter row of other columns than the head's makes no table.
    struct Case {
        QString text;
        QString paragraph; // the text it reads as, or empty for a table
    };
    // The head and the delimiter row must have as many cells as each other: 2 against 1, or 1
    // against 2, gives a paragraph, in a quote as well. A longer body row does no harm. In the
    // last case the escaped bar separates nothing, so the head has one cell and matches "|---|".
    const std::vector<Case> cases {
        {u"| abc | def |\n| --- |\n| bar |"_s, u"| abc | def | | --- | | bar |"_s},
        {u"| a |\n|---|---|\n| 1 | 2 |"_s, u"| a | |---|---| | 1 | 2 |"_s},
        {u"> | a | b |\n> |:-|\n"_s, u"| a | b | |:-|"_s},
        {u"| a | b |\n|---|---|\n| 1 | 2 | 3 |"_s, {}},
        {u"| a \\| b |\n|---|"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ChatMarkdownBlocks blocks = parse(c.text);
        ASSERT_EQ(blocks.size(), 1u);
        // The quoted case is unwrapped to its child, so that the same checks serve every case.
        if (blocks[0].kind == Block::Kind::quote)
            blocks = std::move(blocks[0].children);
        ASSERT_EQ(blocks.size(), 1u);
        if (c.paragraph.isEmpty()) {
            EXPECT_EQ(blocks[0].kind, Block::Kind::table);
            continue;
        }
        ASSERT_EQ(blocks[0].kind, Block::Kind::paragraph);
        EXPECT_EQ(plain(blocks[0].runs), c.paragraph);
    }
    // The same mismatch inside a fence is code and must come back unchanged.
    EXPECT_EQ(breakMismatchedChatMarkdownTables(u"```\n| a | b |\n|---|\n```"_s), u"```\n| a | b |\n|---|\n```"_s);
    // A long head of code spans: its bars outside code count.
    const QString ticks = u"| "_s + u"` "_s.repeated(200000) + u"| b |\n|---|\n"_s;
    // The 200000 backticks pair into 100000 code spans, so the bar after them is outside code and
    // the head has two cells against one delimiter. The backslash put after the delimiter row's
    // first bar stops it from being read as a delimiter row.
    EXPECT_EQ(breakMismatchedChatMarkdownTables(ticks), u"| "_s + u"` "_s.repeated(200000) + u"| b |\n|\\---|\n"_s);
}

TEST(ChatMarkdownDocumentTest, EveryNamedEntityOfHtmlIsDecoded)
{
    // Unknown names and "&copy" without its semicolon stay as typed, as does an entity in a code
    // span, while one in a link's label is decoded. The first case ends in a decoded U+00A0, which
    // must not be trimmed off as trailing space.
    const std::vector<std::pair<QString, QString>> cases {
        {u"&copy; &mdash; &hellip; &nbsp;"_s, u"\u00A9 \u2014 \u2026 \u00A0"_s},
        {u"&AElig; &zwnj; &Afr; &NotEqualTilde;"_s,
         u"\u00C6 \u200C \U0001D504 \u2242\u0338"_s}, // first, last, past the BMP, two
        {u"&nosuch; &copy &COPY; &#169; &#x2014;"_s, u"&nosuch; &copy \u00A9 \u00A9 \u2014"_s},
        {u"`&copy;` [&mdash;](https://x.org/&amp;)"_s, u"&copy; \u2014"_s},
    };
    for (const auto &[text, shown] : cases) {
        SCOPED_TRACE(text.toStdString());
        const ChatMarkdownBlocks blocks = parse(text);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(plain(blocks[0].runs), shown);
    }
    // Entities are decoded in a link's address too, not just in shown text.
    EXPECT_EQ(parse(u"[a](https://x.org/?a=1&copy;)"_s)[0].runs[0].href, u"https://x.org/?a=1\u00A9"_s);
}

TEST(ChatMarkdownDocumentTest, InlineContentKeepsMarksLinksImagesAndFormulas)
{
    const ChatMarkdownBlocks blocks
        = parse(u"*i* **b** ~~s~~ `c` [w](https://x.org) [j](javascript:alert(1)) ![alt](/a.png) \\(x^2\\)"_s);
    ASSERT_EQ(blocks.size(), 1u);
    const ChatMarkdownRuns &runs = blocks[0].runs;
    // Matches a run's whole text, so it finds only text that stands as a run of its own. A miss
    // records a failure and returns a default run, which lets the remaining expectations still
    // report.
    auto find = [&](const QString &text) {
        for (const ChatMarkdownRunView run : runs) {
            if (run.text == text)
                return run.toRun();
        }
        ADD_FAILURE() << "no run " << text.toStdString();
        return ChatMarkdownRun {};
    };
    EXPECT_EQ(find(u"i"_s).marks, ChatMarkdownRun::emphasis);
    EXPECT_EQ(find(u"s"_s).marks, ChatMarkdownRun::strikethrough);
    EXPECT_EQ(find(u"c"_s).kind, ChatMarkdownRun::Kind::code);
    EXPECT_EQ(find(u"w"_s).href, u"https://x.org"_s);
    // Every run is checked rather than looking up "j", because a label that has lost its link has
    // no format of its own and can join the text around it.
    for (const ChatMarkdownRunView run : runs)
        EXPECT_FALSE(run.href.startsWith(u"javascript"_s)) << "only web and mail links are kept";
    const ChatMarkdownRun image = find(u"alt"_s);
    EXPECT_EQ(image.kind, ChatMarkdownRun::Kind::image);
    EXPECT_EQ(image.href, u"/a.png"_s);
    // A formula's text keeps its delimiters, while content holds only what lies between them.
    const ChatMarkdownRun formula = find(u"\\(x^2\\)"_s);
    EXPECT_EQ(formula.kind, ChatMarkdownRun::Kind::formula);
    EXPECT_EQ(formula.content, u"x^2"_s);
    EXPECT_TRUE(formula.isInline);
}

// Runs share one store: a slice reads as the runs it covers, cut at its
// ends, and equals the same runs built on their own.
TEST(ChatMarkdownDocumentTest, RunsJoinTextOfOneFormatAndSliceWithoutCopying)
{
    using Kind = ChatMarkdownRun::Kind;
    ChatMarkdownRuns runs;
    runs.appendText(Kind::text, 0, {}, u"ab");
    runs.appendText(Kind::text, 0, {}, u"c");
    runs.appendText(Kind::code, 0, {}, u"de");
    runs.appendText(Kind::text, ChatMarkdownRun::strong, u"https://x.org", u"fg");
    runs.append(ChatMarkdownRun {.kind = Kind::image, .href = u"/i.png"_s});
    runs.appendText(Kind::text, 0, {}, u"hi");
    // Six appends give five runs: "abc", "de", "fg", the image and "hi".
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(runs.text(), u"abcdefghi");
    EXPECT_EQ(runs[0].text, u"abc") << "text of one format joins the run before";
    EXPECT_EQ(runs[2].href, u"https://x.org");
    EXPECT_EQ(runs[3].text, u"") << "an image without alternative text";
    // The image adds no text, so "hi" starts at 3 + 2 + 2 + 0 = 7.
    EXPECT_EQ(runs.textOffset(4), 7);

    // Takes runs 1 up to but not including 4, and text 4 up to 7. "de" starts at 3, so the cut at
    // 4 leaves "e"; the end at 7 falls after "fg", with the textless image still included.
    const ChatMarkdownRuns slice = runs.sliced(1, 4, 4, 7);
    const ChatMarkdownRuns built {
        ChatMarkdownRun {.kind = Kind::code, .text = u"e"_s},
        ChatMarkdownRun {
            .kind = Kind::text, .marks = ChatMarkdownRun::strong, .text = u"fg"_s, .href = u"https://x.org"_s},
        ChatMarkdownRun {.kind = Kind::image, .href = u"/i.png"_s}};
    EXPECT_EQ(slice, built);
    EXPECT_EQ(slice.text(), u"efg");
    // Offsets in a slice count from its own start: "e" and "fg" make 3.
    EXPECT_EQ(slice.textOffset(2), 3);
    ChatMarkdownRuns grown = slice;
    grown.appendText(Kind::text, 0, {}, u"!");
    EXPECT_EQ(grown.text(), u"efg!") << "a slice appended to is a store of its own";
    EXPECT_EQ(runs.text(), u"abcdefghi");
    EXPECT_EQ(slice, built);
}

// Runs hold their lengths a byte each, longer ones apart: runs of every
// length about 255, some grown past it, read back as they were appended, and
// slices from anywhere read as the runs they cut.
TEST(ChatMarkdownDocumentTest, RunsOfAnyLengthReadBackAndSliceAnywhere)
{
    using Kind = ChatMarkdownRun::Kind;
    ChatMarkdownRuns runs;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        // The remainders by 7 and by 5 meet in every pairing within 35 runs, giving lengths just
        // below, at and above 255. At i = 35 the text is empty and is not grown, yet it must still
        // count as a run.
        const int length = std::array {0, 1, 3, 254, 255, 256, 600}[size_t(i % 7)] + (i % 5);
        QString text(length, QChar(u'a' + i % 26));
        // Alternate formats, so that each append is a run of its own.
        runs.appendText(i % 2 ? Kind::code : Kind::text, 0, {}, text);
        // At i = 150 a run of 254 characters grows by 2 to 256, the narrow step over the largest
        // length one byte can hold.
        if (i % 3 == 0) {
            // Grown: by a few characters, past 255 from 254 or less, and back within a long run.
            const QString more(i % 9 == 0 ? 300 : 2, u'z');
            runs.extendLast(more);
            text += more;
        }
        expected.append(text);
    }
    ASSERT_EQ(runs.size(), expected.size());
    qsizetype offset = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].text, expected[i]) << "run " << i;
        EXPECT_EQ(runs.textOffset(i), offset) << "run " << i;
        offset += expected[i].size();
    }
    EXPECT_EQ(runs.text(), expected.join(QString()));
    for (const auto &[from, to] : std::initializer_list<std::pair<qsizetype, qsizetype>> {
             {0, 200}, {15, 17}, {16, 48}, {31, 32}, {100, 163}, {199, 200}}) {
        // The text offsets must belong to the run bounds passed with them. The end bound may equal
        // the number of runs, so textOffset(200) has to give the length of the whole text.
        const ChatMarkdownRuns slice = runs.sliced(from, to, runs.textOffset(from), runs.textOffset(to));
        ASSERT_EQ(slice.size(), to - from);
        for (qsizetype i = 0; i < slice.size(); ++i)
            EXPECT_EQ(slice[i].text, expected[from + i]) << "slice " << from << " run " << i;
    }
}

// Past 255 formats in one paragraph each run's format keeps its own.
TEST(ChatMarkdownDocumentTest, AParagraphOfManyLinksKeepsEachRunsAddress)
{
    // arg replaces both places of %1, so each label carries the number of its own address.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += u"[l%1](https://x.org/%1) "_s.arg(i);
    const ChatMarkdownBlocks blocks = parse(text);
    ASSERT_EQ(blocks.size(), 1u);
    int links = 0;
    for (const ChatMarkdownRunView run : blocks[0].runs) {
        // The spaces between links are runs without an address.
        if (run.href.isEmpty())
            continue;
        // Dropping the "l" from the label leaves the number, so a run given another link's format
        // fails here.
        EXPECT_EQ(run.href, QString(u"https://x.org/"_s + run.text.sliced(1)));
        ++links;
    }
    EXPECT_EQ(links, 300);
}

TEST(ChatMarkdownDocumentTest, FormulasStayRawInCodeAndEscapesDoNotApplyInside)
{
    const ChatMarkdownBlocks blocks = parse(u"`\\(a\\)`\n\n$$\\[*x*\\]$$\n\n```tex\n$$y$$\n```"_s);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].runs[0].kind, ChatMarkdownRun::Kind::code);
    EXPECT_EQ(blocks[0].runs[0].text, u"\\(a\\)"_s);
    ASSERT_EQ(blocks[1].runs.size(), 1);
    // Nothing inside the dollars is parsed: the backslashes and asterisks reach the content as
    // typed.
    EXPECT_EQ(blocks[1].runs[0].content, u"\\[*x*\\]"_s);
    EXPECT_FALSE(blocks[1].runs[0].isInline);
    EXPECT_EQ(blocks[2].kind, Block::Kind::code);
    EXPECT_EQ(blocks[2].info, u"tex"_s);
    // Dollars in a fence make no formula, and the code comes without the line break before the
    // closing fence.
    EXPECT_EQ(blocks[2].code, u"$$y$$"_s);
}

TEST(ChatMarkdownDocumentTest, RawHtmlIsText)
{
    const ChatMarkdownBlocks blocks = parse(u"Mixin<A> and <script>x</script>\n\n<div class=\"q\">\nblock\n</div>"_s);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(plain(blocks[0].runs), u"Mixin<A> and <script>x</script>"_s);
    for (const Block &block : blocks)
        EXPECT_NE(block.kind, Block::Kind::code);
}

TEST(ChatMarkdownDocumentTest, QuotesHeadingsRulesAndCode)
{
    // The blank line before "---" matters: directly under a paragraph it would underline a heading
    // instead of making a rule.
    const ChatMarkdownBlocks blocks = parse(u"## Title\n\n> quoted\n> > deeper\n\n---\n\n    indented"_s);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].kind, Block::Kind::heading);
    EXPECT_EQ(blocks[0].level, 2);
    EXPECT_EQ(blocks[1].kind, Block::Kind::quote);
    // The second ">" opens a quote inside the first, after the paragraph "quoted".
    EXPECT_EQ(blocks[1].children.back().kind, Block::Kind::quote);
    EXPECT_EQ(blocks[2].kind, Block::Kind::rule);
    EXPECT_EQ(blocks[3].kind, Block::Kind::code);
    // The four spaces that make the line code are not part of it.
    EXPECT_EQ(blocks[3].code, u"indented"_s);
}

} // namespace
} // namespace nolk::test
