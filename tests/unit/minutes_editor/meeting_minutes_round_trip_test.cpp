// Minutes written by the editor and read back: a seeded generator builds
// documents from random block sequences and hostile inline text, and each
// must come back as the same node tree after a save.
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "tests/unit/minutes_editor/rich_text_test_nodes.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A node tree as indented lines, for the message of a failure.
QString describe(const RichTextNode &node, int depth = 0)
{
    // Two spaces for each level, so a child stands under its parent, as in "  table_cell" below
    // "table".
    QString out = QString(2 * depth, u' ') + node.type;
    // The map runs in key order, so equal attributes print alike whatever order they were set in.
    for (auto it = node.attributes.begin(); it != node.attributes.end(); ++it)
        out += u' ' + it.key() + u'=' + it.value().toString();
    // Each run gets its own brackets: the same words split into runs differently therefore print
    // differently, which is often what a failed comparison is about.
    for (const RichTextInsert &insert : node.delta) {
        // A line break in the text is printed as a backslash and an n, so that a node stays on one
        // line and the indentation keeps its meaning.
        out += u" [\""_s + QString(insert.text).replace(u'\n', u"\\n"_s) + u'"';
        for (auto it = insert.attributes.begin(); it != insert.attributes.end(); ++it)
            out += u' ' + it.key();
        out += u']';
    }
    out += u'\n';
    for (const RichTextNode &child : node.children)
        out += describe(child, depth + 1);
    return out;
}

// Draws blocks from one random engine, so a seed stands for a document and a failure can be
// repeated from its number. The order of the draws is part of that: one more pick() anywhere
// shifts what follows it, and the same seeds then stand for other documents.
class MinutesDocumentGenerator {
public:
    explicit MinutesDocumentGenerator(unsigned seed)
        : m_random(seed)
    {
    }

    // Draws a count from 1 to 8 and adds blocks until it is reached. A list run adds up to three
    // nodes at once, so the result may pass the count: with 8 wanted and 7 there, a run of three
    // gives 10. There is at least one node, which the test with long blocks needs for its
    // insertion at index 1.
    QList<RichTextNode> document()
    {
        QList<RichTextNode> nodes;
        const int blocks = pick(1, 8);
        while (nodes.size() < blocks)
            appendBlock(nodes);
        return nodes;
    }

    // A paragraph, list item or quote of about `length` characters, in
    // runs of every look: long enough to be held in several pieces, with
    // formatted runs across their cuts.
    RichTextNode longBlock(int length)
    {
        // Kinds whose text inlineText can fill without line breaks. The list is static because the
        // binding below refers to an element in it.
        static const QList<std::pair<QString, QVariantMap>> kinds {
            {u"paragraph"_s, {}},
            {u"paragraph"_s, {{u"align"_s, u"right"_s}}},
            {u"bulleted_list"_s, {}},
            {u"quote"_s, {}},
        };
        const auto &[type, attributes] = oneOf(kinds);
        RichTextNode node;
        node.type = type;
        node.attributes = attributes;
        // Whole inline texts are added until the length is reached, so the block ends somewhat
        // past it. The space added each time makes every pass longer than nothing, keeps one pass
        // from touching the next, and leaves spaces that an edit can be placed between.
        while (richTextLength(node.delta) < length) {
            node.delta += inlineText(false);
            node.delta.append({u" "_s, {}});
        }
        // Each pass was compacted by itself, but the joints between passes have plain runs side by
        // side, so the whole needs it again.
        node.delta = richTextCompact(node.delta);
        return node;
    }

private:
    // Both ends are included. The engine gives the same numbers everywhere, but the standard
    // leaves the distribution's method open, so a seed may stand for another document under
    // another standard library.
    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    template<typename T>
    const T &oneOf(const QList<T> &list)
    {
        // The list must not be empty, since a range from 0 to -1 is not allowed for the
        // distribution. What comes back is a reference into the list, so the list has to outlive
        // its use; the callers pass static ones or copy the element at once.
        return list.at(pick(0, int(list.size()) - 1));
    }

