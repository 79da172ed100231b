/*
 * Drives the meeting minutes section editor through real Qt key, mouse, input method and focus
 * events, and checks what becomes of its node tree, text document, signals and undo history. Tests
 * on the fixture call open() first, which builds the window, gives the editor the keyboard and
 * fills the pointers that the helpers use. From then on the editor state is the shared ground: a
 * test places the selection in it, sends events to the widget and reads the result back as
 * top-level nodes, Markdown or text blocks. The plain tests need no shown window and check list
 * labels, bullets, metrics, shortcut order, the height estimate and error logging directly.
 */
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_debug_log.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_theme.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "tests/support/log_capture.h"
#include "tests/views/minutes_editor/minutes_editor_view_support.h"

#include <QtCore/QPointer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Lets a nested tree be written as a single expression. The children are moved in after the node
// is made, because the factory call takes just the type, text and attributes.
RichTextNode textNode(const QString &type, const QString &text, const QVariantMap &attributes = {},
                      QList<RichTextNode> children = {})
{
    RichTextNode node = RichTextNode::textBlock(type, text, attributes);
    node.children = std::move(children);
    return node;
}

// The number counts text blocks in document order, nested items and table cells included, so it is
// not the index of a top-level node. With an item b nested under a, b is block 1 although a is the
// sole top-level node of the two. A number out of range gives an invalid block.
QTextBlock blockNumber(RichTextEditorState &state, int number)
{
    return state.document().textDocument()->findBlockByNumber(number);
}

// The direction Qt itself gives a paragraph of this text in a document that leaves it to the text.
Qt::LayoutDirection qtAutomaticDirection(const QString &text)
{
    // The probe keeps the default text option, which sets no direction of its own. The answer
    // covers the first block, so the text passed in must be a single paragraph.
    QTextDocument probe;
    QTextCursor(&probe).insertText(text);
    return probe.firstBlock().textDirection();
}

// A section editor in a window with a field after it, on the light theme.
class MeetingMinutesSectionEditorTest : public ::testing::Test {
protected:
    // Takes ownership of the state, then builds the window around it. The theme is installed on
    // the window before the section is created, so the section can find it through its parent from
    // the start. Focus is given last, once the window is exposed, because key events and focus
    // checks rely on a window that is really on screen. The function returns void because
    // ASSERT_TRUE needs that.
    void open(std::unique_ptr<RichTextEditorState> state)
    {
        m_state = std::move(state);
        m_window = std::make_unique<QWidget>();
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(m_window.get());
        m_section = new MeetingMinutesSectionEditor(m_state.get(), m_window.get());
        m_section->setSectionName(u"Overview"_s);
        m_after = new QLineEdit(m_window.get());
        layout->addWidget(m_section);
        layout->addWidget(m_after);
        layout->addStretch();
        m_window->resize(560, 720);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_section->editor()->setFocus();
    }
    void open(const QString &markdown) { open(MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown)); }
    // Gives one "type:text" entry for each top-level node. A nested item does not appear here, so
    // an indented item drops out of the list, and a table shows as "table:" with no text.
    QStringList blocks() const { return richTextTopLevelBlocks(*m_state); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_section->editor(), key, modifiers);
    }
    // Keeps the event loop running while it waits, because the height may settle some time after
    // an edit. The half pixel of tolerance absorbs fractions in the layout's height.
    bool waitForHeight(qreal height)
    {
        return QTest::qWaitFor([&] { return std::abs(m_section->sectionHeight() - height) < 0.5; });
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // and the section in it go before this pointer releases its state.
    std::unique_ptr<RichTextEditorState> m_state;
    std::unique_ptr<QWidget> m_window;
    // The window owns the section and the field as its children, so these plain pointers must not
    // be deleted here. They are null until open() has run.
    MeetingMinutesSectionEditor *m_section = nullptr;
    QLineEdit *m_after = nullptr;
};

TEST(MeetingMinutesEditorThemeTest, NumberedItemsCountOnThroughTheirRunAndRestartAfterIt)
{
    // The first item's 5 starts the run, so b is 6 and c is 7. The children c1 and c2 count 1 and
    // 2 on their own, and d is 8 although it carries 9. A paragraph ends the run, so e starts
    // again at its own 3. With no number g starts at 1, and h follows as 2 because the unusable
    // "x" is on a later item.
    RichTextEditorState state({
        textNode(u"numbered_list"_s, u"a"_s, {{u"number"_s, 5}}),
        textNode(u"numbered_list"_s, u"b"_s),
        textNode(u"numbered_list"_s, u"c"_s, {},
                 {textNode(u"numbered_list"_s, u"c1"_s), textNode(u"numbered_list"_s, u"c2"_s)}),
        textNode(u"numbered_list"_s, u"d"_s, {{u"number"_s, 9}}),
        textNode(u"paragraph"_s, u"break"_s),
        textNode(u"numbered_list"_s, u"e"_s, {{u"number"_s, 3}}),
        textNode(u"numbered_list"_s, u"f"_s),
        textNode(u"paragraph"_s, u"break"_s),
        textNode(u"numbered_list"_s, u"g"_s),
        textNode(u"numbered_list"_s, u"h"_s, {{u"number"_s, u"x"_s}}),
    });
    // Block by block in document order; the nested run starts at 1 and the
    // outer run goes on after it whatever "number" its later items carry.
    const QStringList expected {u"5."_s, u"6."_s, u"7."_s, u"1."_s, u"2."_s, u"8."_s,
                                {},      u"3."_s, u"4."_s, {},      u"1."_s, u"2."_s};
    // Twelve blocks are expected, and the empty strings at 6 and 9 hold the places of the two
    // "break" paragraphs. Those are skipped below, as a label is asked of numbered items alone.
    for (int number = 0; number < expected.size(); ++number) {
        const QTextBlock block = blockNumber(state, number);
        if (RichTextDocument::blockNodeType(block) == RichTextNodeType::numberedList) {
            EXPECT_EQ(meetingMinutesNumberedListLabel(block), expected[number]) << block.text().toStdString();
        }
    }
}

