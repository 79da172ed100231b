#pragma once

#include "app/models/chat/chat_content.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The plain text of a reply that copy and read-aloud use: each block's share
// joined by line breaks (the fallback text when there are no blocks), without
// strong tags outside code fences, internal tags or source icons, "\n"
// written out as a break outside code and formulas, and runs of blank lines
// folded into one break.
QString buildCopyableAssistantText(const QList<ChatContentBlock> &blocks, const QString &fallbackText);

// What one block adds: a text block's text (a command with its "/", a card's
// markdown content); thoughts, progress, connector blocks and every other
// type add nothing.
std::optional<QString> copyableTextFromContentBlock(const ChatContentBlock &block);

QString withCommandSlashPrefix(const QString &text);
QString stripStrongTagsOutsideMarkdownCodeFences(const QString &text);
// Each backslash and "n" becomes a line break, except in fenced code, code
// spans and formulas, where it is code ("\n".join) or TeX (\nabla).
QString expandLiteralLineBreaksOutsideCode(const QString &text);
// Two or more line breaks in a row (each may be followed by tabs or spaces)
// become one.
QString normalizeCopiedNewlines(const QString &text);

// The content id a reply's feedback goes under: the first text block of the
// body, abstract, bubble, report and command sub-types in that order that has
// one, else the first block with one.
std::optional<QString> resolveMessageFeedbackContentId(const QList<ChatContentBlock> &blocks);

} // namespace nolk
