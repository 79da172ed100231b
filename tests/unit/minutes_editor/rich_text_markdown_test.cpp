/*
 * Runs Markdown through the reader and checks the node tree that comes out, then hands hand-built
 * nodes to the encoder and checks the text it writes. Samples are inline strings, so expected
 * positions and counts follow from counting their lines. One test ties both directions to the type
 * registry: it compares the registered names with the kinds the reader makes and with the ids of
 * the standard parsers. The others cover malformed input and the two forms in which a long text
 * can be held.
 */
#include "app/models/rich_text/rich_text_markdown.h"

#include "app/models/rich_text/rich_text_block_types.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(RichTextMarkdownTest, DecodesBlocksIntoTypedNodes)
{
    const RichTextMarkdownDocument document = richTextDecodeMarkdown(
        u"## Title\n\nSome **bold** _it_ ~~gone~~ <u>under</u> `code` [link](https://a.b) $x^2$ <b>raw</b>\n\n"
        "- one\n  - nested\n- [x] done\n\n3. three\n4. four\n\n> quoted\n\n---\n\n```cpp\nint a;\n```\n\n"
        "| A | B |\n| --- | --- |\n| 1 |\n\n![](https://img/p.png)\n"_s);
    const QList<RichTextNode> &nodes = document.nodes;
    // The checks below index by fixed position, so a wrong count has to end the test here.
    // "nested" is a child of "one" and does not count among the eleven.
    ASSERT_EQ(nodes.size(), 11);
    EXPECT_EQ(nodes[0].type, u"heading"_s);
    EXPECT_EQ(nodes[0].attributes.value(u"level"_s), 2);
    // Runs are compared in order with their exact borders. The `<u>` tag becomes an attribute,
    // while `<b>` is not interpreted: it stays literal and shares one run with the space before
    // it.
    const RichTextDelta expected {
        {u"Some "_s, {}},       {u"bold"_s, {{u"bold"_s, true}}},
        {u" "_s, {}},           {u"it"_s, {{u"italic"_s, true}}},
        {u" "_s, {}},           {u"gone"_s, {{u"strikethrough"_s, true}}},
        {u" "_s, {}},           {u"under"_s, {{u"underline"_s, true}}},
        {u" "_s, {}},           {u"code"_s, {{u"code"_s, true}}},
        {u" "_s, {}},           {u"link"_s, {{u"href"_s, u"https://a.b"_s}}},
        {u" "_s, {}},           {u"x^2"_s, {{u"formula"_s, u"x^2"_s}}},
        {u" <b>raw</b>"_s, {}},
    };
    EXPECT_EQ(nodes[1].delta, expected);
    EXPECT_EQ(nodes[2].type, u"bulleted_list"_s);
    ASSERT_EQ(nodes[2].children.size(), 1);
    EXPECT_EQ(nodes[2].children[0].text(), u"nested"_s);
    EXPECT_EQ(nodes[3].type, u"todo_list"_s);
    EXPECT_EQ(nodes[3].attributes.value(u"checked"_s), true);
    // The number comes from the source, so a list that starts at 3 is not renumbered from 1.
    EXPECT_EQ(nodes[4].attributes.value(u"number"_s), 3);
    EXPECT_EQ(nodes[5].attributes.value(u"number"_s), 4);
    EXPECT_EQ(nodes[6].type, u"quote"_s);
    EXPECT_EQ(nodes[6].text(), u"quoted"_s);
    EXPECT_EQ(nodes[7].type, u"divider"_s);
    EXPECT_EQ(nodes[8].type, u"code"_s);
    EXPECT_EQ(nodes[8].text(), u"int a;"_s);
    EXPECT_EQ(nodes[8].attributes.value(u"language"_s), u"cpp"_s);
    EXPECT_EQ(nodes[9].type, u"table"_s);
    EXPECT_EQ(nodes[9].intAttribute(u"rowsLen"_s), 2);
    EXPECT_EQ(nodes[9].intAttribute(u"colsLen"_s), 2);
    // Two rows by two columns give four cells although the source holds only three texts.
    ASSERT_EQ(nodes[9].children.size(), 4);
    // The column comes first and the row second: (1, 0) is the second cell of the header row. The
    // text sits in a child block of the cell, and an empty cell has such a child too.
    EXPECT_EQ(nodes[9].tableCellAt(1, 0)->children[0].text(), u"B"_s);
    EXPECT_EQ(nodes[9].tableCellAt(1, 1)->children[0].text(), QString()) << "a short row gets an empty cell";
    EXPECT_EQ(nodes[10].type, u"image"_s);
    EXPECT_EQ(nodes[10].attributes.value(u"url"_s), u"https://img/p.png"_s);
    // Start lines count from zero and include blank lines: the title is on 0, the paragraph on 2
    // and the first list item on 4.
    EXPECT_EQ(document.startLines.mid(0, 3), (QList<int> {0, 2, 4}));
}

