#include "app/models/rich_text/rich_text_document_loader.h"

#include "app/models/rich_text/rich_text_editor_state.h"
#include "runtime/memory/freed_pages.h"

#include <QtCore/QTimer>

#include <utility>

namespace nolk {

RichTextDocumentLoader::RichTextDocumentLoader(RichTextEditorState *state, QList<RichTextNode> nodes,
                                               RichTextLongTexts longTexts, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_nodes(std::move(nodes))
    , m_longTexts(std::move(longTexts))
{
}

RichTextDocumentLoader::~RichTextDocumentLoader() = default;

void RichTextDocumentLoader::start()
{
    writeTurn();
}

RichTextDelta RichTextDocumentLoader::takeText(qsizetype budget)
{
    RichTextDelta &delta = m_nodes[m_next].delta;
    RichTextDelta part;
    while (budget > 0 && m_run < delta.size()) {
        RichTextInsert &run = delta[m_run];
        const qsizetype runLength = run.text.size();
        qsizetype take = std::min(budget, runLength - m_inRun);
        // Never between the two halves of a surrogate pair.
        if (m_inRun + take < runLength && take > 1 && run.text.at(m_inRun + take - 1).isHighSurrogate())
            --take;
        // What is written goes from here: a long text is held twice only a part at a time.
        if (m_inRun == 0 && take == runLength)
            part.append(std::exchange(run, {}));
        else
            part.append({run.text.mid(m_inRun, take), run.attributes});
        budget -= take;
        m_inRun += take;
        if (m_inRun == runLength) {
            run = {};
            ++m_run;
            m_inRun = 0;
        }
    }
    return part;
}

RichTextDelta RichTextDocumentLoader::takeLongText(RichTextRuns &runs, qsizetype budget)
{
    RichTextDelta part;
    while (budget > 0 && m_piece < runs.pieces.size()) {
        RichTextRuns::Piece &piece = runs.pieces[m_piece];
        const RichTextRuns::Run &run = piece.runs.at(m_run);
        qsizetype take = std::min(budget, run.length - m_inRun);
        const qsizetype from = m_textAt + m_inRun;
        if (m_inRun + take < run.length && take > 1 && piece.text.at(from + take - 1).isHighSurrogate())
            --take;
        const QVariantMap &attributes = runs.forms.value(run.form);
        // A run a piece's end cut goes on as one.
        if (!part.isEmpty() && part.last().attributes == attributes)
            part.last().text += QStringView(piece.text).sliced(from, take);
        else
            part.append({piece.text.mid(from, take), attributes});
        budget -= take;
        m_inRun += take;
        if (m_inRun < run.length)
            continue;
        m_textAt += run.length;
        m_inRun = 0;
        if (++m_run < piece.runs.size())
            continue;
        // What is written goes a piece at a time.
        piece = {};
        ++m_piece;
        m_run = 0;
        m_textAt = 0;
    }
    return part;
}

void RichTextDocumentLoader::writeTurn()
{
    if (!m_state || m_finished)
        return;
    RichTextTransaction transaction;
    qsizetype budget = kWrittenPerTurn;
    QList<RichTextNode> whole;
    const auto flushWhole = [&] {
        if (whole.isEmpty())
            return;
        const int at = int(m_next - whole.size());
        transaction.insertNodes({at}, whole);
        whole.clear();
    };
    while (budget > 0 && m_next < m_nodes.size()) {
        RichTextNode &node = m_nodes[m_next];
        const auto longText = m_longTexts.find(m_next);
        RichTextRuns *runs = longText == m_longTexts.end() ? nullptr : &*longText;
        const qsizetype length = runs ? runs->size() : richTextLength(node.delta);
        if (m_written == 0 && !runs
            && (length <= budget || node.type == RichTextNodeType::table || node.delta.isEmpty())) {
            // A table goes in whole: its rows are written as short bands anyway.
            whole.append(std::exchange(node, {}));
            budget -= std::max<qsizetype>(length, 1);
            ++m_next;
            continue;
        }
        flushWhole();
        const RichTextDelta part = runs ? takeLongText(*runs, budget) : takeText(budget);
        const qsizetype partLength = richTextLength(part);
        if (m_written == 0) {
            // The node with its first part (and its children), its text continued in the next turns.
            RichTextNode first;
            first.type = node.type;
            first.attributes = node.attributes;
            first.layout = node.layout;
            first.children = std::exchange(node.children, {});
            first.delta = part;
            transaction.insertNode({int(m_next)}, first);
        } else {
            transaction.insertDelta({int(m_next)}, m_written, part);
        }
        m_written += int(partLength);
        budget -= partLength;
        if (runs ? m_piece >= runs->pieces.size() : m_run >= node.delta.size()) {
            if (runs)
                m_longTexts.erase(longText);
            ++m_next;
            m_run = 0;
            m_inRun = 0;
            m_textAt = 0;
            m_piece = 0;
            m_written = 0;
        }
    }
    flushWhole();
    if (!transaction.isEmpty())
        m_state->apply(transaction, {.recordUndo = false}, false);
    // Nodes read on a worker were allocated in its allocator arena (glibc):
    // what is freed here of them stays with that arena, and the document
    // would grow on top of it. What a turn wrote goes back at its end.
    giveFreedPagesBack();
    if (m_next < m_nodes.size()) {
        QTimer::singleShot(0, this, &RichTextDocumentLoader::writeTurn);
        return;
    }
    m_finished = true;
    Q_EMIT finished();
}

} // namespace nolk
