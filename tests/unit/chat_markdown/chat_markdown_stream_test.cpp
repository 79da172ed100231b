#include "app/markdown/chat_markdown_document.h"

#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Replies as the assistant writes them: headings, lists that go on after
// blank lines, tables, code and diagram fences, quotes, formulas, HTML.
const QList<QString> &realReplies()
{
    static const QList<QString> replies {
        u"## 会议纪要\n\n本次会议讨论了**三个**议题：\n\n1. 预算\n2. 进度\n\n   补充说明：进度延后。\n\n"
        "3. 人员\n\n| 项目 | 负责人 | 状态 |\n|---|:---:|--:|\n| A | 张三 | 进行中<br>待确认 |\n| B | 李四 |\n\n"
        "> 注意：\n> 下周一前提交。\n\n结论见上。<source-icon id=\"3\" title=\"来源 > 1\"/>\n"_s,
        u"Here is the fix:\n\n```python\ndef f(x):\n    return x * 2\n\n\nprint(f(3))\n```\n\nAnd the "
        "formula $$E = mc^2$$ with an inline \\(a^2 + b^2\\) one.\n\n$$\n\\\\frac{1}{2}\n$$\n\nDone."_s,
        u"```mermaid\ngraph TD\n  A-->B\n\n  B-->C\n```\n\n- [x] drawn\n- [ ] checked\n\n<!-- hidden note -->\n"
        "Text with <b>bold</b> and &lt;tags&gt;.\n\n***\n\n<img src=\"https://example.org/a.png\" alt=\"pic\">\n"_s,
        u"- one\n\n- two\n\n  nested para\n\n  - deep\n\n    deeper text\n\nAfter the list.\n\n    code block\n\n"
        "    still code\n\nEnd `inline` text\n~~~\n$$ not a formula $$\n~~~\nlast line"_s,
        u"# Title\nSetext?\n===\n\n> quote\ncontinued lazily\n\n> > nested\n\n1) first\n2) second\n\n"
        "Paragraph with a [link](https://example.org \"t\") and <https://auto.example>.\n\n"
        "\\[\n x = 1\n\\]\n\n| a |\n|---|\n| `|` |\n"_s,
    };
    return replies;
}

void expectStreamEqualsRebuild(const QString &reply, bool softLineBreaks, qsizetype step)
{
    ChatMarkdownBlockStream stream(softLineBreaks);
    for (qsizetype cut = 0; cut <= reply.size(); cut += step) {
        const QString text = reply.left(cut);
        stream.update(text);
        ASSERT_TRUE(stream.blocks() == buildChatMarkdownBlocks(text, softLineBreaks)) << "cut " << cut << " of:\n"
                                                                                      << text.toStdString();
    }
}

TEST(ChatMarkdownStreamTest, EveryCutOfARealReplyEqualsAFullRebuild)
{
    for (const QString &reply : realReplies()) {
        SCOPED_TRACE(reply.left(40).toStdString());
        expectStreamEqualsRebuild(reply, false, 1);
        expectStreamEqualsRebuild(reply, true, 1);
    }
}

TEST(ChatMarkdownStreamTest, SettledBlocksAreKeptAndOnlyTheTailIsParsed)
{
    const QString reply = realReplies().first();
    ChatMarkdownBlockStream stream;
    qsizetype kept = 0;
    for (qsizetype cut = 1; cut <= reply.size(); ++cut)
        kept = stream.update(reply.left(cut));
    EXPECT_GT(stream.settledLength(), reply.size() / 2) << "the stream settles as blocks end";
    EXPECT_GT(kept, 2);
    EXPECT_LT(kept, qsizetype(stream.blocks().size()));
}

TEST(ChatMarkdownStreamTest, AChangedTextStartsOverAndLinkDefinitionsParseWhole)
{
    ChatMarkdownBlockStream stream;
    stream.update(u"first\n\nsecond\n\nthird"_s);
    EXPECT_EQ(stream.update(u"other\n\nsecond"_s), 0);
    EXPECT_TRUE(stream.blocks() == buildChatMarkdownBlocks(u"other\n\nsecond"_s, false));

    // A definition below changes a link above it.
    const QString reply = u"See [docs].\n\nMore text.\n\n[docs]: https://example.org\n"_s;
    expectStreamEqualsRebuild(reply, false, 1);
    const ChatMarkdownBlocks blocks = buildChatMarkdownBlocks(reply, false);
    EXPECT_EQ(blocks[0].runs[1].href, u"https://example.org"_s);
    // A label over two lines, one with an escaped bracket, and definitions
    // in a quote and a list item (the first found by the fuzzer).
    for (const QString &text :
         {u"See [a docs].\n\nMore.\n\n[a\ndocs]: https://example.org\n"_s,
          u"See [a\\]b].\n\nMore.\n\n[a\\]b]: https://example.org\n"_s,
          u"See [q].\n\nMore.\n\n> [q]: https://example.org\n"_s,
          u"See [l].\n\nMore.\n\n- [l]: https://example.org\n"_s, u"[\u0000docs]\n\n[\n\u0000docs]:r"_s}) {
        SCOPED_TRACE(text.toStdString());
        expectStreamEqualsRebuild(text, false, 1);
    }
}

