// The CommonMark 0.31.2 and GFM examples without raw HTML, by example number:
// each reads as the blocks CommonMark and GitHub give for it, and the code of
// each shows byte for byte. Left out: raw HTML, and what the
// pre-passes read on purpose (formulas between "\[" and "\]", "&quot;" and
// the other four entities decoded before the parse).
#include "app/markdown/chat_markdown_document.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Block = ChatMarkdownBlock;
using Run = ChatMarkdownRun;

// Inline content as text: code in back-ticks, marked runs as [b:..], [i:..], [s:..].
QString describe(const ChatMarkdownRuns &runs)
{
    // Runs are joined without a separator, so a split between two unmarked runs does not show,
    // while two marked runs side by side keep their own brackets.
    QString out;
    for (const ChatMarkdownRunView run : runs) {
        // The back-ticks go on before the marks, so emphasised code reads as [i:`x`]. Literal
        // back-ticks are not escaped: in example 348, "p(`foo)", the tick is source text and not
        // the start of a code run.
        QString text = run.kind == Run::Kind::code ? u'`' + run.text.toString() + u'`' : run.text.toString();
        if (run.marks != 0) {
            // Letters are added in the fixed order b, i, s, however the marks were nested in the
            // source. Text that is strong and emphasised is written as [bi:..].
            QString marks;
            if (run.marks & Run::strong)
                marks += u'b';
            if (run.marks & Run::emphasis)
                marks += u'i';
            if (run.marks & Run::strikethrough)
                marks += u's';
            text = u'[' + marks + u':' + text + u']';
        }
        out += text;
    }
    return out;
}

// Declared ahead because the overload for one block calls this one for its children, and this one
// calls that one for each block.
QString describe(const std::vector<Block> &blocks);

// A block as p(..), h2(..), code[info](..), quote{..}, ul{..}, ol3{..},
// li{..} (li[x]{..} for a task), table(columns x rows), hr.
QString describe(const Block &block)
{
    // There is no default case, so a compiler with switch warnings on can point at a kind that was
    // added without a form here. Such a block would print as the "?" below.
    switch (block.kind) {
    case Block::Kind::paragraph: return u"p("_s + describe(block.runs) + u')';
    // arg() is applied to the prefix before the content is joined on, so a "%1" inside a heading's
    // text is left alone.
    case Block::Kind::heading: return u"h%1("_s.arg(block.level) + describe(block.runs) + u')';
    case Block::Kind::code:
        // The info part is left out when it is empty, so a bare empty fence reads as code(). The
        // code itself is not escaped, and its line breaks and spaces appear as they are.
        return u"code"_s + (block.info.isEmpty() ? QString() : u'[' + block.info + u']') + u'(' + block.code + u')';
    case Block::Kind::quote: return u"quote{"_s + describe(block.children) + u'}';
    case Block::Kind::list:
        // The number belongs to the list and not to its items: "1. 2. 3." reads as one ol1 with
        // three li. Whether a list is tight or loose is not shown.
        return (block.ordered ? u"ol"_s + QString::number(block.number) : u"ul"_s) + u'{' + describe(block.children)
            + u'}';
    case Block::Kind::item:
        // checked is looked at just for task items; a plain item prints no brackets.
        return u"li"_s + (block.task ? (block.checked ? u"[x]"_s : u"[ ]"_s) : QString()) + u'{'
            + describe(block.children) + u'}';
    // Gives the shape alone, and the header counts as a row, so a table with nothing but a header
    // is 2x1 in example 205. Cell text needs checks of its own.
    case Block::Kind::table: return u"table(%1x%2)"_s.arg(block.columns).arg(block.rows.size());
    case Block::Kind::rule: return u"hr"_s;
    }
    return u"?"_s;
}

QString describe(const std::vector<Block> &blocks)
{
    // No blocks give an empty string, which is how an empty item comes out as li{} and an empty
    // quote as quote{}.
    QStringList parts;
    for (const Block &block : blocks)
        parts.append(describe(block));
    return parts.join(u' ');
}

// number is used for the failure trace only. blocks is the expected result in the notation of
// describe(), not HTML.
struct Example {
    int number;
    QString markdown;
    QString blocks;
};

void expectExamples(const std::vector<Example> &examples)
{
    for (const Example &example : examples) {
        // The trace carries the number and the source, since the compared strings alone would not
        // tell which example failed.
        SCOPED_TRACE(u"example %1:\n"_s.arg(example.number).toStdString() + example.markdown.toStdString());
        // An expectation rather than an assertion, so one run reports each example in the group
        // that differs.
        EXPECT_EQ(describe(buildChatMarkdownBlocks(example.markdown, false)), example.blocks);
    }
}

// Tabs advance to the next multiple of four columns when they count as indentation, but stay tabs
// inside the text. In example 2, two spaces and a tab reach column 4, which makes code, and the
// later tabs are kept.
TEST(ChatMarkdownCommonMarkExamplesTest, Tabs)
{
    // Example 5 shows a tab being split: two tabs reach column 8, the item's content starts at
    // column 2 and the code indent takes four more, which leaves two spaces in "code(  bar)".
    // Examples 6 and 7 reach the same remainder after a quote mark and a bullet.
    expectExamples({
        {1, u"\tfoo\tbaz\t\tbim\n"_s, u"code(foo\tbaz\t\tbim)"_s},
        {2, u"  \tfoo\tbaz\t\tbim\n"_s, u"code(foo\tbaz\t\tbim)"_s},
        {3, u"    a\ta\n    \u1f50\ta\n"_s, u"code(a\ta\n\u1f50\ta)"_s},
        {4, u"  - foo\n\n\tbar\n"_s, u"ul{li{p(foo) p(bar)}}"_s},
        {5, u"- foo\n\n\t\tbar\n"_s, u"ul{li{p(foo) code(  bar)}}"_s},
        {6, u">\t\tfoo\n"_s, u"quote{code(  foo)}"_s},
        {7, u"-\t\tfoo\n"_s, u"ul{li{code(  foo)}}"_s},
        {8, u"    foo\n\tbar\n"_s, u"code(foo\nbar)"_s},
        {9, u" - foo\n   - bar\n\t - baz\n"_s, u"ul{li{p(foo) ul{li{p(bar) ul{li{p(baz)}}}}}}"_s},
        {10, u"#\tFoo\n"_s, u"h1(Foo)"_s},
        {11, u"*\t*\t*\t\n"_s, u"hr"_s},
    });
}

