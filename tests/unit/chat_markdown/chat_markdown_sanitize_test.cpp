/*
 * Checks the text passes that rewrite a chat reply's Markdown, and the helpers that find and read
 * LaTeX formulas in it. Passes from one string to another go through expectCases with tables of
 * input and full expected output, while functions of another shape have loops or direct checks of
 * their own. The cases pin down what each pass changes, what it must leave alone, above all code,
 * and which rewrite goes before which. The tests share no state and can run in any order.
 */
#include "app/markdown/chat_markdown_latex.h"
#include "app/markdown/chat_markdown_sanitize.h"
#include "app/markdown/markdown_html_comments.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The whole output is compared, so a row whose two strings are equal says that the pass must leave
// that input alone.
struct TextCase {
    QString input;
    QString expected;
};

// Takes a plain function pointer, so a pass with more parameters, such as preprocessChatMarkdown,
// needs its own checks. A failed row is reported with its input and the rows after it still run.
void expectCases(const std::vector<TextCase> &cases, QString (*pass)(const QString &))
{
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(pass(c.input), c.expected);
    }
}

// A newline becomes a hard break by two spaces put before it, and only when the lines on both
// sides are plain: lists, headings, table rows and empty lines get none. The spaces are added to
// those already there, so "a " ends up with three. A text line above a fence gets them too, but
// the fence's own lines do not.
TEST(ChatMarkdownSanitizeTest, SoftLineBreaksJoinOnlyPlainLinesOutsideFences)
{
    expectCases(
        {
            {u"a\nb"_s, u"a  \nb"_s},
            {u"a\n\nb"_s, u"a\n\nb"_s},
            {u"a\n- b"_s, u"a\n- b"_s},
            {u"- a\n- b"_s, u"- a\n- b"_s},
            {u"1. a\nb"_s, u"1. a\nb"_s},
            {u"# h\ntext"_s, u"# h\ntext"_s},
            {u"| a |\n| b |"_s, u"| a |\n| b |"_s},
            {u"one"_s, u"one"_s},
            {u"a\n```\nx\ny\n```\nz"_s, u"a  \n```\nx\ny\n```\nz"_s},
            {u"a \n|b|  "_s, u"a   \n|b|  "_s}, // trailing spaces make the next line no row
            {u"a\n   \nb"_s, u"a  \n     \nb"_s}, // a line of spaces is not empty
        },
        applyChatMarkdownSoftLineBreaks);
}

// A ">" inside a quoted value does not end the tag, and names match in either case. A tag with no
// end at all stays as text, so a reply cut off in the middle of one loses nothing. A lone closing
// tag is no icon and stays as well.
TEST(ChatMarkdownSanitizeTest, SourceIconTagsVanishWholeUnlessUnterminated)
{
    expectCases(
        {
            {uR"(a<source-icon id="1" title="x>y"/>b)"_s, u"ab"_s},
            {uR"(a<SOURCE-ICON k='v>'>b)"_s, u"ab"_s},
            {uR"(a<source-icon t="v\"/>b)"_s, u"ab"_s}, // an escaped quote right before the end closes the value
            {uR"(a<source-icon t="v\" x"/>b)"_s, u"ab"_s},
            {u"a<source-icon x"_s, u"a<source-icon x"_s},
            {uR"(a<source-icon t="<source-icon q"/>b)"_s, u"ab"_s},
            {u"a</source-icon>b"_s, u"a</source-icon>b"_s},
            {uR"(a<source-icon t="x b/>c)"_s, u"ac"_s}, // no end of the tag: up to the next "/>"
            {u"<source-iconic/>"_s, u"<source-iconic/>"_s},
        },
        stripChatMarkdownSourceIcons);
    // The end is the index just past the ">": one character, twelve of "<source-icon" and two of
    // "/>" make 15. -1 means that no end was found.
    EXPECT_EQ(findChatMarkdownSourceIconTagEnd(u"x<source-icon/>", 1), 15);
    EXPECT_EQ(findChatMarkdownSourceIconTagEnd(u"x<source-icon", 0), -1);
    // A tag starts where a name ends: "<source-iconi" is text, whatever follows it.
    for (const auto &[text, start] : std::initializer_list<std::pair<QStringView, qsizetype>> {
             {u"<source-iconi\"<source-icon\">", 14},
             {u"a<SOURCE-ICON/>", 1},
             {u"<source-icon_ <source-icon9 <source-icon", 28},
             {u"<source-icon\u00e9", 0}, // past ASCII is no name character
             {u"<source-iconx", -1},
         })
        EXPECT_EQ(findChatMarkdownSourceIconTagStart(text, 0), start) << text.toString().toStdString();
    // The index is that of the quote after a backslash. The quote closes its value only if nothing
    // but white space stands between it and the tag's end. Other text before the end, or no end at
    // all, leaves it an escaped quote within the value.
    EXPECT_TRUE(isSpuriousChatMarkdownAttrCloseEscape(u"\" \n/>", 0));
    EXPECT_FALSE(isSpuriousChatMarkdownAttrCloseEscape(u"\" x>", 0));
    EXPECT_FALSE(isSpuriousChatMarkdownAttrCloseEscape(u"\"  ", 0));
}

