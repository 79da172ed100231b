/*
 * Checks that a tree of nodes and the QTextDocument holding it stay in step: nodes go in by
 * reset() or by a transaction, and are read back through root(), nodeAt() and the position
 * mapping. Most cases apply a change, compare the tree, undo it and often redo it. Two ways of
 * holding a node get tests of their own: a long paragraph cut into several text blocks, and a
 * table split into bands of rows, neither of which may show in the tree. The last tests cover the
 * undo history, the event stream and the nodes in a selection. Many cases address nodes by paths
 * into sample(), so its shape is shared by them.
 */
#include "app/models/rich_text/rich_text_commands.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/minutes_editor/rich_text_test_nodes.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Takes the children before the attributes, the other way round from richTextNode, because the
// nested samples need children far more often.
RichTextNode text(const QString &type, const QString &value, QList<RichTextNode> children = {},
                  QVariantMap attributes = {})
{
    return richTextNode(type, value, attributes, std::move(children));
}

RichTextNode paragraph(const QString &value, QList<RichTextNode> children = {})
{
    return text(u"paragraph"_s, value, std::move(children));
}

RichTextNode bullet(const QString &value, QList<RichTextNode> children = {})
{
    return text(u"bulleted_list"_s, value, std::move(children));
}

// The paths in the tests below rest on this order: {0} the heading, {1} the paragraph of three
// runs, {2} the list with {2, 0}, {2, 1} and {2, 1, 0} inside, {3} the table with its cells {3, 0}
// to {3, 3}, and {4} the last paragraph.
QList<RichTextNode> sample()
{
    RichTextNode bold = paragraph({});
    bold.delta = {{u"plain "_s, {}}, {u"bold"_s, {{u"bold"_s, true}}}, {u"\nnext line"_s, {}}};
    return {
        text(u"heading"_s, u"Decisions"_s, {}, {{u"level"_s, 2}}),
        bold,
        bullet(u"Budget"_s, {bullet(u"Q3 review"_s), bullet(u"Q4"_s, {paragraph(u"deep"_s)})}),
        richTextTable(2, 2, {u"Owner"_s, u"Task"_s, u"Ann"_s, u"a | b"_s}, {{u"m08HeaderRow"_s, true}}),
        paragraph(u"Next steps"_s),
    };
}

// One paragraph cycling through more looks than the writer keeps at once,
// back to looks it has let go and to ones it still holds.
RichTextNode manyLooks()
{
    const QList<QVariantMap> looks {
        {},
        {{u"bold"_s, true}},
        {{u"italic"_s, true}},
        {{u"code"_s, true}},
        {{u"underline"_s, true}},
        {{u"strikethrough"_s, true}},
        {{u"href"_s, u"https://example.com/a"_s}},
        {{u"href"_s, u"https://example.com/b"_s}},
        {{u"bold"_s, true}, {u"italic"_s, true}},
        {{u"formula"_s, u"x^2"_s}},
        {{u"formula"_s, u"y_1"_s}},
    };
    RichTextNode node = paragraph({});
    for (int i = 0; i < 60; ++i) {
        // Seven and eleven share no factor, so the step goes through all eleven looks before one
        // returns: 0, 7, 3, 10, 6 and so on. Two neighbouring runs therefore differ in look and
        // cannot merge into one.
        const QVariantMap &look = looks[(i * 7) % looks.size()];
        const QString formula = look.value(u"formula"_s).toString();
        // A formula run carries its formula as text as well; the others get a numbered word, which
        // shows the place of a run that went wrong.
        node.delta.append({formula.isEmpty() ? u"run "_s + QString::number(i) : formula, look});
    }
    return node;
}

TEST(RichTextDocumentTest, NodesReadBackAsTheyWereWritten)
{
    const struct {
        const char *name;
        QList<RichTextNode> nodes;
    } cases[] = {
        {"empty", {}},
        {"mixed blocks, nesting and a table", sample()},
        {"a table first and last", {richTextTable(1, 2, {u"a"_s, u"b"_s})}},
        {"two tables side by side", {richTextTable(1, 1, {u"x"_s}), richTextTable(2, 1, {u"y"_s, u"z"_s})}},
        {"an empty cell and an empty paragraph", {paragraph({}), richTextTable(1, 2, {u"only"_s}), paragraph({})}},
        {"a line of many looks", {manyLooks(), paragraph(u"after"_s)}},
    };
    for (const auto &c : cases) {
        RichTextDocument document;
        document.reset(c.nodes);
        // Compared with the very nodes that went in, so runs, attributes and nesting have to
        // survive, and whatever blocks the document adds around tables must not turn up as nodes.
        EXPECT_EQ(document.root().children, c.nodes) << c.name;
    }
}

