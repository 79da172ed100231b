#pragma once

#include "app/widgets/business/composer/chat_input.h"

#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>

namespace nolk {

// The composer's text field: it tells an input method's composition apart
// and hands Enter, paste, undo and its context menu to the composer.
class ChatInput::Field final : public QPlainTextEdit {
public:
    explicit Field(ChatInput *owner)
        : QPlainTextEdit(owner)
        , m_owner(owner)
    {
        setObjectName(QStringLiteral("chat-input-field"));
        setFrameShape(QFrame::NoFrame);
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setInputMethodHints(Qt::ImhMultiLine);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        document()->setDocumentMargin(0);
    }

    // An input method is composing: its preedit text is not in the document yet.
    bool isComposing() const { return m_composing; }
    bool hadCaret() const { return m_hadCaret; }
    void defaultPaste() { QPlainTextEdit::paste(); }
    void defaultUndo() { QPlainTextEdit::undo(); }

protected:
    void inputMethodEvent(QInputMethodEvent *event) override
    {
        m_composing = !event->preeditString().isEmpty();
        QPlainTextEdit::inputMethodEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_owner->handleInputKeyEvent(event))
            return;
        if (event->matches(QKeySequence::Paste)) {
            m_owner->composerPaste();
            return;
        }
        if (event->matches(QKeySequence::Undo)) {
            m_owner->composerUndo();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override { m_owner->showFieldContextMenu(event->globalPos()); }

    void focusInEvent(QFocusEvent *event) override
    {
        m_hadCaret = true;
        QPlainTextEdit::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        // A composition does not outlive the focus.
        m_composing = false;
        QPlainTextEdit::focusOutEvent(event);
    }

private:
    ChatInput *m_owner;
    bool m_composing = false;
    bool m_hadCaret = false;
};

} // namespace nolk
