#pragma once

#include "app/services/code/code_highlight_module.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace nolk {

// The grammar for a code block's language, from the first word of its fence
// info ("c++", "py", "sh", "tsx", …); none when no grammar is named.
std::optional<QString> codeHighlightLanguage(QStringView info);

// Whether the highlighting library is there and has the grammar.
bool codeHighlightAvailable(const QString &language);

// Highlights code on the highlighter's own thread, one block at a time in the
// order asked; done runs on the receiver's thread with the spans, or none
// when the code could not be highlighted. Nothing runs once the receiver is
// gone, and a block asked for again is answered from memory.
void highlightCodeBlock(QObject *receiver, QString language, QString code,
                        std::function<void(std::optional<QList<CodeHighlightSpan>>)> done);

} // namespace nolk