TEST(RichTextDocumentTest, EveryOperationAndItsInverseRestoreTheDocument)
{
    // `build` fills the transaction and `check` looks at the tree after it. The check runs twice,
    // once after applying and once after redoing.
    struct Case {
        const char *name;
        std::function<void(RichTextTransaction &)> build;
        std::function<void(const RichTextNode &)> check;
    };
    const QList<Case> cases {
        {"insert text mid-block",
         [](RichTextTransaction &t) {
             // Three characters into "Decisions" is the place between "Dec" and "isions".
             t.insertText({0}, 3, u"中文"_s, {{u"italic"_s, true}});
         },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[0].text(), u"Dec中文isions"_s); }},
        {"delete text across runs", [](RichTextTransaction &t) { t.deleteText({1}, 3, 6); },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[1].text(), u"plad\nnext line"_s); }},
        {"insert a node between nested children",
         [](RichTextTransaction &t) {
             // The new item takes index 1, and the one that was there moves to {2, 2} with its
             // child.
             t.insertNode({2, 1}, bullet(u"new"_s));
         },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[2].children[1].text(), u"new"_s); }},
        {"append a child to a leaf",
         [](RichTextTransaction &t) {
             // The first nested item has no children, so this path creates the first one.
             t.insertNode({2, 0, 0}, paragraph(u"leaf child"_s));
         },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[2].children[0].children[0].text(), u"leaf child"_s); }},
        {"delete a subtree", [](RichTextTransaction &t) { t.deleteNode({2}); },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[2].type, u"table"_s); }},
        {"delete the table", [](RichTextTransaction &t) { t.deleteNode({3}); },
         [](const RichTextNode &root) {
             // In a lambda this assertion leaves only the lambda: it protects the index on the
             // next line, while the loop over the cases goes on.
             ASSERT_EQ(root.children.size(), 4);
             EXPECT_EQ(root.children[3].text(), u"Next steps"_s);
         }},
        {"delete the table, then write where it was",
         [](RichTextTransaction &t) {
             // Steps in a transaction see the tree as the steps before left it. The deletion moves
             // "Next steps" from {4} to {3}, the insertion moves it back to {4}, and there the
             // text is added.
             t.deleteNode({3});
             t.insertNode({3}, paragraph(u"instead"_s));
             t.insertText({4}, 0, u"> "_s);
         },
         [](const RichTextNode &root) {
             ASSERT_EQ(root.children.size(), 5);
             EXPECT_EQ(root.children[3].text(), u"instead"_s);
             EXPECT_EQ(root.children[4].text(), u"> Next steps"_s);
         }},
        {"delete the table, then type",
         [](RichTextTransaction &t) {
             t.deleteNode({3});
             // The typing goes into a block away from the deleted table, in the same transaction,
             // so undo has to take back both in the right order.
             t.insertText({0}, 0, u"x"_s);
         },
         [](const RichTextNode &root) {
             ASSERT_EQ(root.children.size(), 4);
             EXPECT_EQ(root.children[0].text(), u"xDecisions"_s);
         }},
        {"insert a table, then delete it",
         [](RichTextTransaction &t) {
             t.insertNode({1}, richTextTable(1, 1, {u"t"_s}));
             // The table is gone again before the text comes, so {1} is once more the paragraph of
             // three runs. The blocks made for the table must not be left in its place.
             t.deleteNode({1});
             t.insertText({1}, 0, u"< "_s);
         },
         [](const RichTextNode &root) {
             ASSERT_EQ(root.children.size(), 5);
             EXPECT_EQ(root.children[1].text(), u"< plain bold\nnext line"_s);
         }},
        {"delete everything", [](RichTextTransaction &t) { t.deleteNodes({0}, 5); },
         [](const RichTextNode &root) { EXPECT_TRUE(root.children.isEmpty()); }},
        {"insert a table before the first node",
         [](RichTextTransaction &t) { t.insertNode({0}, richTextTable(1, 1, {u"t"_s})); },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[0].type, u"table"_s); }},
        {"insert a table after the last node",
         [](RichTextTransaction &t) { t.insertNode({5}, richTextTable(1, 1, {u"t"_s})); },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[5].type, u"table"_s); }},
        {"a table beside a table", [](RichTextTransaction &t) { t.insertNode({4}, richTextTable(1, 1, {u"t"_s})); },
         [](const RichTextNode &root) { EXPECT_EQ(root.children[4].type, u"table"_s); }},
        {"edit a cell's text and attributes",
         [](RichTextTransaction &t) {
             // Changes on three levels at once: the paragraph in the fourth cell, the first cell
             // itself and the table.
             t.insertText({3, 3, 0}, 0, u"x "_s);
             t.updateNode({3, 0}, {{u"rowBackgroundColor"_s, u"#eee"_s}});
             t.updateNode({3}, {{u"m08HeaderColumn"_s, true}});
         },
         [](const RichTextNode &root) {
             EXPECT_EQ(root.children[3].children[3].children[0].text(), u"x a | b"_s);
             EXPECT_EQ(root.children[3].children[0].attributes.value(u"rowBackgroundColor"_s), u"#eee"_s);
             EXPECT_EQ(root.children[3].attributes.value(u"m08HeaderColumn"_s), true);
         }},
        {"update and remove attributes",
         [](RichTextTransaction &t) {
             // An invalid QVariant takes the key out instead of storing an empty value, so "level"
             // is absent afterwards and only "align" remains.
             t.updateNode({0}, {{u"level"_s, QVariant()}, {u"align"_s, u"right"_s}});
         },
         [](const RichTextNode &root) {
             EXPECT_EQ(root.children[0].attributes, (QVariantMap {{u"align"_s, u"right"_s}}));
         }},
        {"delete a cell's only paragraph",
         [](RichTextTransaction &t) {
             // Leaves a cell with no child at all, a state the document has to hold and restore.
             t.deleteNode({3, 0, 0});
         },
         [](const RichTextNode &root) { EXPECT_TRUE(root.children[3].children[0].children.isEmpty()); }},
    };
    for (const Case &c : cases) {
        RichTextEditorState state(sample());
        const RichTextNode before = state.document().root();
        // The plain text is kept beside the tree, since it also shows blocks that belong to no
        // node, such as a gap before a table.
        const QString beforeText = state.document().textDocument()->toPlainText();
        RichTextTransaction transaction;
        c.build(transaction);
        ASSERT_TRUE(state.apply(transaction)) << c.name;
        c.check(state.document().root());
        state.undo();
        EXPECT_EQ(state.document().root(), before) << c.name;
        EXPECT_EQ(state.document().textDocument()->toPlainText(), beforeText) << c.name;
        // Taken after the first undo, so that the second undo, which follows a redo, is measured
        // against the first one.
        const RichTextNode undone = state.document().root();
        state.redo();
        c.check(state.document().root());
        state.undo();
        EXPECT_EQ(state.document().root(), undone) << c.name;
    }
}