// Escapes and entities are resolved in text and in a fence's info, but not in code. Compare 34,
// where the info becomes two letters, with 35 and 36, where the same source stays as typed.
TEST(ChatMarkdownCommonMarkExamplesTest, BackslashEscapesAndEntities)
{
    // The C++ literals double their backslashes, so example 15 is two backslashes in Markdown: an
    // escaped backslash followed by real emphasis. In 37, a star written as an entity is plain
    // text and opens nothing. Example 22 checks the link text alone, because describe() prints no
    // target. In 26, code point zero becomes the replacement character, and in 28 a number with
    // too many digits stays as typed.
    expectExamples({
        {13, u"\\\t\\A\\a\\ \\3\\\u03c6\\\u00ab\n"_s, u"p(\\\t\\A\\a\\ \\3\\\u03c6\\\u00ab)"_s},
        {15, u"\\\\*emphasis*\n"_s, u"p(\\[i:emphasis])"_s},
        {16, u"foo\\\nbar\n"_s, u"p(foo\nbar)"_s},
        {17, u"`` \\[\\` ``\n"_s, u"p(`\\[\\``)"_s},
        {18, u"    \\[\\]\n"_s, u"code(\\[\\])"_s},
        {19, u"~~~\n\\[\\]\n~~~\n"_s, u"code(\\[\\])"_s},
        {22, u"[foo](/bar\\* \"ti\\*tle\")\n"_s, u"p(foo)"_s},
        {24, u"``` foo\\+bar\nfoo\n```\n"_s, u"code[foo+bar](foo)"_s},
        {25,
         u"&nbsp; &amp; &copy; &AElig; &Dcaron;\n&frac34; &HilbertSpace; &DifferentialD;\n"
         "&ClockwiseContourIntegral; &ngE;\n"_s,
         u"p(\u00a0 & \u00a9 \u00c6 \u010e \u00be \u210b \u2146 \u2232 \u2267\u0338)"_s},
        {26, u"&#35; &#1234; &#992; &#0;\n"_s, u"p(# \u04d2 \u03e0 \ufffd)"_s},
        {27, u"&#X22; &#XD06; &#xcab;\n"_s, u"p(\" \u0d06 \u0cab)"_s},
        {28, u"&nbsp &x; &#; &#x;\n&#87654321;\n&#abcdef0;\n&ThisIsNotDefined; &hi?;\n"_s,
         u"p(&nbsp &x; &#; &#x; &#87654321; &#abcdef0; &ThisIsNotDefined; &hi?;)"_s},
        {29, u"&copy\n"_s, u"p(&copy)"_s},
        {30, u"&MadeUpEntity;\n"_s, u"p(&MadeUpEntity;)"_s},
        {34, u"``` f&ouml;&ouml;\nfoo\n```\n"_s, u"code[f\u00f6\u00f6](foo)"_s},
        {35, u"`f&ouml;&ouml;`\n"_s, u"p(`f&ouml;&ouml;`)"_s},
        {36, u"    f&ouml;f&ouml;\n"_s, u"code(f&ouml;f&ouml;)"_s},
        {37, u"&#42;foo&#42;\n*foo*\n"_s, u"p(*foo* [i:foo])"_s},
        {38, u"&#42; foo\n\n* foo\n"_s, u"p(* foo) ul{li{p(foo)}}"_s},
        {39, u"foo&#10;&#10;bar\n"_s, u"p(foo\n\nbar)"_s},
        {40, u"&#9;foo\n"_s, u"p(\tfoo)"_s},
        {42, u"- `one\n- two`\n"_s, u"ul{li{p(`one)} li{p(two`)}}"_s},
    });
}

// A rule competes with other readings of the same characters. Under a paragraph, "---" makes a
// heading (59) while "***" makes a rule (58), and "* * *" is a rule and not a nested list (60).
TEST(ChatMarkdownCommonMarkExamplesTest, ThematicBreaks)
{
    // Four spaces change the result according to what comes before: example 48 has nothing above
    // it and becomes code, while 49 has an open paragraph and becomes more of its text. In 61 the
    // bullet differs from the rule's character, so the rule ends up inside the item.
    expectExamples({
        {43, u"***\n---\n___\n"_s, u"hr hr hr"_s},
        {44, u"+++\n"_s, u"p(+++)"_s},
        {45, u"===\n"_s, u"p(===)"_s},
        {46, u"--\n**\n__\n"_s, u"p(-- ** __)"_s},
        {47, u" ***\n  ***\n   ***\n"_s, u"hr hr hr"_s},
        {48, u"    ***\n"_s, u"code(***)"_s},
        {49, u"Foo\n    ***\n"_s, u"p(Foo ***)"_s},
        {50, u"_____________________________________\n"_s, u"hr"_s},
        {51, u" - - -\n"_s, u"hr"_s},
        {52, u" **  * ** * ** * **\n"_s, u"hr"_s},
        {53, u"-     -      -      -\n"_s, u"hr"_s},
        {54, u"- - - -    \n"_s, u"hr"_s},
        {55, u"_ _ _ _ a\n\na------\n\n---a---\n"_s, u"p(_ _ _ _ a) p(a------) p(---a---)"_s},
        {56, u" *-*\n"_s, u"p([i:-])"_s},
        {57, u"- foo\n***\n- bar\n"_s, u"ul{li{p(foo)}} hr ul{li{p(bar)}}"_s},
        {58, u"Foo\n***\nbar\n"_s, u"p(Foo) hr p(bar)"_s},
        {59, u"Foo\n---\nbar\n"_s, u"h2(Foo) p(bar)"_s},
        {60, u"* Foo\n* * *\n* Bar\n"_s, u"ul{li{p(Foo)}} hr ul{li{p(Bar)}}"_s},
        {61, u"- Foo\n- * * *\n"_s, u"ul{li{p(Foo)} li{hr}}"_s},
    });
}