    // Text that reads as marks when written as it stands.
    QString hostile()
    {
        // Some pieces are whole marks, such as "**not**", others only half of one, such as "*" or
        // "<!--", which may find its partner in a later piece of the same block. The entities
        // check that typed "&amp;" does not come back as "&".
        static const QStringList pieces {
            u"*"_s,           u"_"_s,      u"`"_s,         u"\\"_s,   u"\\*"_s,       u"\\_"_s,   u"\\`"_s,
            u"**not**"_s,     u"_not_"_s,  u"<u>"_s,       u"</u>"_s, u"&lt;u&gt;"_s, u"&amp;"_s, u"&#10;"_s,
            u"[x]"_s,         u"[a](b)"_s, u"![i](j)"_s,   u"~~"_s,   u"$"_s,         u"$x$"_s,   u"<br>"_s,
            u"|"_s,           u"a|b"_s,    u"#"_s,         u"<!--"_s, u"-->"_s,       u"<b>"_s,   u"{{nolk-br}}"_s,
            u"https://x.y"_s, u"~"_s,      u"file_name"_s, u"Q&A"_s,  u"a < b"_s,     u"C#"_s,    u"C:\\Users"_s,
            u"&copy"_s,       u"#tag #"_s, u"!"_s,         u"<"_s,    u">"_s,         u"="_s,     u"+"_s,
            u"-"_s,
        };
        return oneOf(pieces);
    }

    QString word()
    {
        // None of these holds a mark character, so formatted() can wrap them. The Chinese words
        // bring in text that is written without spaces between words.
        static const QStringList words {u"alpha"_s, u"Budget"_s, u"预算"_s, u"复核"_s, u"Ann"_s, u"x1"_s, u"Q3"_s};
        return oneOf(words);
    }

    // Hostile pieces, words and spaces; a line may start like a block mark.
    QString plain()
    {
        // These go to the front of a plain piece. After a line break from inlineText that is the
        // start of a line inside the block, where a mark such as "- " or four spaces would begin a
        // block of its own if it were written as it stands.
        static const QStringList lineStarts {u"# "_s,  u"- "_s,  u"+ "_s,           u"1. "_s,   u"2) "_s,
                                             u"> "_s,  u"---"_s, u"==="_s,          u"    "_s,  u"  "_s,
                                             u"```"_s, u"| "_s,  u"\u3000\u3000"_s, u"\u00a0"_s};
        QString text;
        if (chance(15))
            text += oneOf(lineStarts);
        // The count is drawn once, in the loop's first part; in the condition it would be drawn
        // anew on each pass.
        for (int i = 0, n = pick(1, 4); i < n; ++i) {
            text += chance(50) ? hostile() : word();
            if (chance(40))
                text += u' ';
        }
        return text;
    }

    // A formatted run: a word, so that its marks always open and close.
    RichTextInsert formatted()
    {
        switch (pick(0, 7)) {
        case 0: return {word(), {{u"bold"_s, true}}};
        case 1: return {word(), {{u"italic"_s, true}}};
        case 2: return {word(), {{u"bold"_s, true}, {u"italic"_s, true}}};
        case 3: return {word(), {{u"strikethrough"_s, true}}};
        case 4: return {word(), {{u"underline"_s, true}}};
        case 5: {
            // Inside code, marks are plain characters, so these texts hold them on purpose: a
            // backtick needs a longer fence around it, and " y " has a space at both ends, which
            // Markdown takes off once when it reads a code span.
            static const QStringList code {u"a`b"_s, u"`x`"_s, u"*y*"_s, u"\\n"_s, u"<u>"_s, u"x"_s, u" y "_s};
            return {oneOf(code), {{u"code"_s, true}}};
        }
        case 6: {
            static const QStringList formulas {u"E=mc^2"_s, u"\\frac{a}{b}"_s, u"a_1 + b_2"_s, u"x*y"_s};
            const QString formula = oneOf(formulas);
            // A formula's text and its attribute hold the same string, and both have to come back.
            return {formula, {{u"formula"_s, formula}}};
        }
        default: return {word(), {{u"href"_s, u"https://example.com/a?b=c"_s}}};
        }
    }