TEST(RichTextDocumentTest, AnEmptyBlockJustBeforeATableKeepsAGapUntilItHasText)
{
    RichTextEditorState state({paragraph({}), richTextTable(1, 1, {u"cell"_s})});
    // The pointer is kept through all the edits below, so they have to change this document in
    // place rather than put a new one in its stead.
    const QTextDocument *text = state.document().textDocument();
    // Read by its breaks: the first ends the empty paragraph, the second ends the gap, and the one
    // after "cell" leads to the block behind the table.
    EXPECT_EQ(text->toPlainText(), u"\n\ncell\n"_s) << "the empty line, a gap, the table and the block after it";
    RichTextTransaction typing;
    typing.insertText({0}, 0, u"x"_s);
    ASSERT_TRUE(state.apply(typing));
    EXPECT_EQ(text->toPlainText(), u"x\ncell\n"_s) << "the gap goes once the line has text";
    RichTextTransaction erasing;
    erasing.deleteText({0}, 0, 1);
    ASSERT_TRUE(state.apply(erasing));
    EXPECT_EQ(text->toPlainText(), u"\n\ncell\n"_s) << "and comes back when it is empty again";
    state.undo();
    state.undo(); // the two edits may have joined one step
    EXPECT_EQ(text->toPlainText(), u"\n\ncell\n"_s);
    // The gap is a text block only. The tree still has two nodes, the paragraph and the table.
    EXPECT_EQ(state.document().root().children.size(), 2);
}

TEST(RichTextDocumentTest, PositionsMapBothWays)
{
    RichTextDocument document;
    document.reset(sample());
    // One position each at the top level, in a doubly nested node, in a table cell and at the very
    // start of a node's text.
    for (const RichTextPosition &position : {RichTextPosition {{0}, 4}, RichTextPosition {{2, 1, 0}, 2},
                                             RichTextPosition {{3, 3, 0}, 1}, RichTextPosition {{4}, 0}}) {
        const int at = document.documentPosition(position);
        // A position that has no place gives -1, so this must hold before the value is mapped
        // back.
        ASSERT_GE(at, 0);
        EXPECT_EQ(document.positionAt(at), position);
    }
    EXPECT_EQ(document.documentPosition({{3}, 0}), -1) << "a table holds no caret";
    EXPECT_EQ(document.documentPosition({{9}, 0}), -1);
}

// A paragraph of some 40,000 characters: plain words and bold runs with a
// space inside, so that cuts fall both between runs and inside a bold one.
RichTextNode longParagraph(int runs = 2500)
{
    // With 2,500 pairs this comes to 45,280 characters: 21,390 in the plain runs and 23,890 in the
    // bold ones.
    RichTextNode node = paragraph({});
    for (int i = 0; i < runs; ++i) {
        node.delta.append({QString(u"word"_s + QString::number(i) + u' '), {}});
        node.delta.append({QString(u"bold "_s + QString::number(i) + u' '), {{u"bold"_s, true}}});
    }
    node.delta = richTextCompact(node.delta);
    return node;
}

// `text` with `removed` characters at `at` replaced by `inserted`.
QString spliced(QString text, int at, int removed, const QString &inserted)
{
    // The text is taken by value, so replace() changes the copy and the caller's string stays
    // whole.
    return text.replace(at, removed, inserted);
}

// The node offsets at which the paragraph at `path` is cut into pieces.
QList<int> cutOffsets(const RichTextDocument &document, const RichTextPath &path)
{
    QList<int> cuts;
    int offset = 0;
    QTextBlock block = document.textDocument()->findBlock(document.documentPosition({path, 0}));
    // Follows the blocks as long as the next one continues the same node, so a paragraph of four
    // pieces gives three cuts and a short one an empty list.
    for (; block.next().isValid() && RichTextDocument::isContinuation(block.next()); block = block.next()) {
        // The block's length includes its separator, which stands in the document but not in the
        // node's text.
        offset += block.length() - 1;
        cuts.append(offset);
    }
    return cuts;
}