// Covers headings marked with leading hashes and those underlined on the next line. The underlined
// kind takes in the whole open paragraph, so example 95 gives one h2 from two lines, while the
// blank line in 104 leaves a paragraph and a rule.
TEST(ChatMarkdownCommonMarkExamplesTest, AtxAndSetextHeadings)
{
    // Closing hashes are dropped whatever their count (72), but they stay when text follows (74),
    // when they touch the word (75) or when one is escaped (76). An underline has to sit in the
    // same container as its text: in 92 it falls outside the quote and is a rule, and in 93 "==="
    // is taken as more paragraph text. A heading may be empty, which prints as h2().
    expectExamples({
        {62, u"# foo\n## foo\n### foo\n#### foo\n##### foo\n###### foo\n"_s,
         u"h1(foo) h2(foo) h3(foo) h4(foo) h5(foo) h6(foo)"_s},
        {63, u"####### foo\n"_s, u"p(####### foo)"_s},
        {64, u"#5 bolt\n\n#hashtag\n"_s, u"p(#5 bolt) p(#hashtag)"_s},
        {65, u"\\## foo\n"_s, u"p(## foo)"_s},
        {66, u"# foo *bar* \\*baz\\*\n"_s, u"h1(foo [i:bar] *baz*)"_s},
        {67, u"#                  foo                     \n"_s, u"h1(foo)"_s},
        {68, u" ### foo\n  ## foo\n   # foo\n"_s, u"h3(foo) h2(foo) h1(foo)"_s},
        {69, u"    # foo\n"_s, u"code(# foo)"_s},
        {70, u"foo\n    # bar\n"_s, u"p(foo # bar)"_s},
        {71, u"## foo ##\n  ###   bar    ###\n"_s, u"h2(foo) h3(bar)"_s},
        {72, u"# foo ##################################\n##### foo ##\n"_s, u"h1(foo) h5(foo)"_s},
        {73, u"### foo ###     \n"_s, u"h3(foo)"_s},
        {74, u"### foo ### b\n"_s, u"h3(foo ### b)"_s},
        {75, u"# foo#\n"_s, u"h1(foo#)"_s},
        {76, u"### foo \\###\n## foo #\\##\n# foo \\#\n"_s, u"h3(foo ###) h2(foo ###) h1(foo #)"_s},
        {77, u"****\n## foo\n****\n"_s, u"hr h2(foo) hr"_s},
        {78, u"Foo bar\n# baz\nBar foo\n"_s, u"p(Foo bar) h1(baz) p(Bar foo)"_s},
        {79, u"## \n#\n### ###\n"_s, u"h2() h1() h3()"_s},
        {80, u"Foo *bar*\n=========\n\nFoo *bar*\n---------\n"_s, u"h1(Foo [i:bar]) h2(Foo [i:bar])"_s},
        {81, u"Foo *bar\nbaz*\n====\n"_s, u"h1(Foo [i:bar baz])"_s},
        {82, u"  Foo *bar\nbaz*\t\n====\n"_s, u"h1(Foo [i:bar baz])"_s},
        {83, u"Foo\n-------------------------\n\nFoo\n=\n"_s, u"h2(Foo) h1(Foo)"_s},
        {84, u"   Foo\n---\n\n  Foo\n-----\n\n  Foo\n  ===\n"_s, u"h2(Foo) h2(Foo) h1(Foo)"_s},
        {85, u"    Foo\n    ---\n\n    Foo\n---\n"_s, u"code(Foo\n---\n\nFoo) hr"_s},
        {86, u"Foo\n   ----      \n"_s, u"h2(Foo)"_s},
        {87, u"Foo\n    ---\n"_s, u"p(Foo ---)"_s},
        {88, u"Foo\n= =\n\nFoo\n--- -\n"_s, u"p(Foo = =) p(Foo) hr"_s},
        {89, u"Foo  \n-----\n"_s, u"h2(Foo)"_s},
        {90, u"Foo\\\n----\n"_s, u"h2(Foo\\)"_s},
        {92, u"> Foo\n---\n"_s, u"quote{p(Foo)} hr"_s},
        {93, u"> foo\nbar\n===\n"_s, u"quote{p(foo bar ===)}"_s},
        {94, u"- Foo\n---\n"_s, u"ul{li{p(Foo)}} hr"_s},
        {95, u"Foo\nBar\n---\n"_s, u"h2(Foo Bar)"_s},
        {96, u"---\nFoo\n---\nBar\n---\nBaz\n"_s, u"hr h2(Foo) h2(Bar) p(Baz)"_s},
        {97, u"\n====\n"_s, u"p(====)"_s},
        {98, u"---\n---\n"_s, u"hr hr"_s},
        {99, u"- foo\n-----\n"_s, u"ul{li{p(foo)}} hr"_s},
        {100, u"    foo\n---\n"_s, u"code(foo) hr"_s},
        {101, u"> foo\n-----\n"_s, u"quote{p(foo)} hr"_s},
        {102, u"\\> foo\n------\n"_s, u"h2(> foo)"_s},
        {103, u"Foo\n\nbar\n---\nbaz\n"_s, u"p(Foo) h2(bar) p(baz)"_s},
        {104, u"Foo\nbar\n\n---\n\nbaz\n"_s, u"p(Foo bar) hr p(baz)"_s},
        {105, u"Foo\nbar\n* * *\nbaz\n"_s, u"p(Foo bar) hr p(baz)"_s},
        {106, u"Foo\nbar\n\\---\nbaz\n"_s, u"p(Foo bar --- baz)"_s},
    });
}

