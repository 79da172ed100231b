/*
 * Checks what text a mouse drag, a keyboard selection or a select-all yields when it spans several
 * text pieces, and where line breaks appear in it. The fixture builds one selection area over a
 * column of messages, and most tests fill that column through a helper that wraps each message in
 * a container adding the breaks. They then send real Qt mouse or key events, or call the area
 * directly, and compare its selected text with an exact string. The last tests cover accessibility
 * and scrolling during a held drag, the latter on a fake clock.
 */
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"
#include "tests/support/fake_clock.h"
#include "tests/views/chat_markdown/chat_markdown_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class LineBreakSelectionViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because add() below comes from it.
        DesignViewTest::SetUp();
        m_area = new SelectionArea();
        m_content = new QWidget();
        m_messages = new QVBoxLayout(m_content);
        m_area->setContent(m_content);
        add(m_area);
    }

    // A message of pieces, each its own text, in a container.
    QList<SelectableText *> addMessage(const QStringList &texts, bool trailingLineBreak = true)
    {
        auto *body = new QWidget();
        auto *column = new QVBoxLayout(body);
        QList<SelectableText *> pieces;
        for (const QString &text : texts) {
            auto *piece = new SelectableText(body);
            piece->setPlainText(text);
            column->addWidget(piece);
            pieces.append(piece);
        }
        // The flag decides whether the message gets a break after its last piece once it is
        // selected to its end. Settling before returning lets the layout place the pieces, whose
        // positions drag() needs.
        m_messages->addWidget(new LineBreakSelectionContainer(body, trailingLineBreak));
        settle();
        return pieces;
    }

    void drag(SelectableText *from, int fromOffset, SelectableText *to, int toOffset)
    {
        // Both offsets are turned into points inside the pieces, so the selection runs from
        // fromOffset up to, but not including, toOffset when dragging forwards.
        dragAcross(from, pointAtOffset(from, fromOffset), to, pointAtOffset(to, toOffset));
    }

    SelectionArea *m_area = nullptr;
    QWidget *m_content = nullptr;
    // The layout installed on m_content, so a widget added to it becomes a child of m_content.
    QVBoxLayout *m_messages = nullptr;
};

TEST_F(LineBreakSelectionViewTest, TwoParagraphsOfOneReplyCopyOnSeparateLines)
{
    const QList<SelectableText *> reply = addMessage({u"First paragraph"_s, u"Second paragraph"_s});
    drag(reply[0], 0, reply[1], 6);
    EXPECT_EQ(m_area->selectedText(), u"First paragraph\nSecond"_s);
}

TEST_F(LineBreakSelectionViewTest, FromTheMiddleOfOneMessageToTheMiddleOfTheNext)
{
    const QList<SelectableText *> first = addMessage({u"hello world"_s});
    const QList<SelectableText *> second = addMessage({u"next message"_s});
    // Offset 6 is the "w" of "world" and offset 4 is the space after "next". The first message is
    // selected to its end, so its trailing break separates the two parts.
    drag(first[0], 6, second[0], 4);
    EXPECT_EQ(m_area->selectedText(), u"world\nnext"_s);
}

TEST_F(LineBreakSelectionViewTest, ASelectionEndingInsideAMessageAddsNoBreak)
{
    const QList<SelectableText *> message = addMessage({u"one"_s, u"two three"_s});
    // Starts after the "o" of "one" and stops after "two". The container has its trailing break
    // turned on, yet none is added, because " three" stays unselected.
    drag(message[0], 1, message[1], 3);
    EXPECT_EQ(m_area->selectedText(), u"ne\ntwo"_s);
}

TEST_F(LineBreakSelectionViewTest, AMessageSelectedToItsEndGetsOneTrailingBreak)
{
    const QList<SelectableText *> ends = addMessage({u"alpha"_s, u"beta"_s});
    const QList<SelectableText *> endsInBreak = addMessage({u"code\n"_s});
    const QList<SelectableText *> untouched = addMessage({u"gamma"_s});
    const QList<SelectableText *> noTrailing = addMessage({u"delta"_s}, false);
    m_area->selectAll();
    // "beta" and "gamma" each get a break from their container, "code\n" keeps just its own, and
    // "delta" gets none because its flag is false.
    EXPECT_EQ(m_area->selectedText(), u"alpha\nbeta\ncode\ngamma\ndelta"_s);

    // The end offset is 5, past the newline that belongs to the text itself, so this message too
    // is selected to its end.
    drag(ends[0], 0, endsInBreak[0], endsInBreak[0]->length());
    EXPECT_EQ(m_area->selectedText(), u"alpha\nbeta\ncode\n"_s) << "no second break after a text's own";
    Q_UNUSED(untouched);
    Q_UNUSED(noTrailing);
}

TEST_F(LineBreakSelectionViewTest, AContainerWithNothingSelectedContributesNothing)
{
    const QList<SelectableText *> first = addMessage({u"first"_s});
    addMessage({u"unselected"_s});
    drag(first[0], 0, first[0], 3);
    EXPECT_EQ(m_area->selectedText(), u"fir"_s);
    m_area->clearSelection();
    EXPECT_FALSE(m_area->hasSelection());
    EXPECT_EQ(m_area->selectedText(), QString());
}