// Pieces as a long paragraph needs them: none empty, none far longer than a
// piece, and each node's first block no piece of the node before.
void expectSoundPieces(const RichTextDocument &document, const char *name)
{
    // Goes through every block of the document, so an ordinary paragraph that has grown too long
    // is found as well.
    for (QTextBlock block = document.textDocument()->begin(); block.isValid(); block = block.next()) {
        // The length counts the separator, so this allows 16,384 characters of text.
        EXPECT_LE(block.length(), 16385) << name << " block at " << block.position();
        if (RichTextDocument::isContinuation(block)) {
            // An empty block has length 1, its separator alone.
            EXPECT_GT(block.length(), 1) << name << " an empty piece at " << block.position();
            // All pieces of a paragraph must be aligned alike, or part of it would stand elsewhere
            // on the page. Comparing each with the one before covers the whole chain.
            EXPECT_EQ(block.blockFormat().alignment(), block.previous().blockFormat().alignment()) << name;
        }
    }
}

TEST(RichTextPiecesTest, ALongParagraphIsHeldAsPiecesAndReadsBackAsOneNode)
{
    // A node on either side: the paragraph does not start at position 0, and a piece wrongly
    // counted as a node would shift the path of the bullet.
    const QList<RichTextNode> nodes {paragraph(u"intro"_s), longParagraph(), bullet(u"after"_s)};
    RichTextDocument document;
    document.reset(nodes);
    EXPECT_EQ(document.root().children, nodes);
    const QList<int> cuts = cutOffsets(document, {1});
    ASSERT_GE(cuts.size(), 3) << "cut into pieces";
    // The separators between the pieces must not be counted as text.
    EXPECT_EQ(document.textLength({1}), nodes[1].text().size());
    EXPECT_EQ(document.childCount({}), 3);
    expectSoundPieces(document, "read");
    // Every offset round a cut maps to one document position and back; a
    // piece's start is its node's offset at the cut.
    for (const int cut : cuts) {
        for (const int offset : {cut - 1, cut, cut + 1}) {
            const int at = document.documentPosition({{1}, offset});
            EXPECT_EQ(document.positionAt(at), (RichTextPosition {{1}, offset})) << offset;
        }
        // At a cut one offset has two document positions: the end of the piece before, which
        // documentPosition() gives, and the start of the next piece, one further on. With "intro"
        // in front the paragraph starts at 6, so a cut c lies at 6 + c and the next piece starts
        // at 7 + c. Both must map to offset c.
        const int pieceStart = document.documentPosition({{1}, cut}) + 1;
        EXPECT_EQ(document.positionAt(pieceStart), (RichTextPosition {{1}, cut}));
        // Three characters from each side of the cut, which must come back without anything
        // between them.
        EXPECT_EQ(document.textSlice({1}, cut - 3, 6), richTextSlice(nodes[1].delta, cut - 3, 6)) << "across " << cut;
    }
    EXPECT_EQ(document.positionAt(document.documentPosition({{2}, 2})), (RichTextPosition {{2}, 2}));
}