// The final line break of a block is not part of its code. Example 129 holds an empty line and a
// line of two spaces, and reads as a line break and two spaces.
TEST(ChatMarkdownCommonMarkExamplesTest, IndentedAndFencedCode)
{
    // A fence closes on the same character with at least the opening length, so in 124 three ticks
    // are content and six close the four. Content lines lose at most the fence's own indent: in
    // 133 the fence sits at column 3, so indents of 3, 4 and 2 become 0, 1 and 0. A fence left
    // open runs to the end of its container (126, 128). Just the first word of the info is kept
    // (143), and a back-tick in the info means it was no back-tick fence at all (138, 145).
    expectExamples({
        {107, u"    a simple\n      indented code block\n"_s, u"code(a simple\n  indented code block)"_s},
        {108, u"  - foo\n\n    bar\n"_s, u"ul{li{p(foo) p(bar)}}"_s},
        {109, u"1.  foo\n\n    - bar\n"_s, u"ol1{li{p(foo) ul{li{p(bar)}}}}"_s},
        {110, u"    <a/>\n    *hi*\n\n    - one\n"_s, u"code(<a/>\n*hi*\n\n- one)"_s},
        {111, u"    chunk1\n\n    chunk2\n  \n \n \n    chunk3\n"_s, u"code(chunk1\n\nchunk2\n\n\n\nchunk3)"_s},
        {112, u"    chunk1\n      \n      chunk2\n"_s, u"code(chunk1\n  \n  chunk2)"_s},
        {113, u"Foo\n    bar\n"_s, u"p(Foo bar)"_s},
        {114, u"    foo\nbar\n"_s, u"code(foo) p(bar)"_s},
        {115, u"# Heading\n    foo\nHeading\n------\n    foo\n----\n"_s,
         u"h1(Heading) code(foo) h2(Heading) code(foo) hr"_s},
        {116, u"        foo\n    bar\n"_s, u"code(    foo\nbar)"_s},
        {117, u"\n    \n    foo\n    \n\n"_s, u"code(foo)"_s},
        {118, u"    foo  \n"_s, u"code(foo  )"_s},
        {119, u"```\n<\n >\n```\n"_s, u"code(<\n >)"_s},
        {120, u"~~~\n<\n >\n~~~\n"_s, u"code(<\n >)"_s},
        {121, u"``\nfoo\n``\n"_s, u"p(`foo`)"_s},
        {122, u"```\naaa\n~~~\n```\n"_s, u"code(aaa\n~~~)"_s},
        {123, u"~~~\naaa\n```\n~~~\n"_s, u"code(aaa\n```)"_s},
        {124, u"````\naaa\n```\n``````\n"_s, u"code(aaa\n```)"_s},
        {125, u"~~~~\naaa\n~~~\n~~~~\n"_s, u"code(aaa\n~~~)"_s},
        {126, u"```\n"_s, u"code()"_s},
        {127, u"`````\n\n```\naaa\n"_s, u"code(\n```\naaa)"_s},
        {128, u"> ```\n> aaa\n\nbbb\n"_s, u"quote{code(aaa)} p(bbb)"_s},
        {129, u"```\n\n  \n```\n"_s, u"code(\n  )"_s},
        {130, u"```\n```\n"_s, u"code()"_s},
        {131, u" ```\n aaa\naaa\n```\n"_s, u"code(aaa\naaa)"_s},
        {132, u"  ```\naaa\n  aaa\naaa\n  ```\n"_s, u"code(aaa\naaa\naaa)"_s},
        {133, u"   ```\n   aaa\n    aaa\n  aaa\n   ```\n"_s, u"code(aaa\n aaa\naaa)"_s},
        {134, u"    ```\n    aaa\n    ```\n"_s, u"code(```\naaa\n```)"_s},
        {135, u"```\naaa\n  ```\n"_s, u"code(aaa)"_s},
        {136, u"   ```\naaa\n  ```\n"_s, u"code(aaa)"_s},
        {137, u"```\naaa\n    ```\n"_s, u"code(aaa\n    ```)"_s},
        {138, u"``` ```\naaa\n"_s, u"p(` ` aaa)"_s},
        {139, u"~~~~~~\naaa\n~~~ ~~\n"_s, u"code(aaa\n~~~ ~~)"_s},
        {140, u"foo\n```\nbar\n```\nbaz\n"_s, u"p(foo) code(bar) p(baz)"_s},
        {141, u"foo\n---\n~~~\nbar\n~~~\n# baz\n"_s, u"h2(foo) code(bar) h1(baz)"_s},
        {142, u"```ruby\ndef foo(x)\n  return 3\nend\n```\n"_s, u"code[ruby](def foo(x)\n  return 3\nend)"_s},
        {143, u"~~~~    ruby startline=3 $%@#$\ndef foo(x)\n  return 3\nend\n~~~~~~~\n"_s,
         u"code[ruby](def foo(x)\n  return 3\nend)"_s},
        {144, u"````;\n````\n"_s, u"code[;]()"_s},
        {145, u"``` aa ```\nfoo\n"_s, u"p(`aa` foo)"_s},
        {146, u"~~~ aa ``` ~~~\nfoo\n~~~\n"_s, u"code[aa](foo)"_s},
        {147, u"```\n``` aaa\n```\n"_s, u"code(``` aaa)"_s},
    });
}