TEST(MeetingMinutesEditorThemeTest, ANumberedItemAfterATableStartsItsOwnRun)
{
    auto state
        = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(u"4. a\n\n| x | y |\n| --- | --- |\n\n7. b"_s);
    // Makes sure that the list item, the table and the second item were parsed as three separate
    // nodes. Otherwise the label below would prove nothing about a run cut by a table.
    ASSERT_EQ(state->document().root().children.size(), 3);
    QTextBlock last = state->document().textDocument()->lastBlock();
    EXPECT_EQ(last.text(), u"b"_s);
    // A run that went on across the table would give "5." here; the item's own 7 shows that it
    // starts afresh.
    EXPECT_EQ(meetingMinutesNumberedListLabel(last), u"7."_s);
}

TEST(MeetingMinutesEditorThemeTest, ListDepthCountsOnlyListAncestors)
{
    RichTextEditorState state({
        textNode(u"bulleted_list"_s, u"top"_s),
        textNode(u"numbered_list"_s, u"n"_s, {},
                 {textNode(u"bulleted_list"_s, u"one"_s, {}, {textNode(u"bulleted_list"_s, u"two"_s)})}),
        textNode(u"quote"_s, u"q"_s, {}, {textNode(u"bulleted_list"_s, u"in quote"_s)}),
    });
    // The numbered parent n counts as a level for "one", so the kinds of list may mix. The quote
    // adds no level, so the bullet inside it is at depth 0 like a top-level one.
    const QList<std::pair<QString, int>> expected {{u"top"_s, 0}, {u"n"_s, 0}, {u"one"_s, 1},
                                                   {u"two"_s, 2}, {u"q"_s, 0}, {u"in quote"_s, 0}};
    for (int number = 0; number < expected.size(); ++number) {
        const QTextBlock block = blockNumber(state, number);
        EXPECT_EQ(block.text(), expected[number].first);
        EXPECT_EQ(meetingMinutesListDepth(block), expected[number].second) << block.text().toStdString();
    }
}