TEST(RichTextPiecesTest, EditsInAndAcrossPiecesChangeOnlyTheNodeAndUndo)
{
    // A document made only to learn where the paragraph is cut. The cases need these offsets
    // before their own states exist, and each state holds the same paragraph.
    RichTextDocument probe;
    probe.reset({longParagraph()});
    const QList<int> cuts = cutOffsets(probe, {0});
    ASSERT_GE(cuts.size(), 3);
    // 13 characters 3,000 times make 39,000, more than two pieces can hold, so the paste itself
    // has to be cut.
    const QString pasted = u"pasted words "_s.repeated(3000);
    struct Case {
        const char *name;
        std::function<void(RichTextTransaction &)> build;
        // Works out the new text from the old one as a plain string, in which pieces play no part.
        std::function<QString(const QString &)> expected;
    };
    const QList<Case> cases {
        {"typed in a piece's middle", [&](RichTextTransaction &t) { t.insertText({0}, cuts[1] - 100, u"XY"_s); },
         [&](const QString &text) { return spliced(text, cuts[1] - 100, 0, u"XY"_s); }},
        {"typed at a cut", [&](RichTextTransaction &t) { t.insertText({0}, cuts[0], u"中"_s); },
         [&](const QString &text) { return spliced(text, cuts[0], 0, u"中"_s); }},
        {"deleted across a cut", [&](RichTextTransaction &t) { t.deleteText({0}, cuts[0] - 5, 10); },
         [&](const QString &text) { return spliced(text, cuts[0] - 5, 10, {}); }},
        {"a whole piece deleted", [&](RichTextTransaction &t) { t.deleteText({0}, cuts[0], cuts[1] - cuts[0]); },
         [&](const QString &text) { return spliced(text, cuts[0], cuts[1] - cuts[0], {}); }},
        {"the first piece deleted", [&](RichTextTransaction &t) { t.deleteText({0}, 0, cuts[0]); },
         [&](const QString &text) { return spliced(text, 0, cuts[0], {}); }},
        {"all of it deleted", [&](RichTextTransaction &t) { t.deleteText({0}, 0, probe.textLength({0})); },
         [](const QString &) { return QString(); }},
        {"a long paste", [&](RichTextTransaction &t) { t.insertText({0}, cuts[1] + 7, pasted); },
         [&](const QString &text) { return spliced(text, cuts[1] + 7, 0, pasted); }},
        {"aligned",
         [&](RichTextTransaction &t) {
             t.updateNode({0}, {{u"align"_s, u"right"_s}});
         },
         [](const QString &text) { return text; }},
    };
    for (const Case &c : cases) {
        // The paragraph behind the long one is there to show a lost boundary: a piece that ran on
        // into it, or took it in, would change the count or its text.
        RichTextEditorState state({longParagraph(), paragraph(u"next"_s)});
        const RichTextNode original = state.document().root();
        RichTextTransaction transaction;
        c.build(transaction);
        ASSERT_TRUE(state.apply(transaction)) << c.name;
        const RichTextNode edited = state.document().root();
        ASSERT_EQ(edited.children.size(), 2) << c.name;
        EXPECT_EQ(edited.children[0].text(), c.expected(original.children[0].text())) << c.name;
        EXPECT_EQ(edited.children[1], original.children[1]) << c.name << ": the next node stays itself";
        // Checked after the edit and again after the undo, because both can leave an empty piece
        // or one that is too long while the tree still reads correctly.
        expectSoundPieces(state.document(), c.name);
        state.undo();
        EXPECT_EQ(state.document().root(), original) << c.name << " undone";
        expectSoundPieces(state.document(), c.name);
        state.redo();
        // A redo must give the tree of the first time exactly, its runs included, not just the
        // same text.
        EXPECT_EQ(state.document().root(), edited) << c.name << " redone";
    }
    RichTextEditorState aligned({longParagraph()});
    RichTextTransaction align;
    align.updateNode({0}, {{u"align"_s, u"center"_s}});
    aligned.apply(align);
    // The check above only finds that pieces agree with each other; this one finds that each
    // really took the new alignment.
    for (QTextBlock block = aligned.document().textDocument()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.blockFormat().alignment(), Qt::AlignHCenter) << "every piece at " << block.position();
}

TEST(RichTextPiecesTest, EnterAtACutMakesAParagraphAndBackspaceThereDeletesOneCharacter)
{
    RichTextEditorState state({longParagraph()});
    const RichTextNode original = state.document().root();
    const QString text = original.children[0].text();
    // The second cut, so there are pieces on both sides of the two that meet here.
    const int cut = cutOffsets(state.document(), {0}).at(1);
    state.setSelection(RichTextSelection::collapsed({0}, cut));
    // The caret stands at a cut, where the separator comes just before the next piece. Backspace
    // has to take the character at cut - 1, not that separator.
    RichTextCommands::deleteBackward(state);
    EXPECT_EQ(state.document().nodeAt({0})->text(), spliced(text, cut - 1, 1, {}));
    RichTextCommands::insertNewline(state);
    ASSERT_EQ(state.document().childCount({}), 2) << "a real paragraph break, not a piece";
    EXPECT_EQ(state.document().nodeAt({0})->text(), text.left(cut - 1));
    // The character at cut - 1 is gone, so the first paragraph ends before it and the second
    // begins with the character that stood at the cut.
    EXPECT_EQ(state.document().nodeAt({1})->text(), text.mid(cut));
    EXPECT_EQ(state.selection(), RichTextSelection::collapsed({1}, 0));
    const QTextBlock second = state.document().textDocument()->findBlock(state.document().documentPosition({{1}, 0}));
    // The split falls close to an old cut, yet the new block has to be the first of its own node
    // and not a piece of the one before.
    EXPECT_FALSE(RichTextDocument::isContinuation(second));
    expectSoundPieces(state.document(), "split");
    // Backspace at the new paragraph's start joins the two again.
    RichTextCommands::deleteBackward(state);
    ASSERT_EQ(state.document().childCount({}), 1);
    EXPECT_EQ(state.document().nodeAt({0})->text(), spliced(text, cut - 1, 1, {}));
    // One undo for each of the three commands: the join, the line break and the deleted character.
    state.undo();
    state.undo();
    state.undo();
    EXPECT_EQ(state.document().root(), original);
}

TEST(RichTextPiecesTest, DeleteAtACutTakesTheWholeCharacterAfterIt)
{
    // Each word after a space starts with a character of two code units: so does each piece.
    RichTextEditorState state({paragraph(u"w \U0001F600x "_s.repeated(5000))});
    const QString text = state.document().nodeAt({0})->text();
    const int cut = cutOffsets(state.document(), {0}).at(0);
    // The rest makes sense only if the cut lies right before an emoji, at an offset two more than
    // a multiple of six, so the test stops if it does not.
    ASSERT_TRUE(text.at(cut).isHighSurrogate());
    state.setSelection(RichTextSelection::collapsed({0}, cut));
    RichTextCommands::deleteForward(state);
    // Two units go at once. Taking one would leave half a surrogate pair, which is no character.
    EXPECT_EQ(state.document().nodeAt({0})->text(), spliced(text, cut, 2, {}));
    state.undo();
    // The same emoji from its other side: the caret stands just behind it, two units into the
    // piece.
    state.setSelection(RichTextSelection::collapsed({0}, cut + 2));
    RichTextCommands::deleteBackward(state);
    EXPECT_EQ(state.document().nodeAt({0})->text(), spliced(text, cut, 2, {}));
}

