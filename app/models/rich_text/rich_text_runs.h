#pragma once

#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace nolk {

// Rich text held compactly: its characters in pieces of at most kPiece, each
// with its runs as a length and an index into attribute maps. A run of a
// long line costs eight bytes instead of a string and a map of its own, and
// no piece grows by copying the text before it.
struct RichTextRuns {
    static constexpr qsizetype kPiece = 65536;

    struct Run {
        int length = 0;
        int form = 0; // index into forms

        friend bool operator==(const Run &, const Run &) = default;
    };
    struct Piece {
        QString text;
        QList<Run> runs;
    };

    QList<Piece> pieces;
    QList<QVariantMap> forms;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Whether all of the text has one set of attributes (one run however the pieces cut it).
    bool hasOneForm(const QList<QVariantMap> &knownForms) const;
    QChar last() const { return isEmpty() ? QChar() : pieces.last().text.back(); }

    // Text with the attributes of forms[form], joined to the last run when
    // that has the same form; a surrogate pair stays in one piece.
    void append(QStringView part, int form);
    // The last `count` characters dropped.
    void chop(qsizetype count);
    // What the appends reserved and did not use given back.
    void squeeze();
    RichTextDelta toDelta() const;
    // The same, emptying this: a text of one run moves into the delta uncopied.
    RichTextDelta takeDelta();

private:
    qsizetype m_size = 0;
};

// The long texts of top-level nodes by the node's index; such a node's own delta is empty.
using RichTextLongTexts = QHash<qsizetype, RichTextRuns>;

} // namespace nolk

Q_DECLARE_TYPEINFO(nolk::RichTextRuns::Run, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(nolk::RichTextRuns::Piece, Q_RELOCATABLE_TYPE);