    // Joins one to four pieces, about a third of them formatted. With `lines` false no break is
    // put between them, as long blocks, to-do items and some paragraphs need; the chance is then
    // not drawn at all, because the test stops at `lines`.
    RichTextDelta inlineText(bool lines)
    {
        RichTextDelta delta;
        for (int i = 0, n = pick(1, 4); i < n; ++i) {
            // A break goes between two pieces, not before the first. Nearly a third of the breaks
            // are double, which leaves a blank line inside the block, where Markdown would
            // otherwise end a paragraph.
            if (i > 0 && lines && chance(25))
                delta.append({chance(30) ? u"\n\n"_s : u"\n"_s, {}});
            if (chance(35)) {
                // Plain text between marks keeps two runs of marks apart.
                if (!delta.isEmpty() && !delta.last().attributes.isEmpty())
                    delta.append({u" "_s, {}});
                delta.append(formatted());
                // A space and a word follow each formatted run, so no block ends in one. In front
                // of it there may be no space at all: "Ann" and a bold "x1" can touch, and so can
                // a backslash and a mark.
                delta.append({u" "_s + word(), {}});
            } else {
                delta.append({plain(), {}});
            }
        }
        return richTextCompact(delta);
    }

    RichTextNode textNode(const QString &type, bool lines, QVariantMap attributes = {})
    {
        RichTextNode node;
        node.type = type;
        node.attributes = std::move(attributes);
        node.delta = inlineText(lines);
        return node;
    }

    // A run of list items of one kind, numbered from one, with nested runs.
    QList<RichTextNode> listRun(int depth)
    {
        // To-do items are drawn only at the top level; nested runs are bulleted or numbered. The
        // kind is drawn once for the run, so its items belong together.
        const int kind = pick(0, depth == 0 ? 2 : 1);
        QList<RichTextNode> run;
        for (int i = 0, n = pick(1, 3); i < n; ++i) {
            if (kind == 2) {
                // A to-do item gets neither line breaks nor children, hence the `continue` past
                // the nesting below.
                run.append(textNode(u"todo_list"_s, false, {{u"checked"_s, chance(50)}}));
                continue;
            }
            RichTextNode item = kind == 0 ? textNode(u"bulleted_list"_s, true)
                                          : textNode(u"numbered_list"_s, true, {{u"number"_s, i + 1}});
            // Nesting stops at depth 2, so a list is at most three levels deep. A nested numbered
            // run counts from one again, whatever the number of its parent.
            if (depth < 2 && chance(25))
                item.children = listRun(depth + 1);
            run.append(item);
        }
        return run;
    }

    // A row keeps no spaces at a cell's ends nor around its line breaks.
    static RichTextDelta withoutEdgeSpaces(const RichTextDelta &delta)
    {
        // The text of the whole cell, not of one run: a stretch of spaces may begin in one run and
        // end in the next, and only together do they show whether it touches an edge.
        const QString text = richTextPlainText(delta);
        const auto space = [&](qsizetype i) { return text[i] == u' ' || text[i] == u'\t'; };
        RichTextDelta out;
        qsizetype at = 0;
        for (const RichTextInsert &insert : delta) {
            RichTextInsert kept {QString(), insert.attributes};
            for (const QChar c : insert.text) {
                // Counts every character, kept or dropped, so that `i` stays the place in `text`
                // when the loop goes on early.
                const qsizetype i = at++;
                if (space(i)) {
                    qsizetype before = i;
                    while (before > 0 && space(before - 1))
                        --before;
                    qsizetype after = i;
                    while (after + 1 < text.size() && space(after + 1))
                        ++after;
                    // The whole stretch goes if it touches the start, the end or a line break, and
                    // otherwise stays as it is. From "a  \n b" comes "a\nb", while "a  b" keeps
                    // both spaces. Only blanks and tabs count, so an ideographic space at an edge
                    // remains.
                    if (before == 0 || text[before - 1] == u'\n' || after + 1 == text.size()
                        || text[after + 1] == u'\n')
                        continue;
                }
                kept.text += c;
            }
            out.append(kept);
        }
        return richTextCompact(out);
    }