// A table of `rows` rows of two cells, each cell naming its place.
RichTextNode namedTable(int rows)
{
    // Cells go in row by row, so the cell in row r and column c has index 2 * r + c. The letter
    // after "%1" also keeps the column's digit from being read as part of the marker's number.
    QStringList cells;
    for (int row = 0; row < rows; ++row)
        cells << u"r%1c0"_s.arg(row) << u"r%1c1"_s.arg(row);
    return richTextTable(rows, 2, cells, {{u"m08HeaderRow"_s, true}});
}

// The rows in each band of the first top-level table, from top to bottom. Without a table the list
// is empty.
QList<int> bandSizes(const RichTextDocument &document)
{
    QList<int> sizes;
    for (const QTextTable *band : document.topLevelTables().value(0).bands.bands)
        sizes.append(band->rows());
    return sizes;
}

// Every cell's text position maps to its path and back, and no seam takes a caret.
void expectPositionsMap(const RichTextDocument &document, const char *name)
{
    // The callers all put the table second, so its path is {1} and its cells are numbered through
    // all the bands.
    const RichTextTableBands bands = document.topLevelTables().value(0).bands;
    for (int cell = 0; cell < bands.rows() * bands.columns(); ++cell) {
        // A new cell holds no paragraph.
        if (document.childCount({1, cell}) == 0)
            continue;
        // Offset 1 needs a cell with text, which the names from namedTable() and the texts added
        // to them provide.
        const RichTextPosition position {{1, cell, 0}, 1};
        const int at = document.documentPosition(position);
        EXPECT_GE(at, 0) << name << " cell " << cell;
        EXPECT_EQ(document.positionAt(at), position) << name << " cell " << cell;
    }
    for (QTextBlock block = document.textDocument()->begin(); block.isValid(); block = block.next()) {
        if (RichTextDocument::isBandSeam(block)) {
            // A block between two bands belongs to no node: it gives neither a caret position nor
            // a path at which something could be inserted.
            EXPECT_EQ(document.positionAt(block.position()), std::nullopt) << name;
            EXPECT_EQ(document.gapInsertionPath(block.position()), std::nullopt) << name;
        }
    }
}

TEST(RichTextBandTest, ATableReadsBackWholeWhateverItsBands)
{
    const struct {
        int rows;
        QList<int> bands;
    } cases[] = {{1, {1}}, {3, {3}}, {4, {3, 1}}, {30, QList<int>(10, 3)}};
    // The sizes around the limit of three: fewer, exactly full, one row over, and many full bands.
    // The brackets in the last case are round on purpose, as they make ten threes; curly ones
    // would make the two numbers 10 and 3.
    for (const auto &c : cases) {
        const QList<RichTextNode> nodes {richTextNode(u"paragraph"_s, u"before"_s), namedTable(c.rows),
                                         richTextNode(u"paragraph"_s, u"after"_s)};
        RichTextDocument document;
        // Set before reset(), which is what lays the table out in bands.
        document.setTableBandRows(3);
        document.reset(nodes);
        EXPECT_EQ(bandSizes(document), c.bands) << c.rows;
        EXPECT_EQ(document.root().children, nodes) << c.rows;
        EXPECT_EQ(document.childCount({1}), c.rows * 2) << c.rows;
        // The attribute tells the rows of the whole table, not those of its first band.
        EXPECT_EQ(document.attributesAt({1})->value(u"rowsLen"_s), c.rows);
        // The last cell lies in the last band, so the lookup has to carry the cell index across
        // the bands before it.
        EXPECT_EQ(document.nodeAt({1, c.rows * 2 - 1}), nodes[1].children.last()) << c.rows;
        expectPositionsMap(document, "read back");
        // A seam takes no room: the bands stand one under the other.
        const QList<QTextTable *> bands = document.topLevelTables().value(0).bands.bands;
        QAbstractTextDocumentLayout *layout = document.textDocument()->documentLayout();
        // Starts at the second band, so a table of one band has nothing to compare.
        for (qsizetype i = 1; i < bands.size(); ++i)
            EXPECT_DOUBLE_EQ(layout->frameBoundingRect(bands[i]).top(),
                             layout->frameBoundingRect(bands[i - 1]).bottom());
    }
}

