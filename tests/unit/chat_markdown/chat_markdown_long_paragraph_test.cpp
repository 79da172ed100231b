#include "app/markdown/chat_markdown_document.h"
#include "app/markdown/chat_markdown_long_paragraphs.h"
#include "app/markdown/markdown_html_comments.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A paragraph's text in stretches of one format each, however its runs split it.
struct Stretch {
    ChatMarkdownRun::Kind kind;
    quint8 marks;
    QString href;
    QString content;
    QString text;
    friend bool operator==(const Stretch &, const Stretch &) = default;
};

QList<Stretch> stretches(const ChatMarkdownRuns &runs)
{
    QList<Stretch> out;
    for (const ChatMarkdownRunView run : runs) {
        const bool joins = !out.isEmpty() && run.kind == ChatMarkdownRun::Kind::text && out.last().kind == run.kind
            && out.last().marks == run.marks && out.last().href == run.href;
        if (joins)
            out.last().text += run.text;
        else
            out.append({run.kind, run.marks, run.href.toString(), run.content.toString(), run.text.toString()});
    }
    return out;
}

QString quoted(const QString &text)
{
    return u"> "_s + QString(text).replace(u"\n"_s, u"\n> "_s);
}

QString repeatedPast(const QString &unit, qsizetype size)
{
    return unit.repeated(int(size / unit.size()) + 1);
}

// A paragraph too long for md4c to read at once reads as one paragraph with
// the text and formats md4c gives it whole (read whole inside a quote, where
// it is never cut): its pieces are cut where the marks before them pair up.
TEST(ChatMarkdownLongParagraphTest, ALongParagraphReadsInPiecesAsItDoesWhole)
{
    const QList<std::pair<const char *, QString>> units {
        {"code spans", u"`a` b "_s},
        {"emphasis", u"*a"_s},
        {"strong and struck", u"**bold** and ~~gone~~ text "_s},
        {"links", u"[a link](https://example.org) and <https://auto.example> "_s},
        {"formulas", u"x $y^2$ `z` "_s},
        {"entities and escapes", u"&copy; \\* &amp; "_s},
        {"lines", u"one `code`  \ntwo\\\nthree *four*\n     five\n"_s},
        {"ideographs", u"中文的段落，没有空格。"_s},
    };
    for (const auto &[name, unit] : units) {
        SCOPED_TRACE(name);
        const QString text = repeatedPast(unit, kChatMarkdownLongParagraph + 1000).trimmed();
        ASSERT_EQ(findLongChatMarkdownParagraphs(text).size(), 1);
        const ChatMarkdownBlocks long_ = buildChatMarkdownBlocks(text, false);
        const ChatMarkdownBlocks whole = buildChatMarkdownBlocks(quoted(text), false);
        ASSERT_EQ(long_.size(), 1u);
        ASSERT_EQ(long_.front().kind, ChatMarkdownBlock::Kind::paragraph);
        ASSERT_EQ(whole.size(), 1u);
        ASSERT_EQ(whole.front().children.size(), 1u);
        EXPECT_TRUE(stretches(long_.front().runs) == stretches(whole.front().children.front().runs));
    }
}