    RichTextNode table()
    {
        const int rows = pick(1, 4);
        const int columns = pick(1, 3);
        RichTextNode node
            = richTextTable(rows, columns, {}, {{u"m08HeaderRow"_s, chance(70)}, {u"m08HeaderColumn"_s, chance(30)}});
        // The paragraph in each cell is replaced by a drawn one, sometimes with line breaks and
        // sometimes empty. Its edge spaces are taken off before the document is built, because the
        // written row does not keep them and the comparison is exact.
        for (RichTextNode &cell : node.children) {
            RichTextNode paragraph = textNode(u"paragraph"_s, chance(20));
            if (chance(15))
                paragraph.delta.clear();
            paragraph.delta = withoutEdgeSpaces(paragraph.delta);
            cell.children = {paragraph};
        }
        return node;
    }

    void appendBlock(QList<RichTextNode> &nodes)
    {
        // A space and a pair of brackets in an address both mean something to a Markdown link, so
        // the writer has to keep them from ending it.
        static const QStringList images {u"https://img.example/p.png"_s, u"files/a b.png"_s,
                                         u"https://img.example/x(1).png"_s};
        switch (pick(0, 9)) {
        case 0:
        case 1: {
            QVariantMap attributes;
            // "left" is stated outright in some paragraphs: it has to come back as an attribute,
            // not be taken for a paragraph without one.
            if (chance(35))
                attributes.insert(u"align"_s, chance(50) ? u"right"_s : u"left"_s);
            nodes.append(textNode(u"paragraph"_s, true, attributes));
            return;
        }
        case 2: nodes.append(textNode(u"heading"_s, true, {{u"level"_s, pick(1, 6)}})); return;
        case 3: {
            QList<RichTextNode> run = listRun(0);
            // Numbered items right after numbered items go on counting, as a reader counts them.
            if (!nodes.isEmpty() && nodes.last().type == u"numbered_list" && run.first().type == u"numbered_list") {
                // After an item numbered 3, a new run of 1 and 2 becomes 4 and 5. Without this the
                // expected tree would hold two lists that each start at one, which the text cannot
                // tell from a single list.
                for (RichTextNode &item : run)
                    item.attributes.insert(u"number"_s,
                                           item.intAttribute(u"number"_s) + nodes.last().intAttribute(u"number"_s));
            }
            nodes.append(run);
            return;
        }
        case 4: nodes.append(textNode(u"quote"_s, true)); return;
        case 5: nodes.append(richTextNode(u"divider"_s)); return;
        case 6: nodes.append(richTextNode(u"image"_s, {}, {{u"url"_s, oneOf(images)}})); return;
        case 7: nodes.append(table()); return;
        case 8: {
            // A formula alone on its line.
            RichTextNode paragraph = richTextNode(u"paragraph"_s);
            const QString formula = u"\\sum_{i=1}^{n} i"_s;
            paragraph.delta = {{formula, {{u"formula"_s, formula}}}};
            nodes.append(paragraph);
            return;
        }
        default: nodes.append(textNode(u"paragraph"_s, false, {{u"align"_s, u"right"_s}})); return;
        }
    }

    // The one source of chance for all the methods above.
    std::mt19937 m_random;
};

TEST(MeetingMinutesRoundTripTest, EveryGeneratedDocumentReadsBackAsItself)
{
    int failures = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        MinutesDocumentGenerator generator(seed);
        const RichTextEditorState original(generator.document());
        const QString markdown = MeetingMinutesEditorCodec::markdownFromEditorState(original);
        const auto read = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        // The tree is taken from the state that was written, not from the generator's list, so
        // both sides have gone through a document.
        const RichTextNode expected = original.document().root();
        const RichTextNode actual = read->document().root();
        if (actual == expected)
            continue;
        ++failures;
        // Reports and goes on, so one run lists each seed that fails, with its text and both
        // trees.
        ADD_FAILURE() << "seed " << seed << " changed in a save:\n"
                      << markdown.toStdString() << "\n--- written\n"
                      << describe(expected).toStdString() << "--- read\n"
                      << describe(actual).toStdString();
    }
    EXPECT_EQ(failures, 0);
}