TEST(RichTextBandTest, RowsAndColumnsGoInAndOutAsInOneTable)
{
    struct Case {
        const char *name;
        std::function<void(RichTextTransaction &)> build;
        QList<int> bands; // after the change, from 3, 3, 1
    };
    const auto row = RichTextTableAxis::row;
    const auto column = RichTextTableAxis::column;
    // A full band takes no fourth row: a row put in first turns 3, 3, 1 into 3, 1, 3, 1. A row at
    // index 6 joins the one-row band, which has space. Bands are not topped up from the next after
    // a deletion, so the first row out gives 2, 3, 1, and a band without rows disappears. Column
    // changes leave the bands alone.
    const QList<Case> cases {
        {"a row first", [&](RichTextTransaction &t) { t.insertTableLine({1}, row, 0, {}); }, {3, 1, 3, 1}},
        {"a row at the first seam", [&](RichTextTransaction &t) { t.insertTableLine({1}, row, 3, {}); }, {3, 1, 3, 1}},
        {"a row into the short band", [&](RichTextTransaction &t) { t.insertTableLine({1}, row, 7, {}); }, {3, 3, 2}},
        {"a row before the last band's",
         [&](RichTextTransaction &t) { t.insertTableLine({1}, row, 6, {}); },
         {3, 3, 2}},
        {"the first row out", [&](RichTextTransaction &t) { t.deleteTableLine({1}, row, 0); }, {2, 3, 1}},
        {"a row out beside a seam", [&](RichTextTransaction &t) { t.deleteTableLine({1}, row, 3); }, {3, 2, 1}},
        {"a band's only row out", [&](RichTextTransaction &t) { t.deleteTableLine({1}, row, 6); }, {3, 3}},
        {"the first band emptied",
         [&](RichTextTransaction &t) {
             // Index 0 three times, because the remaining rows move up after each deletion.
             t.deleteTableLine({1}, row, 0);
             t.deleteTableLine({1}, row, 0);
             t.deleteTableLine({1}, row, 0);
         },
         {3, 1}},
        {"a column first", [&](RichTextTransaction &t) { t.insertTableLine({1}, column, 0, {}); }, {3, 3, 1}},
        {"a column last", [&](RichTextTransaction &t) { t.insertTableLine({1}, column, 2, {}); }, {3, 3, 1}},
        {"a column out", [&](RichTextTransaction &t) { t.deleteTableLine({1}, column, 1); }, {3, 3, 1}},
        {"text and attributes in the last band",
         [&](RichTextTransaction &t) {
             // Seven rows of two make cells 0 to 13, so 12 and 13 are the last row, which is alone
             // in the last band.
             t.insertText({1, 13, 0}, 0, u"x "_s);
             t.updateNode({1, 12}, {{u"height"_s, 60}});
             t.updateNode({1}, {{u"m08HeaderColumn"_s, true}});
         },
         {3, 3, 1}},
    };
    const QList<RichTextNode> nodes {richTextNode(u"paragraph"_s, u"before"_s), namedTable(7),
                                     richTextNode(u"paragraph"_s, u"after"_s)};
    for (const Case &c : cases) {
        // The same change to the table held in one band is what it must come to.
        RichTextEditorState whole(nodes);
        // Zero keeps the table in one band. The state was built with the nodes already, so they
        // have to be set again for this to apply.
        whole.document().setTableBandRows(0);
        whole.document().reset(nodes);
        RichTextTransaction plain;
        // The case builds its steps twice, into separate transactions, so each state gets its own.
        c.build(plain);
        ASSERT_TRUE(whole.apply(plain)) << c.name;

        RichTextEditorState state;
        state.document().setTableBandRows(3);
        state.document().reset(nodes);
        const RichTextNode before = state.document().root();
        RichTextTransaction banded;
        c.build(banded);
        ASSERT_TRUE(state.apply(banded)) << c.name;
        // The tree must not show the bands: it has to equal that of the undivided table after the
        // same steps.
        EXPECT_EQ(state.document().root(), whole.document().root()) << c.name;
        EXPECT_EQ(bandSizes(state.document()), c.bands) << c.name;
        expectPositionsMap(state.document(), c.name);
        // The paragraph behind the table must still be found at {2}, so no band or seam has been
        // counted as a node.
        EXPECT_EQ(state.document().textDocument()->findBlock(state.document().documentPosition({{2}, 0})).text(),
                  u"after"_s)
            << c.name;
        state.undo();
        EXPECT_EQ(state.document().root(), before) << c.name;
        expectPositionsMap(state.document(), c.name);
        state.redo();
        EXPECT_EQ(state.document().root(), whole.document().root()) << c.name;
    }
}

TEST(RichTextBandTest, DeletingABandedTableLeavesNoSeamBehind)
{
    RichTextEditorState state;
    state.document().setTableBandRows(3);
    const QList<RichTextNode> nodes {richTextNode(u"paragraph"_s, u"before"_s), namedTable(7),
                                     richTextNode(u"paragraph"_s, u"after"_s)};
    state.document().reset(nodes);
    RichTextTransaction transaction;
    transaction.deleteNode({1});
    ASSERT_TRUE(state.apply(transaction));
    // Nothing but the two paragraphs: a seam left behind would show as an extra line break.
    EXPECT_EQ(state.document().textDocument()->toPlainText(), u"before\nafter"_s);
    for (QTextBlock block = state.document().textDocument()->begin(); block.isValid(); block = block.next())
        EXPECT_FALSE(RichTextDocument::isBandSeam(block));
    state.undo();
    EXPECT_EQ(state.document().root().children, nodes);
    // Undo has to restore the bands along with the rows, not one table of seven.
    EXPECT_EQ(bandSizes(state.document()), (QList<int> {3, 3, 1}));
}