// Each type is one row: every node the reader makes has its row, no name
// has two, and the standard writer writes every row that has markdown.
TEST(RichTextMarkdownTest, EveryTypeTheReaderMakesIsRegisteredOnce)
{
    QStringList names;
    for (const RichTextBlockType &type : richTextBlockTypes())
        names.append(type.name);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());

    const QString markdown
        = u"# H\n\npara ![](u.png)\n\n![](i.png)\n\n- a\n  1. b\n- [x] c\n\n> q\n\n```js\nx\n```\n\n---\n\n"
          u"| a | b |\n| --- | --- |\n| 1 | 2 |\n"_s;
    QSet<QString> seen;
    // A std::function lets the lambda call itself. The descent is needed because some kinds, such
    // as the numbered item under "- a", occur only below the top level.
    std::function<void(const RichTextNode &)> visit = [&](const RichTextNode &node) {
        seen.insert(node.type);
        EXPECT_NE(richTextBlockType(node.type), nullptr) << node.type.toStdString();
        for (const RichTextNode &child : node.children)
            visit(child);
    };
    // `nodes` is a data member, so binding to it keeps the temporary document alive for the whole
    // loop.
    for (const RichTextNode &node : richTextDecodeMarkdown(markdown).nodes)
        visit(node);
    QSet<QString> registered(names.begin(), names.end());
    registered.remove(RichTextNodeType::page);
    // Equality works both ways: a newly registered type fails here until the sample above contains
    // it.
    EXPECT_EQ(seen, registered) << "the sample reaches every kind but the page: "
                                << QStringList(seen.begin(), seen.end()).join(u',').toStdString();

    QStringList written;
    for (const auto &parser : RichTextMarkdownEncoder::standardParsers())
        written.append(parser->id());
    // This fails both for a type with a writer but no standard parser and for a parser whose type
    // has no writer.
    for (const RichTextBlockType &type : richTextBlockTypes())
        EXPECT_EQ(written.contains(type.name), bool(type.write)) << type.name.toStdString();
}

TEST(RichTextMarkdownTest, HostileInputNeverFails)
{
    const QStringList inputs {
        QString(),
        u"[unclosed link"_s,
        u"```\nunterminated fence"_s,
        u"> "_s.repeated(300) + u"deep"_s,
        u"| a |\n|---|\n"_s + u"| x |\n"_s.repeated(1000),
        u"$unclosed formula"_s,
        u"<u>never closed"_s,
    };
    for (const QString &input : inputs) {
        const RichTextMarkdownDocument document = richTextDecodeMarkdown(input);
        // The two lists run in parallel, one start line for each top-level node, and this must
        // hold even for the null string and for unclosed marks.
        EXPECT_EQ(document.nodes.size(), document.startLines.size());
    }
}

// A text past a piece of the compact form reads as one text either way:
// a long code block still loses its last line feed, a long line's runs
// are the delta's.
TEST(RichTextMarkdownTest, ALongTextReadsTheSameAsADeltaOrCompact)
{
    // 11 characters repeated 10,000 times make 110,000. The line below has 18 UTF-16 units a
    // repeat, the emoji taking two, so 144,000.
    const QString body = u"let a = 1;\n"_s.repeated(10000);
    const QString line = u"plain **bold** 😀 "_s.repeated(8000);
    const QString markdown = u"```\n"_s + body + u"```\n\n"_s + line;
    const RichTextMarkdownDocument asDelta = richTextDecodeMarkdown(markdown);
    ASSERT_EQ(asDelta.nodes.size(), 2);
    EXPECT_EQ(asDelta.nodes[0].text(), body.chopped(1));
    EXPECT_TRUE(asDelta.longTexts.isEmpty());
    const RichTextMarkdownDocument compact = richTextDecodeMarkdown(markdown, RichTextLongTextForm::compact);
    ASSERT_EQ(compact.nodes.size(), 2);
    // Long texts share the index of their node, which the loop relies on.
    ASSERT_EQ(compact.longTexts.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_TRUE(compact.nodes[i].delta.isEmpty());
        // More than one piece proves that the comparison below really joins text across a border.
        EXPECT_GT(compact.longTexts[i].pieces.size(), 1);
        EXPECT_EQ(compact.longTexts[i].toDelta(), asDelta.nodes[i].delta);
    }
}

TEST(RichTextMarkdownTest, StandardEncoderWritesEachKind)
{
    RichTextNode heading = RichTextNode::textBlock(u"heading"_s, u"H"_s, {{u"level"_s, 3}});
    RichTextNode todo = RichTextNode::textBlock(u"todo_list"_s, u"t"_s, {{u"checked"_s, true}});
    todo.children.append(RichTextNode::textBlock(u"paragraph"_s, u"child"_s));
    RichTextNode code = RichTextNode::textBlock(u"code"_s, u"a\nb"_s, {{u"language"_s, u"js"_s}});
    RichTextNode styled = RichTextNode::textBlock(u"paragraph"_s);
    styled.delta = {{u"b"_s, {{u"bold"_s, true}, {u"italic"_s, true}}},
                    {u"f"_s, {{u"formula"_s, u"x"_s}}},
                    {u"l"_s, {{u"href"_s, u"u"_s}, {u"code"_s, true}}}};
    const RichTextMarkdownEncoder encoder;
    // Bold and italic together give three asterisks, and the formula is written from its attribute
    // "x", not from the run's text "f".
    EXPECT_EQ(encoder.convertNodes({heading, todo, code, styled}),
              u"### H\n- [x] t\n\tchild```js\na\nb\n```\n***b***$x$[`l`](u)"_s)
        << "a link's text holds its code span, so the link survives";
}

} // namespace
} // namespace nolk::test