TEST_F(LineBreakSelectionViewTest, TheKeyboardExtendsSelectsAllAndCopies)
{
    const QList<SelectableText *> first = addMessage({u"ab"_s});
    const QList<SelectableText *> second = addMessage({u"cd"_s});
    m_area->setFocus();
    // With nothing selected before, extending to the right starts at the first piece. Two presses
    // take "a" and "b", which completes the message and brings in its trailing break.
    QTest::keyClick(m_area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(m_area, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(m_area->selectedText(), u"ab\n"_s);
    QTest::keyClick(m_area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(m_area, Qt::Key_Right, Qt::ShiftModifier);
    // Four presses give three letters: one of them is spent crossing from the first piece to the
    // second and adds no text.
    EXPECT_EQ(m_area->selectedText(), u"ab\nc"_s);
    QTest::keyClick(m_area, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(m_area->selectedText(), u"ab\n"_s);

    QTest::keyClick(m_area, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_area, Qt::Key_C, Qt::ControlModifier);
    // Selected in full, the last message also ends in its container's break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"ab\ncd\n"_s);
    QTest::keyClick(m_area, Qt::Key_Escape);
    EXPECT_FALSE(m_area->hasSelection());
    EXPECT_TRUE(first[0]->selectedText().isEmpty());
    EXPECT_TRUE(second[0]->selectedText().isEmpty());
}

TEST_F(LineBreakSelectionViewTest, ButtonsAndTableScrollbarsAreNeverSelected)
{
    auto *button = new QPushButton(u"Regenerate"_s);
    m_messages->addWidget(button);
    // The repeated cell text is 300 characters long, to make the table wider than the view.
    auto *reply
        = new ChatMarkdown(u"Intro\n\n| a | b |\n|---|---|\n| "_s + u"wide "_s.repeated(60) + u"| x |\n"_s, false);
    m_messages->addWidget(new LineBreakSelectionContainer(reply, true));
    settle();
    m_area->selectAll();
    const QString text = m_area->selectedText();
    EXPECT_FALSE(text.contains(u"Regenerate"_s));
    // Each table cell is a line of its own, in reading order, with the header cells first.
    EXPECT_TRUE(text.startsWith(u"Intro\na\nb\nwide"_s)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"\nx\n"_s)) << text.toStdString();

    // A press on the button keeps the selection; the button takes it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(m_area->hasSelection());
}

TEST_F(LineBreakSelectionViewTest, AScreenReaderReadsThePiecesSelection)
{
    const QList<SelectableText *> message = addMessage({u"spoken text"_s});
    drag(message[0], 0, message[0], 6);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(message[0]);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), u"spoken text"_s);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->selectionCount(), 1);
    // Starting from -1 makes the checks below fail if selection() writes nothing.
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 6);
    EXPECT_EQ(text->text(start, end), u"spoken"_s);
}

// Forty lines in a view 120 high: a drag held below it scrolls on while the
// button is down, taking the selection to the line at the edge.
TEST_F(LineBreakSelectionViewTest, ADragHeldPastTheViewsEdgeScrollsAndExtendsUntilReleased)
{
    // Time moves only through advance(), so the scrolling during a held drag is tested without
    // real waiting.
    ScopedFakeClock clock;
    auto *scroller = new QScrollArea();
    scroller->setWidgetResizable(true);
    scroller->setFixedHeight(120);
    auto *column = new QWidget();
    auto *lines = new QVBoxLayout(column);
    QList<SelectableText *> pieces;
    for (int i = 0; i < 40; ++i) {
        auto *piece = new SelectableText(column);
        piece->setPlainText(u"line "_s + QString::number(i));
        lines->addWidget(piece);
        pieces.append(piece);
    }
    scroller->setWidget(column);
    m_messages->addWidget(scroller);
    settle();
    QScrollBar *bar = scroller->verticalScrollBar();
    // Without room to scroll, the checks on the bar's value below would prove nothing.
    ASSERT_GT(bar->maximum(), 0);

    SelectableText *first = pieces.first();
    const QPoint start = pointAtOffset(first, 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), first->mapToGlobal(QPointF(start)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(first, &press);
    // Takes a point in the viewport but sends the event to the pressed piece. The position is
    // mapped anew on each call, as scrolling moves that piece.
    const auto moveTo = [&](QPoint inViewport, Qt::MouseButtons buttons, QEvent::Type type) {
        const QPointF global = scroller->viewport()->mapToGlobal(QPointF(inViewport));
        QMouseEvent event(type, first->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(first, &event);
    };
    const QPoint below(10, scroller->viewport()->height() + 40);
    moveTo(below, Qt::LeftButton, QEvent::MouseMove);
    // Taken after the move but before time advances, so any growth comes from the scrolling alone.
    const QString before = m_area->selectedText();

    clock->advance(std::chrono::milliseconds(300));
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0) << "held below the view, it scrolls";
    EXPECT_GT(m_area->selectedText().size(), before.size()) << "and the selection follows the lines shown";
    // These pieces sit in a plain widget with no line break container, so their texts join
    // directly.
    EXPECT_TRUE(m_area->selectedText().startsWith(u"line 0line 1"_s)) << m_area->selectedText().toStdString();

    moveTo(below, Qt::NoButton, QEvent::MouseButtonRelease);
    clock->advance(std::chrono::milliseconds(300));
    EXPECT_EQ(bar->value(), scrolled) << "released, it stops";

    // Back inside the view, a held drag does not scroll.
    QApplication::sendEvent(first, &press);
    // The point is 20 below the viewport's top, well within its height.
    moveTo(QPoint(10, 20), Qt::LeftButton, QEvent::MouseMove);
    clock->advance(std::chrono::milliseconds(300));
    EXPECT_EQ(bar->value(), scrolled);
    // Ends the second drag, so the test does not finish with the button held.
    moveTo(QPoint(10, 20), Qt::NoButton, QEvent::MouseButtonRelease);
}

} // namespace
} // namespace nolk::test