// Long blocks across several cuts, written, read, edited in a later piece
// (typed into, and a run deleted across a cut) and written and read again.
TEST(MeetingMinutesRoundTripTest, LongBlocksReadBackAsThemselvesBeforeAndAfterAnEdit)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        MinutesDocumentGenerator generator(seed);
        QList<RichTextNode> nodes = generator.document();
        // Odd seeds put the long block second and even ones first, so it is tried with and without
        // a node before it. Lengths run from 31,000 to 42,000 characters.
        nodes.insert(int(seed % 2), generator.longBlock(30000 + int(seed) * 1000));
        nodes.append(generator.longBlock(20000));
        RichTextEditorState original(nodes);
        const auto readBack = [](const RichTextEditorState &state) {
            return MeetingMinutesEditorCodec::createEditorStateFromMarkdown(
                MeetingMinutesEditorCodec::markdownFromEditorState(state));
        };
        EXPECT_EQ(readBack(original)->document().root(), original.document().root()) << "seed " << seed;
        // Edited between spaces of plain runs, so that the edit makes no new marks of its own.
        const RichTextPath path {int(seed % 2)};
        const RichTextDelta delta = original.document().nodeAt(path)->delta;
        QList<int> cuts;
        int offset = 0;
        const QTextDocument *text = original.document().textDocument();
        // Walks the text blocks that hold this one node. A block's length counts its separator,
        // which is no part of the node's text, hence the minus one. Pieces of 15,000, 14,000 and
        // 5,000 characters give the cuts 15,000 and 29,000.
        for (QTextBlock block = text->findBlock(original.document().documentPosition({path, 0}));
             RichTextDocument::isContinuation(block.next()); block = block.next())
            cuts.append(offset += block.length() - 1);
        ASSERT_GE(cuts.size(), 2) << "seed " << seed;
        std::optional<std::pair<int, int>> across; // a plain stretch from a space to a space over a cut
        std::optional<int> typedAt; // a space in a plain run after the last cut
        offset = 0;
        for (const RichTextInsert &run : delta) {
            const int end = offset + int(run.text.size());
            if (run.attributes.isEmpty()) {
                const int first = int(run.text.indexOf(u' '));
                const int last = int(run.text.lastIndexOf(u' '));
                for (const int cut : cuts) {
                    // The first space must lie before the cut and the last one after it, so that
                    // the deletion really joins two pieces.
                    if (!across && first >= 0 && offset + first < cut && offset + last > cut)
                        across = {offset + first, offset + last};
                }
                // The place just after a space: "typed here " ends in a space itself, so the new
                // words stand apart from both neighbours.
                if (!typedAt && first >= 0 && offset + first > cuts.last())
                    typedAt = offset + first + 1;
            }
            offset = end;
        }
        RichTextTransaction edit;
        // The insertion lies beyond the last cut, in a later run than the stretch to be deleted,
        // so it leaves the offsets of the deletion as they were.
        if (typedAt)
            edit.insertText(path, *typedAt, u"typed here "_s);
        // Deletes from the first space up to the last, which stays. One space is left between what
        // stood on either side.
        if (across)
            edit.deleteText(path, across->first, across->second - across->first);
        // The text is random, so one of the two places may be missing; a seed with neither would
        // test nothing.
        ASSERT_TRUE(typedAt || across) << "seed " << seed;
        ASSERT_TRUE(original.apply(edit)) << "seed " << seed;
        EXPECT_EQ(readBack(original)->document().root(), original.document().root())
            << "seed " << seed << " after an edit";
    }
}

