#pragma once

#include "app/models/rich_text/rich_text_node.h"
#include "app/models/rich_text/rich_text_runs.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace nolk {

class RichTextEditorState;

// Writes read nodes into an editor's state a part a turn, so that no turn
// writes a long document (a line of a megabyte) whole: whole nodes while
// they fit in a turn's characters, a long node's text continued over the
// next turns, each part let go of once written. A long text held compactly
// becomes a delta only a turn's part at a time. The state is loading until
// the last part is in; the writing enters no history. Gone with its state,
// or when deleted.
class RichTextDocumentLoader final : public QObject {
    Q_OBJECT
public:
    // About this many characters a turn: some 10 ms of Qt's writing of formatted text.
    static constexpr qsizetype kWrittenPerTurn = 65536;

    // A node with a long text in `longTexts` (by its index) gets that text.
    RichTextDocumentLoader(RichTextEditorState *state, QList<RichTextNode> nodes, RichTextLongTexts longTexts = {},
                           QObject *parent = nullptr);
    ~RichTextDocumentLoader() override;

    // Writes the first part now and the rest in the turns after it.
    void start();
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // The whole document is in the state; it is still loading until the receiver ends that.
    void finished();

private:
    void writeTurn();
    // The next up to `budget` characters of the current node's text.
    RichTextDelta takeText(qsizetype budget);
    RichTextDelta takeLongText(RichTextRuns &runs, qsizetype budget);

    QPointer<RichTextEditorState> m_state;
    QList<RichTextNode> m_nodes;
    RichTextLongTexts m_longTexts;
    qsizetype m_piece = 0; // in a long text, the piece the next part starts in
    qsizetype m_textAt = 0; // and where in it the run the next part starts in begins
    qsizetype m_next = 0; // the node being written, or the next one to go in whole
    qsizetype m_run = 0; // in its text, the run the next part starts in
    qsizetype m_inRun = 0; // and the characters of that run already written
    int m_written = 0; // the node's characters already in the document (0: not yet in)
    bool m_finished = false;
};

} // namespace nolk
