/*
 * Pins the text dialect of meeting minutes, where headings, list lines, bar tables and HTML
 * comments stand for structured data. Text is read into tables, topic blocks or groups of items
 * and written back, so both the reading and the exact written form are fixed. Writing settles on
 * one canonical form, which may differ from the input but must not change when read and written
 * again. JSON detail info leads to the same dialect, and a chain of text-to-text normalisers is
 * tested on its own, without building blocks.
 */
#include "app/models/meeting/meeting_minutes_table_data.h"
#include "app/models/meeting/meeting_minutes_topics_markdown.h"
#include "app/services/meeting/minutes/meeting_minutes_markdown_normalize.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Kind = MeetingMinutesTopicBlockKind;
using Align = MeetingMinutesTextAlign;

QString lines(std::initializer_list<QString> parts)
{
    // An empty QString among the parts becomes a blank line, and the last line gets no newline;
    // the cases rely on both.
    return QStringList(parts).join(u'\n');
}

QJsonValue jsonValue(const char *json)
{
    // The value is wrapped in an object because a QJsonDocument holds an object or an array at its
    // top, and one of the cases passes a bare null.
    const QByteArray wrapped = QByteArray("{\"v\":") + json + "}";
    return QJsonDocument::fromJson(wrapped).object().value(u"v"_s);
}

TEST(MeetingMinutesDialectTest, TablesParseAndWriteBackTheirCells)
{
    struct Case {
        const char *name;
        QString text;
        QList<QStringList> rows;
        int columns;
        QString markdown;
    };
    // Rows keep the cells they were read with: {"1"} stays one cell under two columns and is
    // padded to "| 1 |  |" when written. Separator rows, even "| - | - |", are not stored, so the
    // ":---:" alignment comes back as "---". A bar escaped as "\|" is a plain bar in the cell and
    // is escaped again on writing. With no rows left, the column count is 0 and the text is empty.
    const QList<Case> cases {
        {"short rows are padded when written",
         lines({u"| A | B |"_s, u"| --- | :---: |"_s, u"| 1 |"_s}),
         {{u"A"_s, u"B"_s}, {u"1"_s}},
         2,
         lines({u"| A | B |"_s, u"| --- | --- |"_s, u"| 1 |  |"_s})},
        {"no outer bars", u"a|b"_s, {{u"a"_s, u"b"_s}}, 2, lines({u"| a | b |"_s, u"| --- | --- |"_s})},
        {"two bars are one empty cell", u"||"_s, {{QString()}}, 1, lines({u"|  |"_s, u"| --- |"_s})},
        {"blank cell", u"|  |"_s, {{QString()}}, 1, lines({u"|  |"_s, u"| --- |"_s})},
        {"an escaped bar is text",
         u"| x \\| y |  z  |"_s,
         {{u"x | y"_s, u"z"_s}},
         2,
         lines({u"| x \\| y | z |"_s, u"| --- | --- |"_s})},
        {"a row of dashes is dropped",
         lines({u"| a |"_s, u"| - | - |"_s}),
         {{u"a"_s}},
         1,
         lines({u"| a |"_s, u"| --- |"_s})},
        {"only a separator", u"|---|---|"_s, {}, 0, QString()},
        {"<br> stays text", u"| one<br>two |"_s, {{u"one<br>two"_s}}, 1, lines({u"| one<br>two |"_s, u"| --- |"_s})},
        {"lines without a bar are skipped",
         lines({u"Caption"_s, u"| a |"_s, QString()}),
         {{u"a"_s}},
         1,
         lines({u"| a |"_s, u"| --- |"_s})},
    };
    for (const Case &c : cases) {
        const MeetingMinutesTableData table = MeetingMinutesTableData::parse(c.text);
        EXPECT_EQ(table.rows, c.rows) << c.name;
        EXPECT_EQ(table.columnCount(), c.columns) << c.name;
        EXPECT_EQ(table.toMarkdown(), c.markdown) << c.name;
        // Written back, a short row comes back filled out: the text is stable.
        EXPECT_EQ(MeetingMinutesTableData::parse(table.toMarkdown()).toMarkdown(), c.markdown) << c.name;
    }
}