TEST(RichTextHistoryTest, ChangesCloseTogetherAreOneStepUntilSealed)
{
    // Declared before the state, so it is destroyed after it and the test moves time by hand while
    // the state exists.
    ScopedFakeClock clock;
    RichTextEditorState state({paragraph({})});
    state.setSelection(RichTextSelection::collapsed({0}, 0));
    // One typed piece as a transaction of its own, with the caret placed behind it, where the next
    // piece goes.
    const auto type = [&](const QString &text, int offset) {
        RichTextTransaction t;
        t.insertText({0}, offset, text);
        t.selectionAfter = RichTextSelection::collapsed({0}, offset + int(text.size()));
        state.apply(t);
    };
    type(u"a"_s, 0);
    clock->advance(std::chrono::milliseconds(20));
    type(u"b"_s, 1);
    clock->advance(std::chrono::milliseconds(20));
    type(u"c"_s, 2);
    // The three letters came 20 milliseconds apart, sooner than the seal delay, so they share a
    // step.
    ASSERT_EQ(state.undoManager().undoSteps(), 1);
    EXPECT_FALSE(state.undoManager().nextUndo()->sealed);
    // The pause closes the step without any further edit, and "d" then has to start a new one.
    clock->advance(RichTextEditorState::kHistorySealDelay);
    EXPECT_TRUE(state.undoManager().nextUndo()->sealed);
    type(u"d"_s, 3);
    ASSERT_EQ(state.undoManager().undoSteps(), 2);

    state.undo();
    EXPECT_EQ(state.document().root().children[0].text(), u"abc"_s);
    // The selection comes back too, to the place behind "c" where it stood before "d" was typed.
    EXPECT_EQ(state.selection(), RichTextSelection::collapsed({0}, 3));
    state.undo();
    EXPECT_EQ(state.document().root().children[0].text(), QString());
    // The joined step goes back to the selection before its first letter, not to the one before
    // its last.
    EXPECT_EQ(state.selection(), RichTextSelection::collapsed({0}, 0));
    EXPECT_FALSE(state.undoManager().canUndo());
    state.redo();
    EXPECT_EQ(state.document().root().children[0].text(), u"abc"_s);
    EXPECT_TRUE(state.undoManager().nextUndo()->sealed) << "a redone step takes no more typing";
    // Only "abc" has been redone; "d" is still waiting, until the typing below discards it.
    EXPECT_TRUE(state.undoManager().canRedo());
    type(u"x"_s, 3);
    EXPECT_FALSE(state.undoManager().canRedo()) << "a new edit drops what was undone";
}

TEST(RichTextHistoryTest, StreamReportsEachTransactionBeforeAndAfterWithItsOptions)
{
    RichTextEditorState state({paragraph(u"x"_s)});
    QList<std::pair<RichTextTransactionTime, RichTextApplyOptions>> events;
    QObject::connect(&state, &RichTextEditorState::transactionEvent,
                     [&](RichTextTransactionTime time, const RichTextTransaction &, const RichTextApplyOptions &o) {
                         events.append({time, o});
                     });
    RichTextTransaction t;
    t.insertText({0}, 1, u"y"_s);
    // Changes the document without touching the history, but the stream still has to report it.
    state.apply(t, {.recordUndo = false});
    EXPECT_FALSE(state.undoManager().canUndo()) << "an unrecorded change leaves no step";
    state.apply(t);
    state.undo();
    // Three transactions, the unrecorded one, the recorded one and the undo, each reported before
    // and after. Events 0 and 1 belong to the first, 2 and 3 to the second, 4 and 5 to the undo.
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events[0].first, RichTextTransactionTime::before);
    EXPECT_EQ(events[1].first, RichTextTransactionTime::after);
    EXPECT_FALSE(events[1].second.recordUndo);
    EXPECT_TRUE(events[3].second.recordUndo);
    // An undo goes through the same stream, but is recorded for redo instead of undo; otherwise
    // undoing would add a new step to take back.
    EXPECT_TRUE(events[5].second.recordRedo);
    EXPECT_FALSE(events[5].second.recordUndo);
}

TEST(RichTextHistoryTest, NodesInSelectionRunInDocumentOrderWithoutAncestors)
{
    RichTextEditorState state(sample());
    // Starts in the second nested item and ends at the last paragraph, with the whole table
    // between them.
    const auto nodes = state.nodesInSelection({{{2, 1}, 0}, {{4}, 0}});
    QList<RichTextPath> paths;
    for (const auto &[path, node] : nodes)
        paths.append(path);
    // Each node comes before its children. The outer item {2} and its first child {2, 0} begin
    // before the selection and are left out, while the table and its cells lie inside it and are
    // listed with their paragraphs.
    const QList<RichTextPath> expected {{2, 1},    {2, 1, 0}, {3},       {3, 0}, {3, 0, 0}, {3, 1},
                                        {3, 1, 0}, {3, 2},    {3, 2, 0}, {3, 3}, {3, 3, 0}, {4}};
    EXPECT_EQ(paths, expected);
}

} // namespace
} // namespace nolk::test