// A line that starts with one comment and ends with another counts as a comment line as a whole,
// so " text " between them goes too, along with the line's newline. A comment inside a line is cut
// alone, which leaves the spaces on both its sides: "a  b".
TEST(ChatMarkdownSanitizeTest, CommentLinesGoWithTheirBreakAndInlineCommentsAreCut)
{
    expectCases(
        {
            {u"a\n<!-- c -->\nb"_s, u"a\nb"_s},
            {u"a <!-- c --> b"_s, u"a  b"_s},
            {u"<!-- a --> text <!-- b -->\nnext"_s, u"next"_s},
            {u"  <!-- indented -->  \nb"_s, u"b"_s},
            {u"a<!--x\ny-->b"_s, u"ab"_s},
            {u"a <!-- open"_s, u"a <!-- open"_s},
            {u"plain"_s, u"plain"_s},
        },
        filterMarkdownHtmlCommentsForDisplay);
    // The ideographic space and the byte order mark count as blank around a comment, as ASCII
    // spaces do.
    EXPECT_TRUE(isMarkdownHtmlCommentLine(u"\u3000<!-- x -->\uFEFF"));
}

// A tag without a usable address, missing or blank, is dropped along with its alt text. An
// unquoted value runs up to the ">", so the slash of "/>" becomes part of the address.
TEST(ChatMarkdownSanitizeTest, ImgTagsBecomeMarkdownImages)
{
    expectCases(
        {
            {uR"(<img src="https://x/a.png" alt="A">)"_s, u"![A](https://x/a.png)"_s},
            {uR"(<IMG ALT='B' SRC='/a.png' />)"_s, u"![B](/a.png)"_s},
            {uR"(<img alt="A">)"_s, u""_s},
            {uR"(x<img src="  " alt="A">y)"_s, u"xy"_s},
            {u"<img src=https://x/a.png/>"_s, u"![](https://x/a.png/)"_s},
            {uR"(<img src="q" src=u>)"_s, u"![](q)"_s}, // a quoted value wins
            {uR"(<img src="a\"b">)"_s, uR"(![](a\"b))"_s},
        },
        convertChatMarkdownHtmlImagesToMarkdown);
}

// In a table row a break becomes a placeholder, since a real newline would end the row; elsewhere
// it becomes the newline. Entities are decoded after tags are rewritten, so "&lt;b&gt;" ends as a
// literal "<b>" and not as bold. "&amp;" goes before "&lt;", which is why "&amp;lt;" comes out as
// "<". Apart from breaks, these formatting tags match in lower case and without attributes only.
TEST(ChatMarkdownSanitizeTest, HtmlBecomesMarkdownInItsOrder)
{
    expectCases(
        {
            {u"| a<br>b | c<BR/> |"_s, u"| a{{nolk-br}}b | c{{nolk-br}} |"_s},
            {u"a<br/>b<br >c"_s, u"a\nb\nc"_s},
            {u"<strong>a</strong> <b>b</b>"_s, u"**a** **b**"_s},
            {u"<em>a</em><i>b</i>"_s, u"*a**b*"_s},
            {u"<p>a</p><div>b</div><h3>c</h3><ul><li>d</li></ul>"_s, u"abcd"_s},
            {u"<P>a</P><B>b</B>"_s, u"<P>a</P><B>b</B>"_s},
            {uR"(<p class="x">a</p>)"_s, uR"(<p class="x">a)"_s},
            {uR"(x<cite id="1"/>y<cite>z</cite>)"_s, u"xy<cite>z</cite>"_s},
            {u"&lt;b&gt;x&lt;/b&gt;"_s, u"<b>x</b>"_s},
            {u"&amp;lt;"_s, u"<"_s},
            {u"&quot;&#39;&amp;"_s, u"\"'&"_s},
            {u"`<b>x</b>` &amp; <b>y</b>"_s, u"`<b>x</b>` & **y**"_s}, // code is not rewritten
            {u"<!-- c -->\n<img src=\"s\">"_s, u"![](s)"_s},
        },
        sanitizeChatMarkdownHtml);
    EXPECT_EQ(restoreChatMarkdownTableCellBreaks(u"x{{nolk-br}}y"_s), u"x\ny"_s);
    EXPECT_EQ(restoreChatMarkdownTableCellBreaks(u"xy"_s), u"xy"_s);
}

// Fences of either mark, indented and quoted fences and code spans of any run length hide their
// content from the tag, comment and entity rewrites. Where code ends matters just as much: text
// after it must be rewritten again.
TEST(ChatMarkdownSanitizeTest, CodeBlocksAndSpansKeepTheirTagsCommentsAndEntities)
{
    // Each input is code, or code beside text that is rewritten.
    expectCases(
        {
            {u"```html\n<ul>\n<li><p><span>x</span></p></li>\n</ul>\n```"_s,
             u"```html\n<ul>\n<li><p><span>x</span></p></li>\n</ul>\n```"_s},
            {u"~~~\n<b>bold</b> <img src=\"a.png\">\n~~~\n<b>b</b>"_s,
             u"~~~\n<b>bold</b> <img src=\"a.png\">\n~~~\n**b**"_s},
            {u"```js\n// <!-- not a comment -->\n<!-- a line -->\n```"_s,
             u"```js\n// <!-- not a comment -->\n<!-- a line -->\n```"_s},
            {u"`<p>` and <p>x</p>"_s, u"`<p>` and x"_s},
            {u"`` a ` <i>b</i> `` <i>c</i>"_s, u"`` a ` <i>b</i> `` *c*"_s},
            {u"`&lt;` &amp; `&#39;`"_s, u"`&lt;` & `&#39;`"_s},
            {u"| `a<br>b` | c<br>d |"_s, u"| `a<br>b` | c{{nolk-br}}d |"_s},
            {u"- item\n    ```html\n    <b>x</b>\n    ```\n<b>y</b>"_s,
             u"- item\n    ```html\n    <b>x</b>\n    ```\n**y**"_s},
            {u"> ```\n> <i>x</i>\n> ```\n\n<i>y</i>"_s, u"> ```\n> <i>x</i>\n> ```\n\n*y*"_s},
            // A fence in a list item ends with the item.
            {u"- ```\n  <b>x</b>\n\n<b>y</b>\n```"_s, u"- ```\n  <b>x</b>\n\n**y**\n```"_s},
            // A fence in a quote ends with the quote: at a line without a quote mark, blank or indented.
            {u">```\n\n ```\n```\n\n<b>y</b>"_s, u">```\n\n ```\n```\n\n**y**"_s},
            {u"> ```\n <b>x</b>\n> ```\n<b>y</b>"_s, u"> ```\n **x**\n> ```\n**y**"_s},
            {u"`<b>x</b>\n<b>y</b>`"_s, u"`<b>x</b>\n<b>y</b>`"_s}, // a span over two lines
            {u"`<b>open</b>"_s, u"`**open**"_s}, // no span without its closing run
            {u"\\`<b>x</b>`"_s, u"\\`**x**`"_s}, // an escaped back-tick opens nothing
            {u"\U00100000<b>x</b>`<b>`"_s, u"\U00100000**x**`<b>`"_s},
        },
        sanitizeChatMarkdownHtml);
    // Through the whole chain the code stays as it is, and only the line above the fence gains the
    // two spaces of a hard break.
    EXPECT_EQ(preprocessChatMarkdown(u"`<b>x</b>`\n```\n<!-- c -->\n```"_s, true),
              u"`<b>x</b>`  \n```\n<!-- c -->\n```"_s);
}

// Spaces added at a newline within a code span would become part of the code, so the break after
// "x" stays bare while the one after the span's line is made hard.
TEST(ChatMarkdownSanitizeTest, SoftLineBreaksLeaveCodeAlone)
{
    expectCases(
        {
            {u"a `x\ny` b\nc"_s, u"a `x\ny` b  \nc"_s},
            {u"a\n~~~\nx\ny\n~~~\nz"_s, u"a  \n~~~\nx\ny\n~~~\nz"_s},
            {u"> ```\n> x\n> y\n> ```"_s, u"> ```\n> x\n> y\n> ```"_s},
        },
        applyChatMarkdownSoftLineBreaks);
}

TEST(ChatMarkdownSanitizeTest, TableRowsStartAndEndWithBars)
{
    // A lone bar cannot be both the first and the last one, so "||" is the shortest row.
    const std::vector<std::pair<QString, bool>> cases {
        {u"|"_s, false}, {u"||"_s, true}, {u"|a"_s, false}, {u"a|"_s, false}, {u"| a | b |"_s, true}};
    for (const auto &[text, row] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(isChatMarkdownTableRow(text), row);
    }
}

TEST(ChatMarkdownSanitizeTest, TheChainRunsInItsOrder)
{
    // The flag turns the hard breaks on. The icon is gone by then, so the two spaces follow "a"
    // directly.
    EXPECT_EQ(preprocessChatMarkdown(u"a<source-icon x/>\nb"_s, true), u"a  \nb"_s);
    EXPECT_EQ(preprocessChatMarkdown(u"a<source-icon x/>\nb"_s, false), u"a\nb"_s);
    EXPECT_EQ(preprocessChatMarkdown(u"<!-- only -->"_s, false), u""_s);
}

// The flag in the result is true for the inline form, "\(...\)", only. Both delimiters must be of
// one kind, and empty content gives no formula, though a single space is content enough.
TEST(ChatMarkdownLatexTest, DelimitersSayTheKindAndTheContent)
{
    const std::vector<std::pair<QString, std::optional<NolkMarkdownLatexParse>>> cases {
        {u"$$x$$"_s, NolkMarkdownLatexParse {u"x"_s, false}},
        {u"\\[a\\]"_s, NolkMarkdownLatexParse {u"a"_s, false}},
        {u"\\(a\\)"_s, NolkMarkdownLatexParse {u"a"_s, true}},
        {u"$$ $$"_s, NolkMarkdownLatexParse {u" "_s, false}},
        {u"$$$$"_s, std::nullopt},
        {u"\\(\\)"_s, std::nullopt},
        {u"$x$"_s, std::nullopt},
        {u"$$x\\]"_s, std::nullopt},
    };
    for (const auto &[raw, parse] : cases) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(parseNolkMarkdownLatexDelimiters(raw), parse);
    }
}

// A doubled backslash before a space or at the end is a LaTeX line break and must stay doubled.
TEST(ChatMarkdownLatexTest, DoubledBackslashesBeforeCommandsAndBracesBecomeOne)
{
    expectCases(
        {
            {uR"(\\frac{a}{b})"_s, uR"(\frac{a}{b})"_s},
            {uR"(\\{x\\})"_s, uR"(\{x\})"_s},
            {uR"(a \\ 1)"_s, uR"(a \\ 1)"_s},
            {uR"(\\)"_s, uR"(\\)"_s},
            {uR"(\alpha)"_s, uR"(\alpha)"_s},
        },
        normalizeNolkMarkdownLatexContent);
}

TEST(ChatMarkdownLatexTest, FormulasAreFoundOutsideCodeAndWithinOneParagraph)
{
    // The raws keep their delimiters and come in text order; an empty list means that nothing in
    // the text is a formula.
    struct Case {
        QString text;
        QStringList raws;
    };
    const std::vector<Case> cases {
        {u"a $$x$$ b"_s, {u"$$x$$"_s}},
        {u"\\[a\\] and \\(b\\)"_s, {u"\\[a\\]"_s, u"\\(b\\)"_s}},
        {u"$$\nx = 1\n$$"_s, {u"$$\nx = 1\n$$"_s}},
        {u"`$$x$$` and ``a ` $$y$$``"_s, {}},
        {u"```\n$$x$$\n```\n$$y$$"_s, {u"$$y$$"_s}},
        {u"~~~~\n\\(x\\)\n~~~\n~~~~"_s, {}},
        {u"> ```\n> $$x$$\n\n $$y$$"_s, {u"$$y$$"_s}}, // the quote's fence ends with the quote
        {u"$$a\n\nb$$"_s, {}},
        {u"$$a\n- b$$"_s, {}},
        {u"$$a\n# b$$"_s, {}},
        {u"\\$$x$$"_s, {}},
        {u"\\[ no close"_s, {}},
        {u"$$$$"_s, {}},
        {u"`unclosed $$x$$"_s, {u"$$x$$"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ChatMarkdownProtectedText protectedText = protectChatMarkdownFormulas(c.text);
        QStringList raws;
        for (const ChatMarkdownFormula &formula : protectedText.formulas)
            raws.append(formula.raw);
        EXPECT_EQ(raws, c.raws);
        // Without a formula the text must come back unchanged, with no placeholder in it.
        if (c.raws.isEmpty()) {
            EXPECT_EQ(protectedText.text, c.text);
        }
    }
    // A formula is replaced by one private-use code point, U+F0000 for the first.
    EXPECT_EQ(protectChatMarkdownFormulas(u"a $$x$$ b"_s).text, u"a \U000F0000 b"_s);
    // A code point of the placeholders' range in the reply itself is replaced, or it could be
    // taken for a formula that does not exist.
    EXPECT_EQ(protectChatMarkdownFormulas(u"\U000F0001 $x"_s).text, u"\uFFFD $x"_s);
}

} // namespace
} // namespace nolk::test