// A single line break inside a paragraph reads as a space, and two or more trailing spaces before
// it as a real line break. In example 226 the spaces after "aaa" break the line, while those at
// the paragraph's end vanish.
TEST(ChatMarkdownCommonMarkExamplesTest, ParagraphsAndBlockQuotes)
{
    // A line without a quote mark can still continue a quoted paragraph (232, 247), even three
    // levels deep (250). This holds for paragraph text alone: in 237 the fence ends with the
    // quote, so "foo" is a paragraph outside and the last fence opens a new empty block. A quoted
    // blank line also ends the paragraph, which puts "baz" outside in 249. In 252 the quote mark
    // takes one space, so five spaces leave enough for code and four do not.
    expectExamples({
        {219, u"aaa\n\nbbb\n"_s, u"p(aaa) p(bbb)"_s},
        {220, u"aaa\nbbb\n\nccc\nddd\n"_s, u"p(aaa bbb) p(ccc ddd)"_s},
        {221, u"aaa\n\n\nbbb\n"_s, u"p(aaa) p(bbb)"_s},
        {222, u"  aaa\n bbb\n"_s, u"p(aaa bbb)"_s},
        {223, u"aaa\n             bbb\n                                       ccc\n"_s, u"p(aaa bbb ccc)"_s},
        {224, u"   aaa\nbbb\n"_s, u"p(aaa bbb)"_s},
        {225, u"    aaa\nbbb\n"_s, u"code(aaa) p(bbb)"_s},
        {226, u"aaa     \nbbb     \n"_s, u"p(aaa\nbbb)"_s},
        {227, u"  \n\naaa\n  \n\n# aaa\n\n  \n"_s, u"p(aaa) h1(aaa)"_s},
        {228, u"> # Foo\n> bar\n> baz\n"_s, u"quote{h1(Foo) p(bar baz)}"_s},
        {229, u"># Foo\n>bar\n> baz\n"_s, u"quote{h1(Foo) p(bar baz)}"_s},
        {230, u"   > # Foo\n   > bar\n > baz\n"_s, u"quote{h1(Foo) p(bar baz)}"_s},
        {231, u"    > # Foo\n    > bar\n    > baz\n"_s, u"code(> # Foo\n> bar\n> baz)"_s},
        {232, u"> # Foo\n> bar\nbaz\n"_s, u"quote{h1(Foo) p(bar baz)}"_s},
        {233, u"> bar\nbaz\n> foo\n"_s, u"quote{p(bar baz foo)}"_s},
        {234, u"> foo\n---\n"_s, u"quote{p(foo)} hr"_s},
        {235, u"> - foo\n- bar\n"_s, u"quote{ul{li{p(foo)}}} ul{li{p(bar)}}"_s},
        {236, u">     foo\n    bar\n"_s, u"quote{code(foo)} code(bar)"_s},
        {237, u"> ```\nfoo\n```\n"_s, u"quote{code()} p(foo) code()"_s},
        {238, u"> foo\n    - bar\n"_s, u"quote{p(foo - bar)}"_s},
        {239, u">\n"_s, u"quote{}"_s},
        {240, u">\n>  \n> \n"_s, u"quote{}"_s},
        {241, u">\n> foo\n>  \n"_s, u"quote{p(foo)}"_s},
        {242, u"> foo\n\n> bar\n"_s, u"quote{p(foo)} quote{p(bar)}"_s},
        {243, u"> foo\n> bar\n"_s, u"quote{p(foo bar)}"_s},
        {244, u"> foo\n>\n> bar\n"_s, u"quote{p(foo) p(bar)}"_s},
        {245, u"foo\n> bar\n"_s, u"p(foo) quote{p(bar)}"_s},
        {246, u"> aaa\n***\n> bbb\n"_s, u"quote{p(aaa)} hr quote{p(bbb)}"_s},
        {247, u"> bar\nbaz\n"_s, u"quote{p(bar baz)}"_s},
        {248, u"> bar\n\nbaz\n"_s, u"quote{p(bar)} p(baz)"_s},
        {249, u"> bar\n>\nbaz\n"_s, u"quote{p(bar)} p(baz)"_s},
        {250, u"> > > foo\nbar\n"_s, u"quote{quote{quote{p(foo bar)}}}"_s},
        {251, u">>> foo\n> bar\n>>baz\n"_s, u"quote{quote{quote{p(foo bar baz)}}}"_s},
        {252, u">     code\n\n>    not code\n"_s, u"quote{code(code)} quote{p(not code)}"_s},
    });
}