TEST(MeetingMinutesRoundTripTest, BlocksThatRanTogetherOrLostTheirMarksReadBack)
{
    const auto paragraph = [](const QString &text, const QVariantMap &attributes = {}) {
        return richTextNode(u"paragraph"_s, text, attributes);
    };
    RichTextNode formula = richTextNode(u"paragraph"_s);
    formula.delta = {{u"x^2"_s, {{u"formula"_s, u"x^2"_s}}}};
    RichTextNode codeInCell = richTextTable(1, 1, {}, {{u"m08HeaderRow"_s, true}, {u"m08HeaderColumn"_s, false}});
    codeInCell.children[0].children = {richTextNode(u"paragraph"_s)};
    // Two things a table row could misread in one cell: a pipe inside code, which must not end the
    // cell, and "<br>" typed as text, which must not become a line break.
    codeInCell.children[0].children[0].delta = {{u"a|b"_s, {{u"code"_s, true}}}, {u" <br> x"_s, {}}};
    const struct {
        const char *name;
        QList<RichTextNode> nodes;
    } cases[] = {
        {"an image and the paragraph after it",
         {richTextNode(u"image"_s, {}, {{u"url"_s, u"https://img/p.png"_s}}), paragraph(u"caption"_s)}},
        {"escapes typed as text", {paragraph(u"\\* \\_ \\` <u>u</u> &lt;u&gt; a_b_c $5"_s)}},
        {"a formula after a quote", {richTextNode(u"quote"_s, u"quoted"_s), formula}},
        {"a blank line inside a quote", {richTextNode(u"quote"_s, u"one\n\ntwo"_s)}},
        {"an aligned paragraph after a to-do item",
         {richTextNode(u"todo_list"_s, u"task"_s, {{u"checked"_s, false}}),
          paragraph(u"end"_s, {{u"align"_s, u"right"_s}})}},
        {"a paragraph indented with ideographic spaces after an item",
         {richTextNode(u"bulleted_list"_s, u"议题"_s), paragraph(u"\u3000\u3000本次会议讨论了预算"_s)}},
        {"lines that would start blocks", {paragraph(u"# no\n- no\n1. no\n    no\n> no\n==="_s)}},
        {"a cell's code pipe and typed break", {codeInCell}},
    };
    for (const auto &c : cases) {
        const RichTextEditorState original(c.nodes);
        const QString markdown = MeetingMinutesEditorCodec::markdownFromEditorState(original);
        const auto read = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        // Compared as described text rather than as nodes, so that a failure prints both trees in
        // readable form.
        EXPECT_EQ(describe(read->document().root()), describe(original.document().root())) << c.name << "\n"
                                                                                           << markdown.toStdString();
    }
}

TEST(MeetingMinutesRoundTripTest, MinutesWrittenBeforeStillRead)
{
    // Underscores for italics, "<br>" in cells and no escapes, as saved before.
    const auto state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(
        u"_it_ and **bold**\n\n| A | B |\n| --- | --- |\n| 1<br>2 | **x**<br>y |\n\n> quoted\n\n![](https://img/p.png)"_s);
    const RichTextNode root = state->document().root();
    // Stops here on a wrong count, as the lines below index into the children.
    ASSERT_EQ(root.children.size(), 4);
    EXPECT_EQ(root.children[0].delta.first(), (RichTextInsert {u"it"_s, {{u"italic"_s, true}}}));
    const RichTextNode *cell = root.children[1].tableCellAt(1, 1);
    ASSERT_TRUE(cell);
    // The "<br>" comes back as a line break at the head of the plain run, and the bold run ends
    // before it.
    EXPECT_EQ(cell->children[0].delta, (RichTextDelta {{u"x"_s, {{u"bold"_s, true}}}, {u"\ny"_s, {}}}))
        << "a cell break keeps the formatting around it";
    EXPECT_EQ(root.children[2].text(), u"quoted"_s);
    EXPECT_EQ(root.children[3].attributes.value(u"url"_s), u"https://img/p.png"_s);
}

TEST(MeetingMinutesRoundTripTest, TableCellsAreFoundInAnyOrder)
{
    RichTextNode table = richTextTable(2, 2, {u"a"_s, u"b"_s, u"c"_s, u"d"_s});
    ASSERT_EQ(table.tableCellAt(1, 1)->children[0].text(), u"d"_s);
    // With the children reversed, a cell's index no longer says where it stands, so the lookup has
    // to go by what the cell itself holds.
    std::reverse(table.children.begin(), table.children.end());
    EXPECT_EQ(table.tableCellAt(1, 1)->children[0].text(), u"d"_s) << "cells kept out of row order";
    // The column comes first: in a table of "a b" over "c d", column 0 and row 1 give "c", where
    // row 0 and column 1 would give "b".
    EXPECT_EQ(table.tableCellAt(0, 1)->children[0].text(), u"c"_s);
    // A place outside the table, past its end or below zero, gives null rather than a neighbouring
    // cell.
    EXPECT_EQ(table.tableCellAt(2, 0), nullptr);
    EXPECT_EQ(table.tableCellAt(-1, 0), nullptr);
}

} // namespace
} // namespace nolk::test