// An image tag whose only ">" in a settled segment is a comment's end stays
// open past it, since comments go before tags are read (found by the fuzzer).
TEST(ChatMarkdownStreamTest, ATagClosedOnlyByACommentDoesNotSettle)
{
    expectStreamEqualsRebuild(u"<img a\n\n<!-- c -->\nb\n\n***\n\nsrc=\"x\">\n"_s, false, 1);
    expectStreamEqualsRebuild(u"<img a\n\n<!-- c -->\nb\n\n***\n\nsrc=\"x\">\n"_s, true, 1);
}

// The HTML passes do not see code: a tag whose ">" is in code stays open
// past it (found by the fuzzer).
TEST(ChatMarkdownStreamTest, ATagClosedOnlyInCodeDoesNotSettle)
{
    for (const QString &reply : {u"<img\n>```\n\n>\n\u0000\u0000"_s, u"<img a\n`>` b\n\nc\n\nd>\n"_s,
                                 u"<!-- a `-->` b\n\nc\n\nd -->\ne"_s, u"- ```\n  <b>\n\nx\n\n  ```\n"_s}) {
        SCOPED_TRACE(reply.toStdString());
        expectStreamEqualsRebuild(reply, false, 1);
        expectStreamEqualsRebuild(reply, true, 1);
    }
}

// md4c closes a list after two blank lines in an item when the item's last
// line starts at a byte offset ending in 4: the tail after settled text is
// read at the offset the whole text has (found by the fuzzer). The settled
// paragraph's length puts "- w" on each side of a 256-byte step, with
// multi-byte text before it and formulas, which md4c reads as one code point.
TEST(ChatMarkdownStreamTest, TextAfterSettledBlocksIsReadAtItsOwnByteOffset)
{
    const QString list = u"p\n- w\n\n\n  d\n\nq\n* r\n\n\n  *\n"_s;
    for (const bool soft : {false, true}) {
        for (const qsizetype length : {1, 2, 250, 251, 252, 253, 254, 255, 256, 507}) {
            SCOPED_TRACE(length);
            expectStreamEqualsRebuild(QString(length, u'a') + u"\n\n"_s + list, soft, 1);
            expectStreamEqualsRebuild(QString(length / 3, u'\u00e9') + u"$x$\n\n"_s + list, soft, 1);
        }
        expectStreamEqualsRebuild(QString(QChar(0)) + u"\n\np\n- w\n\n\n  -"_s, soft, 1);
    }
}

// A fence behind a tag is text to md4c once the tag is dropped, but the HTML
// pass sees the next fence line open code that hides the tags after it; a
// fence inside a source icon's tag is gone for md4c, but the soft line
// breaks see it open (found by the fuzzer).
TEST(ChatMarkdownStreamTest, AFenceOnlyAPrePassSeesOpenDoesNotSettle)
{
    for (const bool soft : {false, true}) {
        expectStreamEqualsRebuild(u"<ul>```\n```\n\n>\n<p>"_s, soft, 1);
        expectStreamEqualsRebuild(u"<b>~~~\n~~~\n\ntext <p>\n\n<div>end"_s, soft, 1);
        expectStreamEqualsRebuild(u"<source-icon\">\n```\n```\">.\n\n[\nx"_s, soft, 1);
        // md4c ends a fence in a list item at a line of marks alone, fewer or not.
        expectStreamEqualsRebuild(u"*\n\t```\n\n`\n\ntext"_s, soft, 1);
        expectStreamEqualsRebuild(u"- a\n\n  ~~~\n  code\n\n~\n\ntext"_s, soft, 1);
    }
}

// A fence in a quote ends at the blank line that ends the quote, so a fence
// after it is code of its own and a comment line after that is no code
// (found by the fuzzer).
TEST(ChatMarkdownStreamTest, AFenceInAQuoteEndsWithTheQuote)
{
    for (const bool soft : {false, true}) {
        expectStreamEqualsRebuild(u">```\n\n ```\n```\n\n>\n<!-->"_s, soft, 1);
        expectStreamEqualsRebuild(u"> ```\n\n  ```\n```\n\n<!-- c -->\n\nd"_s, soft, 1);
    }
    const ChatMarkdownBlocks blocks = buildChatMarkdownBlocks(u">```\n\n ```\n```\n\n>\n<!-->"_s, false);
    ASSERT_EQ(blocks.size(), 3U);
    EXPECT_EQ(blocks[0].kind, ChatMarkdownBlock::Kind::quote);
    EXPECT_EQ(blocks[1].kind, ChatMarkdownBlock::Kind::code);
    EXPECT_EQ(blocks[2].kind, ChatMarkdownBlock::Kind::quote);
}