// What belongs to an item depends on the column where its content starts. In 257 that is column 6,
// so "two" at column 5 falls outside and becomes code with one spare space; in 258 it is at column
// 6 and stays in the item.
TEST(ChatMarkdownCommonMarkExamplesTest, ListItems)
{
    // Numbers of up to nine digits start a list (265, 266), and leading zeros are lost, so "003."
    // is ol3. In 273, five spaces after the marker are one separator and four of code indent; the
    // sixth in 274 is left in the code. An empty item followed by a blank line takes in nothing
    // more (280), and an empty item cannot interrupt a paragraph (285). In 296 and 297 the content
    // column is 4, so four spaces nest the bullet and three start a new list.
    expectExamples({
        {253, u"A paragraph\nwith two lines.\n\n    indented code\n\n> A block quote.\n"_s,
         u"p(A paragraph with two lines.) code(indented code) quote{p(A block quote.)}"_s},
        {254, u"1.  A paragraph\n    with two lines.\n\n        indented code\n\n    > A block quote.\n"_s,
         u"ol1{li{p(A paragraph with two lines.) code(indented code) quote{p(A block quote.)}}}"_s},
        {255, u"- one\n\n two\n"_s, u"ul{li{p(one)}} p(two)"_s},
        {256, u"- one\n\n  two\n"_s, u"ul{li{p(one) p(two)}}"_s},
        {257, u" -    one\n\n     two\n"_s, u"ul{li{p(one)}} code( two)"_s},
        {258, u" -    one\n\n      two\n"_s, u"ul{li{p(one) p(two)}}"_s},
        {259, u"   > > 1.  one\n>>\n>>     two\n"_s, u"quote{quote{ol1{li{p(one) p(two)}}}}"_s},
        {260, u">>- one\n>>\n  >  > two\n"_s, u"quote{quote{ul{li{p(one)}} p(two)}}"_s},
        {261, u"-one\n\n2.two\n"_s, u"p(-one) p(2.two)"_s},
        {262, u"- foo\n\n\n  bar\n"_s, u"ul{li{p(foo) p(bar)}}"_s},
        {263, u"1.  foo\n\n    ```\n    bar\n    ```\n\n    baz\n\n    > bam\n"_s,
         u"ol1{li{p(foo) code(bar) p(baz) quote{p(bam)}}}"_s},
        {264, u"- Foo\n\n      bar\n\n\n      baz\n"_s, u"ul{li{p(Foo) code(bar\n\n\nbaz)}}"_s},
        {265, u"123456789. ok\n"_s, u"ol123456789{li{p(ok)}}"_s},
        {266, u"1234567890. not ok\n"_s, u"p(1234567890. not ok)"_s},
        {267, u"0. ok\n"_s, u"ol0{li{p(ok)}}"_s},
        {268, u"003. ok\n"_s, u"ol3{li{p(ok)}}"_s},
        {269, u"-1. not ok\n"_s, u"p(-1. not ok)"_s},
        {270, u"- foo\n\n      bar\n"_s, u"ul{li{p(foo) code(bar)}}"_s},
        {271, u"  10.  foo\n\n           bar\n"_s, u"ol10{li{p(foo) code(bar)}}"_s},
        {272, u"    indented code\n\nparagraph\n\n    more code\n"_s,
         u"code(indented code) p(paragraph) code(more code)"_s},
        {273, u"1.     indented code\n\n   paragraph\n\n       more code\n"_s,
         u"ol1{li{code(indented code) p(paragraph) code(more code)}}"_s},
        {274, u"1.      indented code\n\n   paragraph\n\n       more code\n"_s,
         u"ol1{li{code( indented code) p(paragraph) code(more code)}}"_s},
        {275, u"   foo\n\nbar\n"_s, u"p(foo) p(bar)"_s},
        {276, u"-    foo\n\n  bar\n"_s, u"ul{li{p(foo)}} p(bar)"_s},
        {277, u"-  foo\n\n   bar\n"_s, u"ul{li{p(foo) p(bar)}}"_s},
        {278, u"-\n  foo\n-\n  ```\n  bar\n  ```\n-\n      baz\n"_s, u"ul{li{p(foo)} li{code(bar)} li{code(baz)}}"_s},
        {279, u"-   \n  foo\n"_s, u"ul{li{p(foo)}}"_s},
        {280, u"-\n\n  foo\n"_s, u"ul{li{}} p(foo)"_s},
        {281, u"- foo\n-\n- bar\n"_s, u"ul{li{p(foo)} li{} li{p(bar)}}"_s},
        {282, u"- foo\n-   \n- bar\n"_s, u"ul{li{p(foo)} li{} li{p(bar)}}"_s},
        {283, u"1. foo\n2.\n3. bar\n"_s, u"ol1{li{p(foo)} li{} li{p(bar)}}"_s},
        {284, u"*\n"_s, u"ul{li{}}"_s},
        {285, u"foo\n*\n\nfoo\n1.\n"_s, u"p(foo *) p(foo 1.)"_s},
        {290, u"  1.  A paragraph\nwith two lines.\n\n          indented code\n\n      > A block quote.\n"_s,
         u"ol1{li{p(A paragraph with two lines.) code(indented code) quote{p(A block quote.)}}}"_s},
        {292, u"> 1. > Blockquote\ncontinued here.\n"_s, u"quote{ol1{li{quote{p(Blockquote continued here.)}}}}"_s},
        {294, u"- foo\n  - bar\n    - baz\n      - boo\n"_s,
         u"ul{li{p(foo) ul{li{p(bar) ul{li{p(baz) ul{li{p(boo)}}}}}}}}"_s},
        {295, u"- foo\n - bar\n  - baz\n   - boo\n"_s, u"ul{li{p(foo)} li{p(bar)} li{p(baz)} li{p(boo)}}"_s},
        {296, u"10) foo\n    - bar\n"_s, u"ol10{li{p(foo) ul{li{p(bar)}}}}"_s},
        {297, u"10) foo\n   - bar\n"_s, u"ol10{li{p(foo)}} ul{li{p(bar)}}"_s},
        {298, u"- - foo\n"_s, u"ul{li{ul{li{p(foo)}}}}"_s},
        {299, u"1. - 2. foo\n"_s, u"ol1{li{ul{li{ol2{li{p(foo)}}}}}}"_s},
        {300, u"- # Foo\n- Bar\n  ---\n  baz\n"_s, u"ul{li{h1(Foo)} li{h2(Bar) p(baz)}}"_s},
    });
}