TEST(MeetingMinutesEditorThemeTest, TheBulletOfEachDepthIsFontSizeTimesPointThirtySixAcross)
{
    // Painted large so that the shape shows in pixels: 100 x 0.36 = 36 across.
    const struct {
        // Two pixels tell the shapes apart. A filled disc paints the centre but not the corner, a
        // ring paints neither, and an outlined square paints the corner alone. Depth 3 expects the
        // same answers as depth 0, so the shapes repeat after three levels.
        int depth;
        bool filledCentre;
        bool paintedCorner;
    } cases[] = {{0, true, false}, {1, false, false}, {2, false, true}, {3, true, false}};
    for (const auto &c : cases) {
        QImage image(60, 60, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        MeetingMinutesUnorderedListMarker::paint(painter, QRectF(10, 0, 36, 60), c.depth, Qt::black, 100);
        painter.end();
        // The bounds start outside the image, so a marker that paints nothing fails: the width
        // would come out as -1 - 60 + 1 = -60.
        int left = 60, right = -1;
        for (int x = 0; x < 60; ++x) {
            for (int y = 0; y < 60; ++y) {
                // Counting pixels more than half opaque leaves out the faint antialiased fringe,
                // which could otherwise widen the measured shape.
                if (qAlpha(image.pixel(x, y)) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        EXPECT_EQ(left, 10) << "depth " << c.depth << ": at the box's left";
        EXPECT_NEAR(right - left + 1, 36, 1) << "depth " << c.depth;
        // The box runs from x 10 to 46 and y 0 to 60, so its centre is (28, 30). A shape 36 high
        // centred in it starts at y 30 - 18 = 12, which makes (10, 12) its top left corner.
        EXPECT_EQ(qAlpha(image.pixel(28, 30)) > 128, c.filledCentre) << "depth " << c.depth;
        EXPECT_EQ(qAlpha(image.pixel(10, 12)) > 128, c.paintedCorner) << "depth " << c.depth;
    }
    EXPECT_NEAR(meetingMinutesListIconTextStyle(nullptr).fontSize.value_or(14) * 0.36, 5.04, 1e-9)
        << "the list text's 14 gives a box 5.04 wide";
}

TEST(MeetingMinutesEditorThemeTest, ChromeMetricsComeFromTheFoundation)
{
    // A null context is passed throughout, so these are the values that hold when there is no
    // widget to look a theme up from.
    EXPECT_EQ(MeetingMinutesEditorChromeMetrics::sectionGapOf(nullptr), 24);
    EXPECT_EQ(MeetingMinutesEditorChromeMetrics::toolbarInsetOf(nullptr), 16);
    EXPECT_EQ(MeetingMinutesEditorChromeMetrics::toolbarHeightOf(nullptr), 48);
    const MeetingMinutesEditorStyle style = meetingMinutesEditorStyle(nullptr);
    EXPECT_EQ(style.quoteBarWidth, 3);
    EXPECT_EQ(style.quoteBarGap, 12);
    EXPECT_EQ(style.cursorWidth, 2);
    EXPECT_EQ(style.text.height, 1.6);
}

TEST(MeetingMinutesSectionShortcutsTest, ClipboardFindTableKeysMergedUndoAndIndentationComeBeforeTheEditorsOwn)
{
    const auto keys = [](const QList<RichTextCommandShortcut> &shortcuts) {
        QStringList out;
        for (const RichTextCommandShortcut &shortcut : shortcuts)
            out.append(shortcut.key);
        return out;
    };
    // The last member, the action, is left empty because the test compares names and keys and runs
    // none of the shortcuts.
    const QList<RichTextCommandShortcut> merged {{u"merged-undo"_s, {QKeySequence(u"Ctrl+Z"_s)}, {}},
                                                 {u"merged-redo"_s, {QKeySequence(u"Ctrl+Y"_s)}, {}}};
    const QStringList clipboard {u"meeting minutes copy as markdown"_s, u"meeting minutes paste markdown"_s,
                                 u"meeting minutes paste markdown plain"_s};
    const QStringList table {u"m08 select or delete table backward"_s, u"m08 select or delete table forward"_s};
    // The lists are compared whole, so the order counts as well as the content. The merged pair
    // stands before indent and outdent, and the plain "undo" and "redo" must be absent, or Ctrl+Z
    // would be listed twice.
    EXPECT_EQ(keys(MeetingMinutesSectionEditor::commandShortcuts({}, merged)),
              (clipboard + QStringList {u"minutes-find-replace"_s} + table
               + QStringList {u"merged-undo"_s, u"merged-redo"_s, u"indent"_s, u"outdent"_s}))
        << "the editor's own undo and redo give way to the merged ones";
    EXPECT_EQ(keys(MeetingMinutesSectionEditor::commandShortcuts({})),
              (clipboard + QStringList {u"minutes-find-replace"_s} + table
               + QStringList {u"indent"_s, u"outdent"_s, u"undo"_s, u"redo"_s}))
        << "without a merged undo the section undoes its own history";
    // The three clipboard entries take indexes 0 to 2, so index 3 is the find shortcut. Adding an
    // entry before it moves this index.
    EXPECT_EQ(MeetingMinutesSectionEditor::commandShortcuts({}).at(clipboard.size()).keys,
              (QList<QKeySequence> {QKeySequence(Qt::CTRL | Qt::Key_F)}));
}

TEST_F(MeetingMinutesSectionEditorTest, EnterAtTheEndOfItemFiveContinuesTheRunWithSixAndSeven)
{
    open(u"5. first\n\nafter"_s);
    // Offset 5 is the end of "first". Enter there adds a new item after it, where Enter in the
    // middle would split the text.
    m_state->setSelection(RichTextSelection::collapsed({0}, 5));
    key(Qt::Key_Return);
    QTest::keyClicks(m_section->editor(), u"second"_s);
    key(Qt::Key_Return);
    QTest::keyClicks(m_section->editor(), u"third"_s);
    EXPECT_EQ(blocks(),
              (QStringList {u"numbered_list:first"_s, u"numbered_list:second"_s, u"numbered_list:third"_s,
                            u"paragraph:after"_s}));
    QStringList labels;
    for (int number = 0; number < 3; ++number)
        labels.append(meetingMinutesNumberedListLabel(blockNumber(*m_state, number)));
    EXPECT_EQ(labels, (QStringList {u"5."_s, u"6."_s, u"7."_s}));
    // Enter on the empty fourth item ends the run: the item becomes body text.
    key(Qt::Key_Return);
    // The first Enter follows "third" and makes the empty fourth item; this second one finds it
    // empty and turns it into a paragraph. The item "after" then stands one place further on, at
    // index 4.
    key(Qt::Key_Return);
    EXPECT_EQ(blocks().value(3), u"paragraph:"_s);
}

TEST_F(MeetingMinutesSectionEditorTest, CtrlFOpensFindAndIsTakenWithoutAFindBar)
{
    open(u"text"_s);
    // Built by hand because the test must read the accepted flag after delivery, which keyClick
    // does not hand back. It carries the control character that Ctrl+F produces, and the last
    // check of the blocks shows that this was not typed into the text.
    QKeyEvent withoutFind(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, u"\x06"_s);
    QApplication::sendEvent(m_section->editor(), &withoutFind);
    EXPECT_TRUE(withoutFind.isAccepted());
    int opened = 0;
    m_section->setFindOpener([&] { ++opened; });
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:text"_s}));
}

TEST_F(MeetingMinutesSectionEditorTest, ClickingTheFooterUnderATableAppendsOneParagraphThenMovesToItsEnd)
{
    open(u"intro\n\n| a | b |\n| --- | --- |\n| 1 | 2 |"_s);
    ASSERT_EQ(m_state->document().root().children.size(), 2);
    // Focus is moved away first, so the check after the click proves that the footer itself gives
    // the keyboard to the editor.
    m_after->setFocus();
    QTest::mouseClick(m_section->footer(), Qt::LeftButton, {}, QPoint(40, 6));
    EXPECT_TRUE(m_section->editor()->hasFocus());
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:intro"_s, u"table:"_s, u"paragraph:"_s}));
    // The new paragraph is the third node, hence path {2}, and being empty it can only take the
    // caret at offset 0.
    EXPECT_EQ(*m_state->selection(), RichTextSelection::collapsed({2}, 0));
    QTest::keyClicks(m_section->editor(), u"end"_s);
    // Puts the caret far from the end, so that its arrival at {2}, offset 3, after "end", can come
    // from the second click alone.
    m_state->setSelection(RichTextSelection::collapsed({0}, 0));
    QTest::mouseClick(m_section->footer(), Qt::LeftButton, {}, QPoint(40, 6));
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:intro"_s, u"table:"_s, u"paragraph:end"_s}))
        << "the second click inserts nothing";
    EXPECT_EQ(*m_state->selection(), RichTextSelection::collapsed({2}, 3));
    EXPECT_EQ(m_state->selectionReason(), RichTextSelectionReason::uiEvent);
}

TEST_F(MeetingMinutesSectionEditorTest, ClickingTheFooterOfAnEmptyDocumentInsertsAParagraphAtTheStart)
{
    // This state has no nodes at all, so there is no last paragraph to move to. The click has to
    // create the first one, and typing then goes into it without a further click.
    open(std::make_unique<RichTextEditorState>());
    QTest::mouseClick(m_section->footer(), Qt::LeftButton, {}, QPoint(40, 6));
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:"_s}));
    QTest::keyClicks(m_section->editor(), u"first"_s);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:first"_s}));
}

TEST_F(MeetingMinutesSectionEditorTest, TabAndShiftTabIndentListItemsAndNeverLeaveTheEditor)
{
    open(u"- a\n- b\n\ntext"_s);
    m_state->setSelection(RichTextSelection::collapsed({1}, 0));
    key(Qt::Key_Tab);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:a"_s, u"paragraph:text"_s}));
    // Indenting makes b the first child of a, so its path changes from {1} to {0, 0}. It is still
    // text block 1, because document order has not changed.
    EXPECT_EQ(m_state->document().nodeAt({0, 0})->text(), u"b"_s);
    EXPECT_EQ(meetingMinutesListDepth(blockNumber(*m_state, 1)), 1);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:a"_s, u"bulleted_list:b"_s, u"paragraph:text"_s}));
    // By now the paragraph is back at index 2, since the outdent made b a top-level node again.
    // Both keys must leave it alone and yet be consumed, or Tab would move the focus to the field.
    m_state->setSelection(RichTextSelection::collapsed({2}, 4));
    key(Qt::Key_Tab);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:a"_s, u"bulleted_list:b"_s, u"paragraph:text"_s}))
        << "a paragraph is not indented and no tab is typed";
    EXPECT_TRUE(m_section->editor()->hasFocus()) << "focus stays in the section";
}

TEST_F(MeetingMinutesSectionEditorTest, SlashIsTypedAndCjkInputCommitsThroughTheSection)
{
    open(u"note"_s);
    int changes = 0;
    QObject::connect(m_section, &MeetingMinutesSectionEditor::changed, [&] { ++changes; });
    m_state->setSelection(RichTextSelection::collapsed({0}, 4));
    QTest::keyClicks(m_section->editor(), u" /"_s);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:note /"_s}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no command menu";
    // Preedit text is shown while composing but is not part of the document, so it must cause
    // neither a change of the nodes nor a transaction. The separate commit event below is what
    // inserts text.
    QInputMethodEvent preedit(u"hui"_s, {});
    QApplication::sendEvent(m_section->editor(), &preedit);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:note /"_s})) << "a composition is not text yet";
    QInputMethodEvent commit;
    commit.setCommitString(u"会议"_s);
    QApplication::sendEvent(m_section->editor(), &commit);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:note /会议"_s}));
    // The three transactions are the space, the slash and the committed word; the preedit adds
    // none.
    EXPECT_EQ(changes, 3 * 2) << "each transaction is reported before and after it applies";
}

TEST_F(MeetingMinutesSectionEditorTest, EachParagraphReadsInItsTextsDirectionWithoutAnEditOrAnUndoStep)
{
    open(u"Budget review\n\nשלום עולם\n\n(12) مرحبا\n\n2025-03-07\n\nPlan אבג\n\n## כותרת\n\n"
         u"| א | b |\n| --- | --- |\n| 1 | مرحبا |"_s);
    // Kept for the end of the test, where the document must give exactly this Markdown again once
    // each edit has been undone.
    const QString loaded = MeetingMinutesEditorCodec::markdownFromEditorState(*m_state);
    int changes = 0;
    QObject::connect(m_section, &MeetingMinutesSectionEditor::changed, [&] { ++changes; });
    QTextDocument *document = m_section->editor()->document();
    // Looks a block up by its whole text, table cells included, and answers for the first match.
    // When no block has that text the result is empty and equals no direction, so a step whose
    // edit went wrong fails here too.
    const auto directionOf = [&](const QString &text) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.text() == text)
                return std::optional(block.textDirection());
        }
        return std::optional<Qt::LayoutDirection>();
    };
    // Closes the current undo group, so that the next edit counts as an undo step of its own and
    // the step numbers in the table hold.
    const auto seal = [&] { m_state->undoManager().seal(); };
    const auto caretAt = [&](const RichTextPath &path, int offset) {
        m_state->setSelection(RichTextSelection::collapsed(path, offset), RichTextSelectionReason::uiEvent);
    };
    // The steps run in order on one document, so their paths depend on what came before. The first
    // strong character decides a direction: digits, hyphens and brackets do not count, so "(12)
    // مرحبا" reads right to left and "2025-03-07" falls back to left to right. Inserting or moving
    // a step shifts the paths and undo counts of the later ones.
    const struct Step {
        const char *name;
        std::function<void()> run;
        QString text; // a block after the step
        Qt::LayoutDirection direction;
        int undoSteps;
    } steps[] = {
        {"loaded left to right", [] {}, u"Budget review"_s, Qt::LeftToRight, 0},
        {"loaded right to left", [] {}, u"שלום עולם"_s, Qt::RightToLeft, 0},
        {"loaded neutral then right to left", [] {}, u"(12) مرحبا"_s, Qt::RightToLeft, 0},
        {"loaded neutral only", [] {}, u"2025-03-07"_s, Qt::LeftToRight, 0},
        {"loaded in a table cell", [] {}, u"א"_s, Qt::RightToLeft, 0},
        {"typed before the neutral text",
         [&] {
             caretAt({3}, 0);
             // The event carries the Hebrew letter as its text, so no key code has to be found for
             // it. Placed before the digits, it becomes the first strong character and turns the
             // paragraph.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"ש"_s);
             QApplication::sendEvent(m_section->editor(), &press);
         },
         u"ש2025-03-07"_s, Qt::RightToLeft, 1},
        {"undone", [&] { m_state->undo(); }, u"2025-03-07"_s, Qt::LeftToRight, 0},
        {"redone", [&] { m_state->redo(); }, u"ש2025-03-07"_s, Qt::RightToLeft, 1},
        {"its strong character deleted",
         [&] {
             seal();
             caretAt({3}, 1);
             key(Qt::Key_Backspace);
         },
         u"2025-03-07"_s, Qt::LeftToRight, 2},
        {"split before the right-to-left word",
         [&] {
             seal();
             // "Plan " is five characters long, so the split falls right before the Hebrew word.
             // The left half keeps the Latin letter that decided the direction, while the right
             // half now begins with a Hebrew one and has to turn.
             caretAt({4}, 5);
             key(Qt::Key_Return);
         },
         u"אבג"_s, Qt::RightToLeft, 3},
        {"the left-to-right half of the split", [] {}, u"Plan "_s, Qt::LeftToRight, 3},
        {"pasted",
         [&] {
             seal();
             caretAt({0}, 0);
             QApplication::clipboard()->setText(u"מחר\n\n- next "_s);
             key(Qt::Key_V, Qt::ControlModifier);
         },
         u"מחר"_s, Qt::RightToLeft, 4},
        {"a heading's new level",
         [&] {
             seal();
             // The heading is searched for because the split and the paste before it have moved it
             // from its loaded index 5.
             const QList<RichTextNode> nodes = m_state->document().root().children;
             int heading = 0;
             while (heading < nodes.size() && nodes[heading].type != u"heading")
                 ++heading;
             RichTextTransaction transaction;
             transaction.updateNode({heading}, {{u"level"_s, 3}});
             m_state->apply(transaction);
         },
         u"כותרת"_s, Qt::RightToLeft, 5},
        {"a table row deleted",
         [&] {
             seal();
             RichTextTransaction transaction;
             transaction.deleteTableLine({m_state->document().topLevelTables().value(0).index}, RichTextTableAxis::row,
                                         1);
             m_state->apply(transaction);
         },
         u"א"_s, Qt::RightToLeft, 6},
        {"the table row back", [&] { m_state->undo(); }, u"مرحبا"_s, Qt::RightToLeft, 5},
    };
    int transactions = 0;
    for (const Step &step : steps) {
        const int before = changes;
        step.run();
        // Adds 1 for a step that changed anything. Nine do: typing, undo, redo, delete, split,
        // paste, the heading level, the row deletion and its undo. The loading steps and the look
        // at the other half of the split add nothing.
        transactions += changes > before;
        // One transaction is reported twice, before and after it applies. A count of 4 would mean
        // that setting a direction had issued a transaction of its own.
        EXPECT_EQ(changes - before, changes > before ? 2 : 0) << step.name << ": the step's own transaction only";
        EXPECT_EQ(directionOf(step.text), step.direction) << step.name;
        EXPECT_EQ(m_state->undoManager().undoSteps(), step.undoSteps) << step.name;
        // Looks at the whole document after each step, not just the block named in the table, so a
        // direction left stale elsewhere is caught as well.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            EXPECT_EQ(block.textDirection(), qtAutomaticDirection(block.text()))
                << step.name << ": " << block.text().toStdString();
    }
    EXPECT_EQ(transactions, 9);
    while (m_state->undoManager().canUndo())
        m_state->undo();
    EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*m_state), loaded)
        << "the directions are no part of what is saved";
    EXPECT_EQ(directionOf(u"שלום עולם"_s), Qt::RightToLeft);
    EXPECT_EQ(directionOf(u"Plan אבג"_s), Qt::LeftToRight);
}

