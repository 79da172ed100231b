#pragma once

#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace nolk {

// Rich text held compactly: its characters in one string and its runs as a
// length and an index into attribute maps. A run of a long line costs eight
// bytes instead of a string and a map of its own.
struct RichTextRuns {
    struct Run {
        int length = 0;
        int form = 0; // index into forms

        friend bool operator==(const Run &, const Run &) = default;
    };

    QString text;
    QList<Run> runs;
    QList<QVariantMap> forms;

    // Text with the attributes of forms[form], joined to the last run when that has the same form.
    void append(QStringView part, int form);
    // The runs between `offset` and `offset + length`, as a delta.
    RichTextDelta slice(qsizetype offset, qsizetype length) const;
    RichTextDelta toDelta() const { return slice(0, text.size()); }
};

// The long texts of top-level nodes by the node's index; such a node's own delta is empty.
using RichTextLongTexts = QHash<qsizetype, RichTextRuns>;

} // namespace nolk

Q_DECLARE_TYPEINFO(nolk::RichTextRuns::Run, Q_PRIMITIVE_TYPE);