// Deals with where one list ends and the next begins. Blank lines between items do not show in the
// result: example 314 reads as three plain items although its source has a gap.
TEST(ChatMarkdownCommonMarkExamplesTest, Lists)
{
    // Another bullet or delimiter starts a new list, which in 302 takes its own first number and
    // reads as ol3. A paragraph is interrupted by a list starting at 1 (305) but not by one
    // starting at 14 (304). In 312, "- e" is indented by four and continues the text of "d"; after
    // a blank line, as in 313, the same indent makes code. A link definition leaves no block
    // behind (317).
    expectExamples({
        {301, u"- foo\n- bar\n+ baz\n"_s, u"ul{li{p(foo)} li{p(bar)}} ul{li{p(baz)}}"_s},
        {302, u"1. foo\n2. bar\n3) baz\n"_s, u"ol1{li{p(foo)} li{p(bar)}} ol3{li{p(baz)}}"_s},
        {303, u"Foo\n- bar\n- baz\n"_s, u"p(Foo) ul{li{p(bar)} li{p(baz)}}"_s},
        {304, u"The number of windows in my house is\n14.  The number of doors is 6.\n"_s,
         u"p(The number of windows in my house is 14.  The number of doors is 6.)"_s},
        {305, u"The number of windows in my house is\n1.  The number of doors is 6.\n"_s,
         u"p(The number of windows in my house is) ol1{li{p(The number of doors is 6.)}}"_s},
        {306, u"- foo\n\n- bar\n\n\n- baz\n"_s, u"ul{li{p(foo)} li{p(bar)} li{p(baz)}}"_s},
        {307, u"- foo\n  - bar\n    - baz\n\n\n      bim\n"_s,
         u"ul{li{p(foo) ul{li{p(bar) ul{li{p(baz) p(bim)}}}}}}"_s},
        {310, u"- a\n - b\n  - c\n   - d\n  - e\n - f\n- g\n"_s,
         u"ul{li{p(a)} li{p(b)} li{p(c)} li{p(d)} li{p(e)} li{p(f)} li{p(g)}}"_s},
        {311, u"1. a\n\n  2. b\n\n   3. c\n"_s, u"ol1{li{p(a)} li{p(b)} li{p(c)}}"_s},
        {312, u"- a\n - b\n  - c\n   - d\n    - e\n"_s, u"ul{li{p(a)} li{p(b)} li{p(c)} li{p(d - e)}}"_s},
        {313, u"1. a\n\n  2. b\n\n    3. c\n"_s, u"ol1{li{p(a)} li{p(b)}} code(3. c)"_s},
        {314, u"- a\n- b\n\n- c\n"_s, u"ul{li{p(a)} li{p(b)} li{p(c)}}"_s},
        {315, u"* a\n*\n\n* c\n"_s, u"ul{li{p(a)} li{} li{p(c)}}"_s},
        {316, u"- a\n- b\n\n  c\n- d\n"_s, u"ul{li{p(a)} li{p(b) p(c)} li{p(d)}}"_s},
        {317, u"- a\n- b\n\n  [ref]: /url\n- d\n"_s, u"ul{li{p(a)} li{p(b)} li{p(d)}}"_s},
        {318, u"- a\n- ```\n  b\n\n\n  ```\n- c\n"_s, u"ul{li{p(a)} li{code(b\n\n)} li{p(c)}}"_s},
        {319, u"- a\n  - b\n\n    c\n- d\n"_s, u"ul{li{p(a) ul{li{p(b) p(c)}}} li{p(d)}}"_s},
        {320, u"* a\n  > b\n  >\n* c\n"_s, u"ul{li{p(a) quote{p(b)}} li{p(c)}}"_s},
        {321, u"- a\n  > b\n  ```\n  c\n  ```\n- d\n"_s, u"ul{li{p(a) quote{p(b)} code(c)} li{p(d)}}"_s},
        {322, u"- a\n"_s, u"ul{li{p(a)}}"_s},
        {323, u"- a\n  - b\n"_s, u"ul{li{p(a) ul{li{p(b)}}}}"_s},
        {324, u"1. ```\n   foo\n   ```\n\n   bar\n"_s, u"ol1{li{code(foo) p(bar)}}"_s},
        {325, u"* foo\n  * bar\n\n  baz\n"_s, u"ul{li{p(foo) ul{li{p(bar)}} p(baz)}}"_s},
        {326, u"- a\n  - b\n  - c\n\n- d\n  - e\n  - f\n"_s,
         u"ul{li{p(a) ul{li{p(b)} li{p(c)}}} li{p(d) ul{li{p(e)} li{p(f)}}}}"_s},
    });
}

// Code spans are settled before emphasis and links: in 341 the second star is inside the code and
// closes nothing, and in 342 the link is lost the same way.
TEST(ChatMarkdownCommonMarkExamplesTest, CodeSpansEmphasisAndLineBreaks)
{
    // One space is removed from each end of a span when both ends have one, so 331 keeps one of
    // its two on each side. Nothing is removed when just one side has a space (332) or the span is
    // all spaces (334). A line break inside code becomes a space, so in 335 the two trailing
    // spaces and the break give three. Outside code, two spaces or a backslash before the break
    // keep it as a line break (633, 634), but at the end of a block they have nothing to break,
    // and the backslash shows as text (644).
    expectExamples({
        {328, u"`foo`\n"_s, u"p(`foo`)"_s},
        {329, u"`` foo ` bar ``\n"_s, u"p(`foo ` bar`)"_s},
        {330, u"` `` `\n"_s, u"p(````)"_s},
        {331, u"`  ``  `\n"_s, u"p(` `` `)"_s},
        {332, u"` a`\n"_s, u"p(` a`)"_s},
        {333, u"`\u00a0b\u00a0`\n"_s, u"p(`\u00a0b\u00a0`)"_s},
        {334, u"` `\n`  `\n"_s, u"p(` ` `  `)"_s},
        {335, u"``\nfoo\nbar  \nbaz\n``\n"_s, u"p(`foo bar   baz`)"_s},
        {336, u"``\nfoo \n``\n"_s, u"p(`foo `)"_s},
        {337, u"`foo   bar \nbaz`\n"_s, u"p(`foo   bar  baz`)"_s},
        {338, u"`foo\\`bar`\n"_s, u"p(`foo\\`bar`)"_s},
        {339, u"``foo`bar``\n"_s, u"p(`foo`bar`)"_s},
        {340, u"` foo `` bar `\n"_s, u"p(`foo `` bar`)"_s},
        {341, u"*foo`*`\n"_s, u"p(*foo`*`)"_s},
        {342, u"[not a `link](/foo`)\n"_s, u"p([not a `link](/foo`))"_s},
        {343, u"`<a href=\"`\">`\n"_s, u"p(`<a href=\"`\">`)"_s},
        {347, u"```foo``\n"_s, u"p(```foo``)"_s},
        {348, u"`foo\n"_s, u"p(`foo)"_s},
        {349, u"`foo``bar``\n"_s, u"p(`foo`bar`)"_s},
        {350, u"*foo bar*\n"_s, u"p([i:foo bar])"_s},
        {351, u"a * foo bar*\n"_s, u"p(a * foo bar*)"_s},
        {355, u"foo*bar*\n"_s, u"p(foo[i:bar])"_s},
        {356, u"5*6*78\n"_s, u"p(5[i:6]78)"_s},
        {357, u"_foo bar_\n"_s, u"p([i:foo bar])"_s},
        {633, u"foo  \nbaz\n"_s, u"p(foo\nbaz)"_s},
        {634, u"foo\\\nbaz\n"_s, u"p(foo\nbaz)"_s},
        {635, u"foo       \nbaz\n"_s, u"p(foo\nbaz)"_s},
        {636, u"foo  \n     bar\n"_s, u"p(foo\nbar)"_s},
        {637, u"foo\\\n     bar\n"_s, u"p(foo\nbar)"_s},
        {638, u"*foo  \nbar*\n"_s, u"p([i:foo\nbar])"_s},
        {640, u"`code  \nspan`\n"_s, u"p(`code   span`)"_s},
        {641, u"`code\\\nspan`\n"_s, u"p(`code\\ span`)"_s},
        {644, u"foo\\\n"_s, u"p(foo\\)"_s},
        {645, u"foo  \n"_s, u"p(foo)"_s},
        {646, u"### foo\\\n"_s, u"h3(foo\\)"_s},
        {647, u"### foo  \n"_s, u"h3(foo)"_s},
        {648, u"foo\nbaz\n"_s, u"p(foo baz)"_s},
        {649, u"foo \n baz\n"_s, u"p(foo baz)"_s},
        {650, u"hello $.;'there\n"_s, u"p(hello $.;'there)"_s},
        {651, u"Foo \u03c7\u03c1\u1fc6\u03bd\n"_s, u"p(Foo \u03c7\u03c1\u1fc6\u03bd)"_s},
        {652, u"Multiple     spaces\n"_s, u"p(Multiple     spaces)"_s},
    });
}