TEST_F(MeetingMinutesSectionEditorTest, TheSectionTakesItsContentsHeightAndNeverLessThan120)
{
    open(u"one line"_s);
    ASSERT_TRUE(waitForHeight(120)) << m_section->sectionHeight();
    // Offset 8 is the end of "one line", so the twelve Enters add empty paragraphs below it and
    // the same number of Backspaces removes them again.
    m_state->setSelection(RichTextSelection::collapsed({0}, 8));
    for (int line = 0; line < 12; ++line)
        key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_section->sectionHeight() > 200; })) << m_section->sectionHeight();
    const qreal content = m_section->editor()->document()->size().height();
    EXPECT_NEAR(m_section->sectionHeight(), content + MeetingMinutesSectionEditor::kFooterHeight + 8, 0.5);
    // A widget's height is a whole number, so the fractional height is rounded up; rounding down
    // could cut off the last part of a pixel row.
    EXPECT_EQ(m_section->height(), int(std::ceil(m_section->sectionHeight())));
    EXPECT_EQ(m_section->editor()->verticalScrollBar()->maximum(), 0) << "the section itself never scrolls";
    for (int line = 0; line < 12; ++line)
        key(Qt::Key_Backspace);
    EXPECT_TRUE(waitForHeight(120)) << m_section->sectionHeight();
}