// A label runs over lines but not over a blank one: a "[" before a settled
// blank line and a "]:" after it make no definition, so the whole reply
// reads its long paragraph in pieces as the streamed tail does (found by
// the fuzzer).
TEST(ChatMarkdownStreamTest, ALabelDoesNotRunOverABlankLine)
{
    // A star in the long paragraph pairs only across its pieces' cuts.
    QString reply = u"[d\n\nx\n]: y *"_s;
    while (reply.size() < 80 * 1024)
        reply += u"word word word\n"_s;
    reply += u"end*\n\nmore"_s;
    ChatMarkdownBlockStream stream;
    for (const qsizetype cut : {qsizetype(7), reply.size()}) {
        stream.update(reply.left(cut));
        EXPECT_EQ(stream.settledLength(), 4);
        EXPECT_TRUE(stream.blocks() == buildChatMarkdownBlocks(reply.left(cut), false)) << "cut " << cut;
    }
    // A label over lines still defines a link.
    expectStreamEqualsRebuild(u"[a\nb]: https://example.org\n\n[a b]\n"_s, false, 1);
}

// "<source-iconi" starts no tag, so its quote opens nothing, and a real tag
// after it may run past the blank line (found by the fuzzer).
TEST(ChatMarkdownStreamTest, ATagNameThatRunsOnStartsNoTag)
{
    for (const bool soft : {false, true}) {
        expectStreamEqualsRebuild(u"<source-iconi\"<source-icon\">\"\n\n>\n\u0001\n"_s, soft, 1);
        expectStreamEqualsRebuild(u"a <source-icon_ '<source-icon '>'\n\nb\n\nc>\n"_s, soft, 1);
    }
}

// A whole-line comment goes before inline comments are matched, so an
// opener whose only "-->" in a segment is on such a line stays open past it
// (found by the fuzzer).
TEST(ChatMarkdownStreamTest, ACommentClosedOnlyOnACommentLineDoesNotSettle)
{
    for (const bool soft : {false, true}) {
        expectStreamEqualsRebuild(u"<!--\n<!---->\n>\n\n\"\n-->xt>"_s, soft, 1);
        expectStreamEqualsRebuild(u"a <!-- b >\n<!-- c -->\n\nd\n\ne -->f\n"_s, soft, 1);
    }
}

// md4c's own fence rules (found by the fuzzer): a fence followed by anything
// but spaces does not close its block, and one indented after a paragraph
// opens one at any indent, so the block runs on past the blank line.
TEST(ChatMarkdownStreamTest, AFenceThatMd4cLeavesOpenDoesNotSettle)
{
    static const QStringList replies {
        u"```\n```\v\n\nx\n\n>"_s,           u"~~~\n~~~\f\n\nx\n\ny"_s,
        u"```\ncode\n```\u00a0\n\nx\n\ny"_s, u"```\ncode\n``` \t\r\n\nx\n\ny"_s,
        u"```\ncode\n```  \r\n\nx\n\ny"_s,   u":\n\t```\n\n$\n\u0000fa\u0000"_s,
        u"a\n    ```\n\ncode\n\nmore"_s,     u"<b>\n     ~~~\n\nx\n~~~\n\ny\n\nz"_s,
    };
    for (const bool soft : {false, true}) {
        for (const QString &reply : replies) {
            SCOPED_TRACE(reply.toStdString());
            expectStreamEqualsRebuild(reply, soft, 1);
        }
    }
}

// A carriage return ends a line for md4c, so a marker before it starts a
// list item (found by the fuzzer).
TEST(ChatMarkdownStreamTest, AListMarkerBeforeACarriageReturnStartsAnItem)
{
    for (const bool soft : {false, true}) {
        for (const QString &reply : {u"-\n\n-\r\n\u0000\u0000"_s, u"1. a\n\n2.\r\nb\n\nc"_s, u"* a\r\n\r\n*\r\nb"_s}) {
            SCOPED_TRACE(reply.toStdString());
            expectStreamEqualsRebuild(reply, soft, 1);
        }
    }
}

