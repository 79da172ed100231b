/*
 * Holds a text as a list of pieces of at most kPiece UTF-16 units, each with its own runs; a run
 * is a length and an index into `forms`. append() and chop() work at the end of the last piece and
 * keep its runs' lengths adding up to its text, which toDelta() relies on when it slices.
 * takeDelta() hands the text out and leaves the object empty.
 */
#include "app/models/rich_text/rich_text_runs.h"

#include <algorithm>
#include <utility>

namespace nolk {

bool RichTextRuns::hasOneForm(const QList<QVariantMap> &knownForms) const
{
    if (isEmpty())
        return false;
    const int first = pieces.first().runs.first().form;
    for (const Piece &piece : pieces) {
        for (const Run &run : piece.runs) {
            // Different indexes may hold equal attributes, so the maps are compared only when the
            // indexes differ.
            if (run.form != first && knownForms.value(run.form) != knownForms.value(first))
                return false;
        }
    }
    return true;
}

void RichTextRuns::append(QStringView part, int form)
{
    while (!part.isEmpty()) {
        qsizetype room = pieces.isEmpty() ? 0 : kPiece - pieces.last().text.size();
        qsizetype take = std::min(room, part.size());
        // A surrogate pair isn't split between pieces: this piece ends one unit short and the pair
        // opens the next.
        if (take < part.size() && take > 0 && part.at(take - 1).isHighSurrogate())
            --take;
        if (take == 0) {
            // A text that reaches a second piece is long: its pieces are
            // allocated whole, so that none moves as it fills.
            pieces.append(Piece {});
            if (pieces.size() > 1)
                pieces.last().text.reserve(kPiece);
            continue;
        }
        Piece &piece = pieces.last();
        piece.text += part.first(take);
        // Runs are lengthened only within their piece; the same form carried into a new piece
        // starts a new run there.
        if (!piece.runs.isEmpty() && piece.runs.last().form == form)
            piece.runs.last().length += int(take);
        else
            piece.runs.append({int(take), form});
        m_size += take;
        part = part.sliced(take);
    }
}

void RichTextRuns::chop(qsizetype count)
{
    while (count > 0 && !pieces.isEmpty()) {
        Piece &piece = pieces.last();
        Run &run = piece.runs.last();
        const qsizetype take = std::min<qsizetype>(count, run.length);
        piece.text.chop(take);
        run.length -= int(take);
        m_size -= take;
        count -= take;
        // Emptied runs and pieces go at once, since the next pass takes the last of both. Chopping
        // 4 from runs of 3 and 2 removes the second and leaves 1 of the first.
        if (run.length == 0)
            piece.runs.removeLast();
        if (piece.runs.isEmpty())
            pieces.removeLast();
    }
}

void RichTextRuns::squeeze()
{
    for (Piece &piece : pieces) {
        piece.text.squeeze();
        piece.runs.squeeze();
    }
    pieces.squeeze();
}

RichTextDelta RichTextRuns::takeDelta()
{
    RichTextDelta delta;
    // A single run gives its string away uncopied.
    if (pieces.size() == 1 && pieces.first().runs.size() == 1)
        delta.append({std::move(pieces.first().text), forms.value(pieces.first().runs.first().form)});
    else
        delta = toDelta();
    *this = {};
    return delta;
}

RichTextDelta RichTextRuns::toDelta() const
{
    RichTextDelta delta;
    for (const Piece &piece : pieces) {
        qsizetype at = 0;
        for (const Run &run : piece.runs) {
            const QVariantMap &attributes = forms.value(run.form);
            const QStringView text = QStringView(piece.text).sliced(at, run.length);
            at += run.length;
            // A run cut by a piece's end, or equal forms at two indexes, still make one run.
            if (!delta.isEmpty() && delta.last().attributes == attributes)
                delta.last().text += text;
            else
                delta.append({text.toString(), attributes});
        }
    }
    return delta;
}

} // namespace nolk