// GitHub's extensions, by the numbers of its examples.
TEST(ChatMarkdownCommonMarkExamplesTest, GithubTablesTaskListsAndStrikethrough)
{
    // The numbers follow GitHub's own count, so 279 and 280 here are not the examples of the same
    // number under ListItems. The header fixes the number of columns: in 204 a short row and a
    // long row leave it at 2. A line without bars still becomes a row until a blank line ends the
    // table (202), and a delimiter row of another width means there is no table at all (203).
    expectExamples({
        {198, u"| foo | bar |\n| --- | --- |\n| baz | bim |\n"_s, u"table(2x2)"_s},
        {199, u"| abc | defghi |\n:-: | -----------:\nbar | baz\n"_s, u"table(2x2)"_s},
        {200, u"| f\\|oo  |\n| ------ |\n| b `\\|` az |\n| b **\\|** im |\n"_s, u"table(1x3)"_s},
        {201, u"| abc | def |\n| --- | --- |\n| bar | baz |\n> bar\n"_s, u"table(2x2) quote{p(bar)}"_s},
        {202, u"| abc | def |\n| --- | --- |\n| bar | baz |\nbar\n\nbar\n"_s, u"table(2x3) p(bar)"_s},
        {203, u"| abc | def |\n| --- |\n| bar |\n"_s, u"p(| abc | def | | --- | | bar |)"_s},
        {204, u"| abc | def |\n| --- | --- |\n| bar |\n| bar | baz | boo |\n"_s, u"table(2x3)"_s},
        {205, u"| abc | def |\n| --- | --- |\n"_s, u"table(2x1)"_s},
        {279, u"- [ ] foo\n- [x] bar\n"_s, u"ul{li[ ]{p(foo)} li[x]{p(bar)}}"_s},
        {280, u"- [x] foo\n  - [ ] bar\n  - [x] baz\n- [ ] bim\n"_s,
         u"ul{li[x]{p(foo) ul{li[ ]{p(bar)} li[x]{p(baz)}}} li[ ]{p(bim)}}"_s},
        {491, u"~~Hi~~ Hello, world!\n"_s, u"p([s:Hi] Hello, world!)"_s},
        {492, u"This ~~has a\n\nnew paragraph~~.\n"_s, u"p(This ~~has a) p(new paragraph~~.)"_s},
    });
    // Example 200's cells: an escaped bar is a bar, in code too.
    const ChatMarkdownBlocks table = buildChatMarkdownBlocks(u"| f\\|oo  |\n| ------ |\n| b `\\|` az |\n"_s, false);
    // The sizes are asserted first because the lines below index into the table and its rows.
    ASSERT_EQ(table.size(), 1u);
    // One header and one body row, as the third row of example 200 is left out of this source.
    ASSERT_EQ(table[0].rows.size(), 2);
    EXPECT_EQ(describe(table[0].rows[0][0]), u"f|oo"_s);
    EXPECT_EQ(describe(table[0].rows[1][0]), u"b `|` az"_s);
}

// Not from CommonMark or GitHub (number 0): code beside the HTML the pre-passes rewrite
// shows as written.
TEST(ChatMarkdownCommonMarkExamplesTest, CodeIsShownByteForByte)
{
    // These cases hold tags and entities that would be changed outside code, such as "&amp;" and
    // "<br>" in the first one. In the last, the item's content starts at column 3 and the fence at
    // column 4, so the one remaining space is taken from the code line as well. The table case
    // checks the shape alone; the text of such a cell is checked below.
    expectExamples({
        {0, u"```html\n<ul>\n  <li><p><span>x</span></p></li>\n</ul>\n<b>bold</b> &amp; <br>\n```\n"_s,
         u"code[html](<ul>\n  <li><p><span>x</span></p></li>\n</ul>\n<b>bold</b> &amp; <br>)"_s},
        {0, u"```js\n// <!-- not a comment -->\n```\n"_s, u"code[js](// <!-- not a comment -->)"_s},
        {0, u"Use `<p>` or <b>bold</b>.\n"_s, u"p(Use `<p>` or [b:bold].)"_s},
        {0, u"| a |\n|---|\n| `x<br>y` |\n"_s, u"table(1x2)"_s},
        {0, u"1. Step\n\n    ```html\n    <div><i>x</i></div>\n    ```\n"_s,
         u"ol1{li{p(Step) code[html](<div><i>x</i></div>)}}"_s},
    });
    // Puts the same tag on both sides of the code boundary in one cell, so treating the two alike
    // would fail the comparison whichever way it went.
    const ChatMarkdownBlocks cell = buildChatMarkdownBlocks(u"| a |\n|---|\n| `x<br>y` and<br>z |\n"_s, false);
    ASSERT_EQ(cell.size(), 1u);
    // The "<br>" outside the code must not split the table row either: the count stays at a header
    // and one body row.
    ASSERT_EQ(cell[0].rows.size(), 2);
    EXPECT_EQ(describe(cell[0].rows[1][0]), u"`x<br>y` and\nz"_s)
        << "a break in code is text; one outside breaks the line";
}

} // namespace
} // namespace nolk::test
