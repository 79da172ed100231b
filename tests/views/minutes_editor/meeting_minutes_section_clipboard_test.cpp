/*
 * Drives a minutes section editor with key presses, context menu actions and drag events, then
 * checks what reaches the document and the clipboard. Both tests loop over a table of gestures, so
 * different ways to paste, copy or cut are held to the same result. Each round calls open() for a
 * fresh window and state, runs one gesture, and reads the outcome from m_state or the application
 * clipboard. open() must come first, since the other helpers go through pointers it sets.
 */
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A minutes section editor in a window on the light theme.
class MeetingMinutesSectionClipboardTest : public ::testing::Test {
public:
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void open(const QString &markdown)
    {
        // The editor of the last one goes before its state.
        m_window.reset();
        m_state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        m_window = std::make_unique<QWidget>();
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(m_window.get());
        // The window owns the section, while the state is passed as a raw pointer and stays owned
        // by the fixture.
        m_section = new MeetingMinutesSectionEditor(m_state.get(), m_window.get());
        layout->addWidget(m_section);
        layout->addStretch();
        m_window->resize(560, 720);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        editor()->setFocus();
    }
    void TearDown() override
    {
        // The clipboard belongs to the whole application, so text left here would reach the next
        // test.
        QGuiApplication::clipboard()->clear();
        m_window.reset();
        m_state.reset();
    }
    RichTextEditorWidget *editor() const { return m_section->editor(); }
    // Runs the action of the editor's context menu called `name`.
    void triggerMenu(const QString &name)
    {
        // The menu is never shown: its action is looked up by object name and triggered directly.
        std::unique_ptr<QMenu> menu(editor()->createEditorContextMenu(QPoint()));
        QAction *action = menu->findChild<QAction *>(name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        // trigger() does nothing on a disabled action, so without this check the gesture would be
        // skipped silently.
        ASSERT_TRUE(action->isEnabled()) << name.toStdString();
        action->trigger();
    }
    QStringList topLevelTypes() const
    {
        // Lists only the direct children of the root, in document order.
        QStringList out;
        for (const RichTextNode &node : m_state->document().root().children)
            out.append(node.type);
        return out;
    }

    // Declared before m_window, so it is also destroyed after it.
    std::unique_ptr<RichTextEditorState> m_state;
    std::unique_ptr<QWidget> m_window;
    // Dangles once m_window is reset, until open() sets it again.
    MeetingMinutesSectionEditor *m_section = nullptr;
};

TEST_F(MeetingMinutesSectionClipboardTest, EveryPasteGestureImportsATableAsATable)
{
    const QString table = u"| Step | State |\n| --- | --- |\n| Dual write | done |"_s;
    const struct {
        const char *name;
        std::function<void(MeetingMinutesSectionClipboardTest &)> paste;
    } gestures[] = {
        {"Ctrl+V", [](auto &t) { QTest::keyClick(t.editor(), Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [](auto &t) { QTest::keyClick(t.editor(), Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the context menu's Paste", [](auto &t) { t.triggerMenu(u"edit-paste"_s); }},
        {"a drop",
         [&table](auto &t) {
             // The events keep only a pointer to this data, so it has to outlive both of them.
             QMimeData data;
             data.setText(table);
             QWidget *viewport = t.editor()->viewport();
             EXPECT_TRUE(viewport->acceptDrops());
             // Centred, 4 pixels above the bottom edge: a 500 by 200 viewport gives (250, 196).
             const QPointF at(viewport->width() / 2.0, viewport->height() - 4.0);
             QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
             QApplication::sendEvent(viewport, &enter);
             ASSERT_TRUE(enter.isAccepted()) << "the editor takes the drag";
             QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
             QApplication::sendEvent(viewport, &drop);
             EXPECT_TRUE(drop.isAccepted());
             EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "a drop never moves text";
         }},
    };
    for (const auto &gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        open(u"Before"_s);
        m_section->focusLastLine();
        // The drop ignores this and brings the same text in its own QMimeData.
        QGuiApplication::clipboard()->setText(table);
        gesture.paste(*this);
        QCoreApplication::processEvents();
        EXPECT_TRUE(topLevelTypes().contains(RichTextNodeType::table)) << topLevelTypes().join(u' ').toStdString();
        const QString markdown = MeetingMinutesEditorCodec::markdownFromEditorState(*m_state);
        EXPECT_TRUE(markdown.contains(u"| Dual write | done |"_s)) << markdown.toStdString();
        // Pipes belong to the markdown form only. Rows pasted as plain lines would leave them in
        // the text document.
        EXPECT_FALSE(m_state->document().textDocument()->toPlainText().contains(u'|'))
            << "no line of pipes: " << m_state->document().textDocument()->toPlainText().toStdString();
    }
}

TEST_F(MeetingMinutesSectionClipboardTest, EveryCopyGestureKeepsTheTableHints)
{
    const QString markdown
        = u"Latency\n\n<!-- nolk-table:no-header-row -->\n| p50 | 380 ms |\n| p90 | 470 ms |\n\nAfter"_s;
    const struct {
        const char *name;
        std::function<void(MeetingMinutesSectionClipboardTest &)> copy;
        // True for the cut gestures, which must also take the table out of the document.
        bool removes;
    } gestures[] = {
        {"Ctrl+C", [](auto &t) { QTest::keyClick(t.editor(), Qt::Key_C, Qt::ControlModifier); }, false},
        {"Ctrl+Insert", [](auto &t) { QTest::keyClick(t.editor(), Qt::Key_Insert, Qt::ControlModifier); }, false},
        {"the context menu's Copy", [](auto &t) { t.triggerMenu(u"edit-copy"_s); }, false},
        {"Ctrl+X", [](auto &t) { QTest::keyClick(t.editor(), Qt::Key_X, Qt::ControlModifier); }, true},
        {"the context menu's Cut", [](auto &t) { t.triggerMenu(u"edit-cut"_s); }, true},
    };
    for (const auto &gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        open(markdown);
        // Selects from the start of "Latency" to the end of "After", so the table lies wholly
        // inside the selection.
        QTest::keyClick(editor(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(editor(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
        ASSERT_TRUE(m_state->selection() && !m_state->selection()->isCollapsed());
        // Cleared so that text from the gesture before can't satisfy the checks below.
        QGuiApplication::clipboard()->clear();
        gesture.copy(*this);
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(copied.contains(u"<!-- nolk-table:no-header-row -->"_s)) << copied.toStdString();
        EXPECT_TRUE(copied.contains(u"| p90 | 470 ms |"_s)) << copied.toStdString();
        // With Ctrl+X, removes is true and no table may remain; with Ctrl+C it is false and the
        // table must still be there.
        EXPECT_EQ(topLevelTypes().contains(RichTextNodeType::table), !gesture.removes);
    }
}

} // namespace
} // namespace nolk::test