// What an editor's viewport repaints, from when it is reset.
class PaintedRegion final : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so this can live as a local
    // variable of a test.
    explicit PaintedRegion(QWidget *viewport) { viewport->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        // Returning false passes the event on, so the viewport still paints. The regions add up
        // over several paint events, which makes a late repaint of the whole viewport show as
        // well.
        return false;
    }
};

TEST_F(MeetingMinutesSectionEditorTest, AKeystrokeRepaintsItsLineAndNotTheWholeSection)
{
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines.append(u"Paragraph "_s + QString::number(i));
    open(lines.join(u"\n\n"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_section->sectionHeight() > 400; })) << m_section->sectionHeight();
    // "Paragraph 5" has 11 characters, so the caret stands at its end and the typed x makes
    // "Paragraph 5x".
    m_state->setSelection(RichTextSelection::collapsed({5}, 11));
    // Lets repaints still due from loading and from the new selection finish before the filter is
    // installed; counted in, they would hide what the key alone repaints.
    QTest::qWait(50);
    PaintedRegion painted(m_section->editor()->viewport());
    QTest::keyClick(m_section->editor(), Qt::Key_X, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
    // The wait above ends at the first paint. This one gives any further repaint time to arrive,
    // so that a delayed full one is not missed.
    QTest::qWait(50);
    EXPECT_EQ(blocks().at(5), u"paragraph:Paragraph 5x"_s);
    // The layout gives this rectangle in document coordinates. It can be compared with the
    // viewport's region because nothing is scrolled, so the two have the same origin.
    const QRectF line = m_section->editor()->document()->documentLayout()->blockBoundingRect(blockNumber(*m_state, 5));
    const QRect visible = m_section->editor()->viewport()->visibleRegion().boundingRect();
    EXPECT_TRUE(painted.region.boundingRect().contains(line.toAlignedRect().intersected(visible)));
    // Four line heights leave room for the caret and the edges of neighbouring lines, yet are far
    // below the height of thirty paragraphs.
    EXPECT_LT(painted.region.boundingRect().height(), 4 * line.height())
        << "painted " << painted.region.boundingRect().height() << " of " << visible.height();
}