TEST(MeetingMinutesDialectTest, AllFourHintCombinationsSurviveWritingAndReading)
{
    for (const bool headerRow : {true, false}) {
        for (const bool headerColumn : {true, false}) {
            const MeetingMinutesTableData table {{{u"h1"_s, u"h2"_s}, {u"a"_s, u"b"_s}}, headerRow, headerColumn};
            const QString markdown = table.toMarkdown();
            // Only departures from the defaults, header row on and header column off, are written.
            // When both apply there are two separate comments with the row one first, hence
            // startsWith here and contains for the column.
            EXPECT_EQ(markdown.startsWith(u"<!-- nolk-table:no-header-row -->"_s), !headerRow)
                << markdown.toStdString();
            EXPECT_EQ(markdown.contains(u"<!-- nolk-table:header-column -->"_s), headerColumn)
                << markdown.toStdString();
            // The table reader and the block reader must agree on the hints. A single block also
            // shows that the comments were taken into the table and did not become paragraphs.
            EXPECT_EQ(MeetingMinutesTableData::parseBlock(markdown), table) << markdown.toStdString();
            const QList<MeetingMinutesTopicBlock> blocks = markdownToTopicBlocks(markdown);
            ASSERT_EQ(blocks.size(), 1);
            EXPECT_EQ(blocks.at(0).table, table) << markdown.toStdString();
            EXPECT_EQ(topicBlocksToMarkdown(blocks), markdown);
        }
    }
    // A hint below the rows still applies to the block.
    EXPECT_FALSE(
        MeetingMinutesTableData::parseBlock(lines({u"| a |"_s, u"<!-- nolk-table:no-header-row -->"_s})).m08HeaderRow);
}