// Only a paragraph that md4c reads as one whatever its lines hold is read in
// pieces: one in a list item, a quote or a fence, indented, under a setext
// line or over a table's delimiter row reads whole, as before; so does a text
// with a reference definition, which links the paragraph's references.
TEST(ChatMarkdownLongParagraphTest, OnlyAPlainTopLevelParagraphIsCut)
{
    const QString words = repeatedPast(u"some words and `code` "_s, kChatMarkdownLongParagraph + 10).trimmed();
    using Kind = ChatMarkdownBlock::Kind;
    const QList<std::tuple<const char *, QString, Kind>> cases {
        {"in a list item", u"- item\n\n  "_s + words, Kind::list},
        {"in a fence", u"```\n\n"_s + words, Kind::code},
        {"indented", u"    "_s + words, Kind::code},
        {"under a setext line", words + u"\n==="_s, Kind::heading},
        {"over a delimiter row", words + u"\n|---|"_s, Kind::table},
        {"in a quote", quoted(words), Kind::quote},
    };
    for (const auto &[name, text, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(findLongChatMarkdownParagraphs(text).isEmpty());
        const ChatMarkdownBlocks blocks = buildChatMarkdownBlocks(text, false);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front().kind, kind);
    }

    const QString references
        = repeatedPast(u"see [x] and `code` "_s, kChatMarkdownLongParagraph + 10) + u"\n\n[x]: https://example.org"_s;
    const ChatMarkdownBlocks linked = buildChatMarkdownBlocks(references, false);
    ASSERT_EQ(linked.size(), 1u);
    const ChatMarkdownRuns &runs = linked.front().runs;
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                            [](const ChatMarkdownRunView &run) { return run.href == u"https://example.org"; }),
              references.count(u"[x] "_s));

    // After a closed fence and a short paragraph it is cut, and the blocks around it stay.
    const QString around = u"```\ncode\n```\n\nshort\n\n"_s + words + u"\n\n# After"_s;
    EXPECT_EQ(findLongChatMarkdownParagraphs(around).size(), 1);
    const ChatMarkdownBlocks blocks = buildChatMarkdownBlocks(around, false);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].kind, Kind::code);
    EXPECT_EQ(blocks[2].kind, Kind::paragraph);
    EXPECT_EQ(blocks[2].runs.text().size(), QString(words).remove(u'`').size());
    EXPECT_EQ(blocks[3].kind, Kind::heading);
}

// Pieces keep within their limit, in order, and between them lies only what a
// cut drops: spaces, a line's break; never a cut inside a code span.
TEST(ChatMarkdownLongParagraphTest, CutsFallBetweenPiecesWithinTheirLimit)
{
    const QList<QString> texts {
        repeatedPast(u"`code span` and words "_s, 2000),
        repeatedPast(u"*a"_s, 2000),
        repeatedPast(u"line with spaces  \n"_s, 2000),
        QString(2000, u'x'),
        repeatedPast(u"\U0001F600"_s, 2000),
    };
    for (const QString &text : texts) {
        const QList<ChatMarkdownParagraphPiece> pieces = cutLongChatMarkdownParagraph(text, 64);
        ASSERT_GT(pieces.size(), 20);
        qsizetype at = 0;
        for (const ChatMarkdownParagraphPiece &piece : pieces) {
            const QStringView source
                = QStringView(text).sliced(piece.source.start, piece.source.end - piece.source.start);
            EXPECT_GE(piece.source.start, at);
            EXPECT_LE(source.size(), 64);
            EXPECT_FALSE(source.isEmpty());
            EXPECT_TRUE(trimMarkdownWhiteSpace(QStringView(text).sliced(at, piece.source.start - at)).isEmpty());
            EXPECT_FALSE(source.front().isLowSurrogate());
            EXPECT_EQ(source.count(u'`') % 2, 0) << source.toString().toStdString();
            at = piece.source.end;
        }
        EXPECT_EQ(at, text.size());
        EXPECT_TRUE(cutLongChatMarkdownParagraph(text, 64) == pieces) << "a text's cuts are its own";
    }
}

// Streamed in, a long paragraph ends as it reads at once, with the blocks
// before and after it.
TEST(ChatMarkdownLongParagraphTest, AStreamedLongParagraphEqualsARebuild)
{
    const QString reply = u"Intro with *marks*.\n\n"_s + repeatedPast(u"`a` b *c* "_s, kChatMarkdownLongParagraph + 500)
        + u"\n\n- an item\n\nThe end."_s;
    for (const bool soft : {false, true}) {
        ChatMarkdownBlockStream stream(soft);
        for (qsizetype cut = 0; cut <= reply.size(); cut += reply.size() / 23) {
            stream.update(reply.left(cut));
            ASSERT_TRUE(stream.blocks() == buildChatMarkdownBlocks(reply.left(cut), soft)) << "cut " << cut;
        }
        stream.update(reply);
        ASSERT_TRUE(stream.blocks() == buildChatMarkdownBlocks(reply, soft));
        EXPECT_EQ(stream.blocks().size(), 4u);
    }
}

} // namespace
} // namespace nolk::test
