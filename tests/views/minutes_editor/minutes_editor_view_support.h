#pragma once

#include "app/models/rich_text/rich_text_editor_state.h"

#include <QtCore/QStringList>

namespace nolk::test {

// The top-level blocks as "type:text", what the editor tests compare.
inline QStringList richTextTopLevelBlocks(const RichTextEditorState &state)
{
    QStringList out;
    for (const RichTextNode &node : state.document().root().children)
        out.append(node.type + u':' + node.text());
    return out;
}

} // namespace nolk::test