TEST(MeetingMinutesSectionEditorEstimateTest, WithoutALayoutTheHeightFollowsTheEstimate)
{
    // The state is declared before the section that points to it, so it is destroyed after it. The
    // section is never shown, which is why no real layout height is available.
    RichTextEditorState state(QList<RichTextNode>(4, textNode(u"heading"_s, u"H"_s, {{u"level"_s, 1}})));
    MeetingMinutesSectionEditor section(&state);
    EXPECT_EQ(section.sectionHeight(), 120) << "a new section starts at the minimum";
    // The estimate for four level 1 headings is applied from the event loop and not in the
    // constructor, so it has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return section.sectionHeight() == 204; })) << section.sectionHeight();
}

TEST_F(MeetingMinutesSectionEditorTest, TheKeyboardReachesTheSectionAndAScreenReaderReadsItsText)
{
    open(u"# Decisions\n\nShip on Friday"_s);
    int focused = 0;
    QObject::connect(m_section, &MeetingMinutesSectionEditor::focused, [&] { ++focused; });
    m_after->setFocus();
    QTest::keyClick(m_after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(m_section->editor()->hasFocus());
    EXPECT_EQ(focused, 1);
    // Tab indents inside the section: Ctrl+Tab and Ctrl+Shift+Tab leave it (the field is both next and previous).
    QTest::keyClick(m_section->editor(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(m_after->hasFocus());
    QTest::keyClick(m_after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(m_section->editor()->hasFocus());
    QTest::keyClick(m_section->editor(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m_after->hasFocus());
    EXPECT_EQ(blocks(), (QStringList {u"heading:Decisions"_s, u"paragraph:Ship on Friday"_s}));
    // The name checked below is the section name given in open(), not text from the document, so a
    // screen reader can announce which section has the focus.
    QAccessibleInterface *editor = QAccessible::queryAccessibleInterface(m_section->editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->role(), QAccessible::EditableText);
    EXPECT_EQ(editor->text(QAccessible::Name), u"Overview"_s);
    ASSERT_NE(editor->textInterface(), nullptr);
    const QString text = editor->textInterface()->text(0, editor->textInterface()->characterCount());
    EXPECT_TRUE(text.contains(u"Ship on Friday"_s)) << text.toStdString();
}

TEST_F(MeetingMinutesSectionEditorTest, ADarkThemeRestylesTheOpenEditorAndKeepsItsSelectionAndHistory)
{
    open(u"text"_s);
    m_state->setSelection(RichTextSelection::collapsed({0}, 4));
    QTest::keyClicks(m_section->editor(), u" more"_s);
    // A copy, because the state's own selection could change during the restyling and would then
    // be compared with itself.
    const RichTextSelection selection = *m_state->selection();
    RichTextEditorWidget *editor = m_section->editor();
    // Reads the colour stored in the first text fragment's format, not the palette. The theme
    // change must therefore reformat text that is already there. It is a function so that each
    // call looks at the document afresh.
    const auto textColour
        = [&] { return blockNumber(*m_state, 0).begin().fragment().charFormat().foreground().color(); };
    const QColor light = textColour();
    EXPECT_EQ(light, nolkColors(m_section).textPrimary);
    NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic));
    const NolkColors dark = NolkColors::resolveLegacy(NolkThemeStyle::classic, Brightness::Dark);
    EXPECT_EQ(m_section->editor(), editor) << "the same editor";
    EXPECT_NE(textColour(), light);
    EXPECT_EQ(textColour(), nolkColors(m_section).textPrimary);
    EXPECT_EQ(editor->palette().color(QPalette::Text), nolkColors(m_section).actionAccent)
        << "Qt draws the caret in the palette's text colour: the accent";
    EXPECT_EQ(editor->palette().color(QPalette::Highlight), nolkColors(m_section).backgroundSelection);
    EXPECT_EQ(nolkColors(m_section).brightness, dark.brightness);
    EXPECT_EQ(*m_state->selection(), selection);
    EXPECT_TRUE(m_state->undoManager().canUndo());
}

TEST_F(MeetingMinutesSectionEditorTest, HeadingsQuotesAndInlineTextTakeTheMinutesLookAndTheNodesStayAsTheyWere)
{
    const QString markdown
        = u"# Title\n\n##### Small\n\n> quoted\n\nA **bold** and `code` with [a link](https://x.example)"_s;
    open(markdown);
    const QString before = MeetingMinutesEditorCodec::markdownFromEditorState(*m_state);
    // Finds the format of one character. Fragment positions count from the start of the document,
    // so the block's position is added to the offset. The end of a fragment is exclusive, which
    // gives a character on a border to the following fragment, and an offset past the text gives
    // an empty format that fails the checks.
    const auto formatAt = [&](int block, int offset) {
        const QTextBlock text = blockNumber(*m_state, block);
        for (auto it = text.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() <= text.position() + offset
                && text.position() + offset < fragment.position() + fragment.length())
                return fragment.charFormat();
        }
        return QTextCharFormat();
    };
    // Font sizes in a style may be fractional or unset while a font's pixel size is whole, so the
    // size is rounded, with 14 standing in for a missing one.
    const auto pixelSize = [](const NolkTextStyle &style) { return int(std::round(style.fontSize.value_or(14))); };
    const NolkColors light = nolkColors(m_section);
    const NolkTextStyle title = MeetingMinutesM08MarkdownStyles::heading(m_section, 1);
    EXPECT_EQ(formatAt(0, 1).font().pixelSize(), pixelSize(title));
    EXPECT_EQ(formatAt(0, 1).font().weight(), title.fontWeight);
    EXPECT_EQ(formatAt(1, 1).foreground().color(), light.textSecondary) << "level 5 is a caption";
    EXPECT_EQ(formatAt(2, 1).font().pixelSize(), pixelSize(MeetingMinutesM08MarkdownStyles::blockquoteText(m_section)));
    // The last block reads "A bold and code with a link" once the marks are gone. Offset 3 is the
    // o of "bold", 12 the o of "code" and 24 the i of "link", all inside their spans and away from
    // the borders.
    EXPECT_EQ(formatAt(3, 3).font().weight(), MeetingMinutesM08MarkdownStyles::strong(m_section).fontWeight);
    EXPECT_EQ(formatAt(3, 12).background().color(), light.backgroundSubtle);
    EXPECT_EQ(formatAt(3, 12).fontFamilies().toStringList().value(0), u"monospace"_s);
    EXPECT_EQ(formatAt(3, 24).foreground().color(), light.actionAccent);
    EXPECT_TRUE(formatAt(3, 24).fontUnderline());
    // Typed into a heading, text takes its look; the nodes and undo do not see it.
    m_state->setSelection(RichTextSelection::collapsed({0}, 5));
    QTest::keyClicks(m_section->editor(), u"s"_s);
    EXPECT_EQ(formatAt(0, 5).font().pixelSize(), pixelSize(title));
    NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic));
    EXPECT_EQ(formatAt(1, 1).foreground().color(), nolkColors(m_section).textSecondary);
    EXPECT_NE(nolkColors(m_section).textSecondary, light.textSecondary);
    // The typed letter must be the one difference. Colours and sizes that leaked into the nodes by
    // way of the restyling would show up here as extra marks.
    EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*m_state),
              QString(before).replace(u"# Title"_s, u"# Titles"_s));
    m_state->undoManager().seal();
    // A single undo has to bring back the loaded text. Had the change to the dark theme added an
    // undo step, this call would take back that step and leave "Titles" in place.
    m_state->undo();
    EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*m_state), before);
}