// A stream can stop between the halves of a surrogate pair, and the
// pre-passes still strip a tag before it (found by the fuzzer).
TEST(ChatMarkdownStreamTest, AStreamStoppedInsideASurrogatePairStreamsLikeItsRebuild)
{
    const QString pair = QString::fromUcs4(U"\U0001F600", 1);
    for (const bool soft : {false, true}) {
        for (const QString &reply : QStringList {u"<source-icon>-\n\n\"\n"_s + pair + u"e"_s,
                                                 u"<source-icon/>a\n\nb"_s + pair.left(1) + u"c\n\nd"_s,
                                                 u"<!-- x -->\n\n"_s + pair.right(1) + pair + u"\n\n<b>y</b>"_s}) {
            SCOPED_TRACE(reply.toStdString());
            expectStreamEqualsRebuild(reply, soft, 1);
        }
    }
    EXPECT_EQ(buildChatMarkdownBlocks(u"<source-icon/>a"_s + pair.left(1), false).front().runs.front().text,
              u"a\uFFFD"_s);
}

// A bounded random run over markdown's sharp edges: random texts of
// tokens, each parsed whole and streamed at random cut points.
TEST(ChatMarkdownStreamTest, RandomTextsStreamLikeTheirRebuild)
{
    static const QStringList tokens {
        u"\n"_s,
        u"\n\n"_s,
        u" "_s,
        u"    "_s,
        u"- "_s,
        u"1. "_s,
        u"* "_s,
        u"> "_s,
        u"# "_s,
        u"```"_s,
        u"~~~"_s,
        u"`"_s,
        u"$$"_s,
        u"\\["_s,
        u"\\]"_s,
        u"\\("_s,
        u"\\)"_s,
        u"|"_s,
        u"|---|"_s,
        u"**"_s,
        u"_"_s,
        u"["_s,
        u"](https://x.org)"_s,
        u"]: /u"_s,
        u"<!--"_s,
        u"-->"_s,
        u"<source-icon a=\""_s,
        u"\"/>"_s,
        u"<br>"_s,
        u"<b>"_s,
        u"<img src=x>"_s,
        u"&amp;"_s,
        u"&lt;"_s,
        u"text"_s,
        u"文字"_s,
        u"[ ] "_s,
        u"---"_s,
        u"==="_s,
        u"\t"_s,
        u"\\"_s,
    };
    QRandomGenerator random(75);
    for (int round = 0; round < 120; ++round) {
        QString text;
        const int length = int(random.bounded(10, 160));
        for (int i = 0; i < length; ++i)
            text.append(tokens[random.bounded(int(tokens.size()))]);
        const bool soft = random.bounded(2) == 1;
        ChatMarkdownBlockStream stream(soft);
        for (qsizetype cut = 0; cut <= text.size(); cut += random.bounded(1, 9)) {
            stream.update(text.left(cut));
            ASSERT_TRUE(stream.blocks() == buildChatMarkdownBlocks(text.left(cut), soft))
                << "round " << round << " cut " << cut << ":\n"
                << text.left(cut).toStdString();
        }
    }
}

// md4c leaves an emphasis open when its closing mark is an image's address:
// it ends with its paragraph, in the whole text as in the stream (found by
// the fuzzer).
TEST(ChatMarkdownStreamTest, AnEmphasisLeftOpenEndsWithItsBlock)
{
    const QString text = u"*![](*)\n\nd\n|"_s;
    const ChatMarkdownBlocks blocks = buildChatMarkdownBlocks(text, false);
    ASSERT_EQ(blocks.size(), size_t(2));
    ASSERT_FALSE(blocks[1].runs.isEmpty());
    EXPECT_EQ(blocks[1].runs.front().marks, 0);
    for (const bool soft : {false, true})
        expectStreamEqualsRebuild(text, soft, 1);
}

TEST(ChatMarkdownStreamTest, HostileShapesParse)
{
    const QList<QString> texts {
        u"> "_s.repeated(10'000) + u"deep"_s,
        u"- "_s.repeated(2'000) + u"x"_s,
        (u"| a | b | c |\n|---|---|---|\n"_s + u"| 1 | 2 | 3 |\n"_s.repeated(5'000)),
        u"$$"_s.repeated(20'000),
        u"\\["_s.repeated(20'000),
        u"`"_s.repeated(3'000) + u" x "_s + u"``"_s.repeated(3'000),
        u"<!--"_s.repeated(10'000),
        u"<source-icon \""_s.repeated(5'000),
        u"[a](https://x.org"_s, // stops inside a link
        u"[a]("_s,
        u"*"_s.repeated(20'000),
    };
    for (const QString &text : texts) {
        const ChatMarkdownBlocks blocks = buildChatMarkdownBlocks(text, false);
        EXPECT_LE(blocks.size(), size_t(text.size()));
    }
}

} // namespace
} // namespace nolk::test