TEST(MeetingMinutesDialectTest, HintCommentsCombineTokenByToken)
{
    struct Case {
        QString line;
        MeetingMinutesTableHint previous;
        MeetingMinutesTableHint expected;
    };
    // The pairs read header row, then header column. Tokens change the previous hint one at a
    // time: header-row turns {false, true} into {true, true} and leaves the column alone. Within
    // one comment the later token wins, and an unknown one such as zebra changes nothing.
    const QList<Case> cases {
        {u"<!-- nolk-table: header-column , no-header-row -->"_s, {}, {false, true}},
        {u"<!-- nolk-table:header-row -->"_s, {false, true}, {true, true}},
        {u"<!-- nolk-table:no-header-row,header-row -->"_s, {}, {true, false}},
        {u"<!-- nolk-table:zebra -->"_s, {false, true}, {false, true}},
        {u"<!-- nolk-table:-->"_s, {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(MeetingMinutesTableHint::isCommentLine(c.line));
        EXPECT_EQ(MeetingMinutesTableHint::parse(c.line, c.previous), c.expected) << c.line.toStdString();
    }
    EXPECT_FALSE(MeetingMinutesTableHint::isCommentLine(u"<!-- align:right -->"_s));
}

TEST(MeetingMinutesDialectTest, LinesReadByTheFirstFormThatFits)
{
    struct Case {
        const char *name;
        QString markdown;
        QList<Kind> kinds;
        QStringList texts; // the text, the one item or the first cell of each block
    };
    // value(0) gives an empty default when a row or cell is missing, where at(0) would need one to
    // exist.
    const auto firstText = [](const MeetingMinutesTopicBlock &block) {
        if (block.table)
            return block.table->rows.value(0).value(0);
        return block.items.isEmpty() ? block.text : block.items.constFirst();
    };
    // The order of the forms shows where a line fits two of them: "### A | B" is a subtitle, but
    // "- a | b" is a table whose first cell is "- a". The blank line there keeps the two rows from
    // joining into one table. Neighbouring paragraph lines merge with a newline, while list lines
    // do not merge. A table of nothing but a separator would have no rows, so its text is kept as
    // a paragraph.
    const QList<Case> cases {
        {"empty", QString(), {}, {}},
        {"indentation means nothing",
         lines({u"    - indented"_s, u"\t1.  Step"_s}),
         {Kind::bulletList, Kind::orderedList},
         {u"indented"_s, u"Step"_s}},
        {"a bar makes a table row first",
         lines({u"- a | b"_s, QString(), u"1. x | y"_s}),
         {Kind::table, Kind::table},
         {u"- a"_s, u"1. x"_s}},
        {"subtitle before table row", u"### A | B"_s, {Kind::itemSubtitle}, {u"A | B"_s}},
        {"other markers are paragraph text",
         lines({u"# X"_s, u"#### X"_s, u"* x"_s, u"+ x"_s, u"1.x"_s, u"---"_s, u"|"_s}),
         {Kind::paragraph},
         {u"# X\n#### X\n* x\n+ x\n1.x\n---\n|"_s}},
        {"a line after a table closes it",
         lines({u"| A | B |"_s, u"|---|---|"_s, u"| 1 | 2 |"_s, u"Text"_s}),
         {Kind::table, Kind::paragraph},
         {u"A"_s, u"Text"_s}},
        {"a separator-only table is a paragraph", u"|---|---|"_s, {Kind::paragraph}, {u"|---|---|"_s}},
        {"list lines are blocks of their own",
         lines({u"1. a"_s, u"2. b"_s, u"- c"_s}),
         {Kind::orderedList, Kind::orderedList, Kind::bulletList},
         {u"a"_s, u"b"_s, u"c"_s}},
    };
    for (const Case &c : cases) {
        const QList<MeetingMinutesTopicBlock> blocks = markdownToTopicBlocks(c.markdown);
        QList<Kind> kinds;
        QStringList texts;
        for (const MeetingMinutesTopicBlock &block : blocks) {
            kinds.append(block.kind);
            texts.append(firstText(block));
        }
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

TEST(MeetingMinutesDialectTest, AlignmentAndHintCommentsApplyToWhatFollows)
{
    // The comment covers the whole paragraph, both lines of it, and is written once.
    const QList<MeetingMinutesTopicBlock> right
        = markdownToTopicBlocks(lines({u"<!-- align:right -->"_s, u"Hello"_s, u"World"_s}));
    ASSERT_EQ(right.size(), 1);
    EXPECT_EQ(right.at(0).align, Align::right);
    EXPECT_EQ(right.at(0).text, u"Hello\nWorld"_s);
    EXPECT_EQ(topicBlocksToMarkdown(right), lines({u"<!-- align:right -->"_s, u"Hello"_s, u"World"_s}));

    const QList<MeetingMinutesTopicBlock> centred
        = markdownToTopicBlocks(lines({u"<!-- align: center -->"_s, u"## Title"_s, u"Body"_s, QString(), u"Next"_s}));
    ASSERT_EQ(centred.size(), 3);
    // The heading uses up the centring, so Body does not inherit it. Left and start are distinct:
    // left is written out as a comment, start is written as nothing, and merging them would change
    // the text below. The heading's own alignment is not written.
    EXPECT_EQ(centred.at(1).align, Align::left);
    EXPECT_EQ(centred.at(2).align, Align::start);
    EXPECT_EQ(topicBlocksToMarkdown(centred),
              lines({u"## Title"_s, QString(), u"<!-- align:left -->"_s, u"Body"_s, QString(), u"Next"_s}));

    const QString hint = u"<!-- nolk-table:no-header-row, header-column -->"_s;
    const QList<MeetingMinutesTopicBlock> hinted = markdownToTopicBlocks(lines({hint, u"| a | b |"_s}));
    ASSERT_EQ(hinted.size(), 1);
    EXPECT_EQ(hinted.at(0).table->m08HeaderRow, false);
    EXPECT_EQ(hinted.at(0).table->m08HeaderColumn, true);
    // A hint reaches a table directly after it; with a heading in between it is dropped, and the
    // table falls back to a header row and no header column.
    const QList<MeetingMinutesTopicBlock> lost = markdownToTopicBlocks(lines({hint, u"## G"_s, u"| a | b |"_s}));
    ASSERT_EQ(lost.size(), 2);
    EXPECT_EQ(lost.at(1).table->m08HeaderRow, true);
    EXPECT_EQ(lost.at(1).table->m08HeaderColumn, false);
}

TEST(MeetingMinutesDialectTest, TextRoundTripsThroughBlocksAndGroups)
{
    struct Case {
        const char *name;
        QString markdown;
        QString written; // through blocks
        QString regrouped; // through groups
    };
    // Already in canonical form, so it must come through both routes unchanged, with its escaped
    // bar and its <br> intact.
    const QString table = lines(
        {u"<!-- nolk-table:header-column -->"_s, u"| 名称 | 值 |"_s, u"| --- | --- |"_s, u"| a \\| b | x<br>y |"_s});
    // Numbers are not stored. Each ordered line is a block of its own and is written as "1.", so
    // "2. b" comes back as "1. b". Blocks are separated by a blank line even where the source had
    // none.
    const QList<Case> cases {
        {"ordered items restart at one", lines({u"1. a"_s, u"2. b"_s, u"3. c"_s}),
         lines({u"1. a"_s, QString(), u"1. b"_s, QString(), u"1. c"_s}),
         lines({u"1. a"_s, QString(), u"1. b"_s, QString(), u"1. c"_s})},
        {"bullets apart", lines({u"- a"_s, u"- b"_s}), lines({u"- a"_s, QString(), u"- b"_s}),
         lines({u"- a"_s, QString(), u"- b"_s})},
        {"groups with a table and formulas",
         lines({u"## 产品路线"_s, QString(), u"### Q3"_s, QString(), u"Ship $E=mc^2$"_s, QString(), u"- 前端"_s,
                QString(), table, QString(), u"After"_s}),
         lines({u"## 产品路线"_s, QString(), u"### Q3"_s, QString(), u"Ship $E=mc^2$"_s, QString(), u"- 前端"_s,
                QString(), table, QString(), u"After"_s}),
         lines({u"## 产品路线"_s, QString(), u"### Q3"_s, QString(), u"Ship $E=mc^2$"_s, QString(), u"- 前端"_s,
                QString(), table, QString(), u"After"_s})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(topicBlocksToMarkdown(markdownToTopicBlocks(c.markdown)), c.written) << c.name;
        EXPECT_EQ(meetingGroupsToMarkdown(groupsFromTopicsMarkdown(c.markdown)), c.regrouped) << c.name;
    }
}

TEST(MeetingMinutesDialectTest, BlocksGatherIntoGroupsOfItems)
{
    // Intro comes before the first "##" heading and does not appear in the result, which holds
    // group A alone. Item fields are subtitle, content and table, in that order.
    const QList<MeetingMinutesGroup> intro = groupsFromTopicsMarkdown(lines({u"Intro"_s, u"## A"_s, u"x"_s}));
    EXPECT_EQ(intro, (QList<MeetingMinutesGroup> {{u"A"_s, {{QString(), u"x"_s, QString()}}}}));

    const QList<MeetingMinutesGroup> tableThenText
        = groupsFromTopicsMarkdown(lines({u"### S"_s, u"| a |"_s, QString(), u"Text"_s}));
    // With no "##" heading, everything lands in one untitled group. A table gets an item of its
    // own, so S stays without content and the later text starts a third item.
    ASSERT_EQ(tableThenText.size(), 1);
    EXPECT_EQ(tableThenText.at(0).title, QString());
    EXPECT_EQ(tableThenText.at(0).items,
              (QList<MeetingMinutesItem> {{u"S"_s, QString(), QString()},
                                          {QString(), QString(), lines({u"| a |"_s, u"| --- |"_s})},
                                          {QString(), u"Text"_s, QString()}}));

    // Empty text still gives one untitled group without items, whereas a null JSON value gives no
    // groups at all.
    EXPECT_EQ(groupsFromTopicsMarkdown(QString()), (QList<MeetingMinutesGroup> {{QString(), {}}}));
    EXPECT_TRUE(parseMeetingMinutesGroups(QJsonValue()).isEmpty());
    EXPECT_TRUE(topicBlocksToMarkdown({}).isEmpty());
}

TEST(MeetingMinutesDialectTest, DetailInfoGivesTheTopicsMarkdown)
{
    struct Case {
        const char *name;
        const char *json;
        QString markdown;
    };
    // Markdown content wins and is trimmed, but when it is blank the sections are used. Values are
    // read leniently: the title 5 becomes "5", while the item 3, the object given as content and
    // the stray string add nothing. A hint below the rows moves above them when the table is
    // written, and a separator-only table stays as its raw text. In these raw literals "\n" is a
    // JSON escape, so the JSON parser is what makes the line breaks.
    const QList<Case> cases {
        {"markdown form", R"({"type": "markdown", "content": " ## A "})", u"## A"_s},
        {"blank markdown falls back to sections",
         R"([{"type": "markdown", "content": "  "}, {"title": "T", "items": [{"subtitle": "S", "content": "C"}]}])",
         lines({u"## T"_s, QString(), u"### S"_s, QString(), u"C"_s})},
        {"section tables and odd values",
         R"([{"title": 5, "items": [3, {"table": "| a |\n|---|\n<!-- nolk-table:no-header-row -->"},
             {"table": "|---|"}, {"content": {"x": 1}}]}, "skipped"])",
         lines({u"## 5"_s, QString(), u"<!-- nolk-table:no-header-row -->"_s, u"| a |"_s, u"| --- |"_s, QString(),
                u"|---|"_s})},
        {"items not a list", R"({"title": "T", "items": "nope"})", u"## T"_s},
        {"nothing", R"(null)", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detailInfoToTopicsMarkdown(jsonValue(c.json)), c.markdown) << c.name;
}

TEST(MeetingMinutesDialectTest, TheNormalisersMakeListsAndTablesPredictable)
{
    struct Case {
        const char *name;
        QString (*step)(const QString &);
        QString in;
        QString out;
    };
    // A tab becomes two spaces only when nothing but tabs stands before the marker. Children move
    // to the parent's text column: three for "1. ", four for "10. "; a nested list shifts as one,
    // so indents 1 and 3 become 3 and 5. A field line puts two spaces, a Markdown hard break, at
    // the end of the line above, unless a blank line already parts them. Six spaces under "- " are
    // four past its text column, which makes code and is left alone.
    const QList<Case> cases {
        {"tab before a bullet", &normalizeMarkdownListIndents, u"\t- a"_s, u"  - a"_s},
        {"two tabs before a number", &normalizeMarkdownListIndents, u"\t\t1. b"_s, u"    1. b"_s},
        {"tab before text stays", &normalizeMarkdownListIndents, u"\tText"_s, u"\tText"_s},
        {"tab and space before a marker stay", &normalizeMarkdownListIndents, u"\t - a"_s, u"\t - a"_s},
        {"child moves to the text column", &normalizeOrderedListChildIndents, lines({u"1. Parent"_s, u"  - child"_s}),
         lines({u"1. Parent"_s, u"   - child"_s})},
        {"wider marker", &normalizeOrderedListChildIndents, lines({u"10. Parent"_s, u"  - child"_s}),
         lines({u"10. Parent"_s, u"    - child"_s})},
        {"the child list moves together", &normalizeOrderedListChildIndents,
         lines({u"1. Parent"_s, u" - a"_s, u"   - b"_s, u"Text"_s}),
         lines({u"1. Parent"_s, u"   - a"_s, u"     - b"_s, u"Text"_s})},
        {"already at the column", &normalizeOrderedListChildIndents, lines({u"1. Parent"_s, u"   - child"_s}),
         lines({u"1. Parent"_s, u"   - child"_s})},
        {"at column zero", &normalizeOrderedListChildIndents, lines({u"1. Parent"_s, u"- child"_s}),
         lines({u"1. Parent"_s, u"- child"_s})},
        {"field line gets a hard break", &normalizeMeetingMinutesListFieldBreaks,
         lines({u"- Item"_s, u"  Owner: Alice"_s}), lines({u"- Item  "_s, u"  Owner: Alice"_s})},
        {"after a blank line no hard break", &normalizeMeetingMinutesListFieldBreaks,
         lines({u"- Item  "_s, QString(), u"    Owner: Alice"_s}),
         lines({u"- Item"_s, QString(), u"  Owner: Alice"_s})},
        {"too deep is code", &normalizeMeetingMinutesListFieldBreaks, lines({u"- Item"_s, u"      deep"_s}),
         lines({u"- Item"_s, u"      deep"_s})},
        {"column zero text ends the list", &normalizeMeetingMinutesListFieldBreaks,
         lines({u"- Item"_s, u"Text"_s, u"  later"_s}), lines({u"- Item"_s, u"Text"_s, u"  later"_s})},
        {"tables headings quotes rules stay", &normalizeMeetingMinutesListFieldBreaks,
         lines({u"- Item"_s, u"  | a |"_s, u"  # Title"_s, u"  > quote"_s, u"  ---"_s}),
         lines({u"- Item"_s, u"  | a |"_s, u"  # Title"_s, u"  > quote"_s, u"  ---"_s})},
        {"fences are left alone", &normalizeMeetingMinutesListFieldBreaks,
         lines({u"- Item"_s, u"```"_s, u"- x"_s, u"  y"_s, u"```"_s}),
         lines({u"- Item"_s, u"```"_s, u"- x"_s, u"  y"_s, u"```"_s})},
        {"text before a table", &normalizeMarkdownTableBreaks, lines({u"Text"_s, u"| a |"_s}),
         lines({u"Text"_s, QString(), u"| a |"_s})},
        {"text after a table", &normalizeMarkdownTableBreaks, lines({u"| a |"_s, u"Text"_s}),
         lines({u"| a |"_s, QString(), u"Text"_s})},
        {"table rows together", &normalizeMarkdownTableBreaks, lines({u"| a |"_s, u"| b |"_s, QString(), u"| c |"_s}),
         lines({u"| a |"_s, u"| b |"_s, QString(), u"| c |"_s})},
        {"the whole chain", &normalizeMeetingMinutesMarkdown, lines({u"\t- Item"_s, u"    Owner: Alice"_s, u"| a |"_s}),
         lines({u"  - Item  "_s, u"    Owner: Alice"_s, QString(), u"| a |"_s})},
    };
    for (const Case &c : cases) {
        const QString out = c.step(c.in);
        EXPECT_EQ(out, c.out) << c.name;
        // A long line goes through every pass: one that changes nothing holds no second copy.
        if (c.in == c.out) {
            // QString shares its buffer between copies, so equal pointers mean the input itself
            // was returned. Comparing the text would not reveal a rebuilt copy.
            EXPECT_EQ(out.constData(), c.in.constData()) << c.name;
        }
    }
}

} // namespace
} // namespace nolk::test