TEST(MeetingMinutesEditorDebugLogTest, LinesCarryTheEditorsTagAndAGuardedActionsThrowStopsThere)
{
    ScopedLogCapture capture;
    MeetingMinutesEditorDebugLog::tableHandle(u"pointerDown axis=row active=true"_s);
    // The arguments are message, stack and label. The label goes in brackets before the message
    // and the stack on a line after it; the next call leaves both out and gets neither brackets
    // nor a second line.
    MeetingMinutesEditorDebugLog::editorError(u"bad path"_s, u"#0 insertNodes"_s, u"transactionStream"_s);
    MeetingMinutesEditorDebugLog::editorError(u"no label"_s);
    bool ran = false;
    // The guard must stop the exception, since one that escaped would end the test before the
    // checks below. Its text becomes the message and the guard's name the label.
    MeetingMinutesEditorDebugLog::runGuarded(u"paste"_s, [&] {
        ran = true;
        throw std::runtime_error("decoder failed");
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(capture.lines(),
              (QStringList {u"[M08 Editor] table handle: pointerDown axis=row active=true"_s,
                            u"[M08 Editor] editor error (transactionStream): bad path\n#0 insertNodes"_s,
                            u"[M08 Editor] editor error: no label"_s,
                            u"[M08 Editor] editor error (paste): decoder failed"_s}));
}

QtMessageHandler currentMessageHandler()
{
    // Qt has no call that just reads the handler. Installing null puts the default one in place
    // and returns the former, which is then installed again at once, so messages sent in between
    // would go to the default handler.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    return current;
}

TEST(MeetingMinutesEditorDebugLogTest, SectionEditorsShareOneErrorLoggerAndTheLastOneRestoresTheHandler)
{
    // Taken before any section exists, because this is the handler that must be back once both are
    // gone.
    const QtMessageHandler before = currentMessageHandler();
    RichTextEditorState state;
    auto first = std::make_unique<MeetingMinutesSectionEditor>(&state);
    const QtMessageHandler installed = currentMessageHandler();
    EXPECT_NE(installed, before);
    auto second = std::make_unique<MeetingMinutesSectionEditor>(&state);
    EXPECT_EQ(MeetingMinutesEditorErrorLogger::installCount(), 2);
    EXPECT_EQ(currentMessageHandler(), installed) << "installed once";
    {
        ScopedLogCapture capture;
        // The file path in a message's context decides whether it counts as the editor's own. This
        // one names a file of the minutes editor and is also logged under the editor's tag, while
        // the chat page's message below is not. Both go on to the previous handler, hence one
        // debug line but two warnings.
        const QMessageLogger fromEditor("app/widgets/business/minutes_editor/rich_text_editor_widget.cpp", 12, "paint");
        fromEditor.warning("cursor out of range");
        QMessageLogger("app/pages/chat/chat_page.cpp", 40, "send").warning("elsewhere");
        EXPECT_TRUE(capture.contains(LogLevel::Debug, u"M08 Editor",
                                     u"editor error (qt): cursor out of "
                                     u"range\napp/widgets/business/minutes_editor/rich_text_editor_widget.cpp paint"));
        EXPECT_EQ(capture.count(LogLevel::Debug, u"M08 Editor"), 1) << "only the editor's own";
        EXPECT_EQ(capture.count(LogLevel::Warning, u"Qt"), 2) << "both still reach the previous handler";
    }
    // The section that installed the handler goes first, while the second still needs it. So the
    // handler must hang on the number of sections and not on the one that came first.
    first.reset();
    EXPECT_EQ(currentMessageHandler(), installed);
    second.reset();
    EXPECT_EQ(currentMessageHandler(), before);
    EXPECT_EQ(MeetingMinutesEditorErrorLogger::installCount(), 0);
}

TEST_F(MeetingMinutesSectionEditorTest, AnotherEditorStateMountsANewEditorFromTheMinimumHeight)
{
    open(u"a\n\nb\n\nc\n\nd\n\ne\n\nf"_s);
    // The first document must be taller than the minimum, or a height of 120 after the switch
    // would not show that the section had started over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_section->sectionHeight() > 120; })) << m_section->sectionHeight();
    // Watched, not compared: the new editor may take the old one's address.
    const QPointer<RichTextEditorWidget> before = m_section->editor();
    auto next = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(u"short"_s);
    // Starts at 0, so the 120 expected below can only come from the signal, which is connected
    // before the state is switched.
    qreal reported = 0;
    QObject::connect(m_section, &MeetingMinutesSectionEditor::sectionHeightChanged, [&](qreal h) { reported = h; });
    m_section->setEditorState(next.get());
    EXPECT_TRUE(before.isNull()) << "the old state's editor is gone";
    ASSERT_NE(m_section->editor(), nullptr);
    EXPECT_EQ(m_section->editor()->state(), next.get());
    // Counts the editors among the section's children, so an old one that was merely hidden would
    // be found as well.
    EXPECT_EQ(m_section->findChildren<RichTextEditorWidget *>().size(), 1);
    EXPECT_EQ(reported, 120);
    EXPECT_EQ(m_section->editor()->toPlainText(), u"short"_s);
    m_section->setEditorState(m_state.get());
    m_state = std::move(next);
}

TEST_F(MeetingMinutesSectionEditorTest, TheKeepFocusCounterHoldsTheKeyboardAndAReenableGivesItBack)
{
    open(u"text"_s);
    m_state->setSelection(RichTextSelection::collapsed({0}, 4));
    RichTextEditorWidget *editor = m_section->editor();
    // Raised twice to show that this is a counter and not a switch: after one lowering the
    // keyboard must still be held.
    m_state->raiseKeepFocus();
    m_state->raiseKeepFocus();
    m_after->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); })) << "a pointer elsewhere keeps the keyboard here";
    m_state->lowerKeepFocus();
    m_after->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); })) << "raised twice, lowered once";
    m_state->lowerKeepFocus();
    m_state->lowerKeepFocus();
    m_after->setFocus(Qt::MouseFocusReason);
    // Gives a pending return of the focus the chance to run. Without this the next check could
    // pass simply because it came too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_after->hasFocus());
    m_state->reenableKeyboard();
    EXPECT_TRUE(editor->hasFocus());
    // The character lands at the end of the text, so giving the keyboard back has also kept the
    // caret at offset 4.
    QTest::keyClicks(editor, u"!"_s);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:text!"_s}));
}

} // namespace
} // namespace nolk::test
