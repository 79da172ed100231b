/*
 * Puts minutes markdown on the plain-text clipboard and reads it back. Copying encodes the
 * selected nodes through MeetingMinutesEditorCodec; pasting lets the codec judge the text, which
 * then goes in either as decoded markdown or line by line as paragraphs. The shortcut handlers
 * wrap these two paths, and their return value says whether the key was taken.
 */
#include "app/services/meeting/minutes/meeting_minutes_clipboard_commands.h"

#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kMinutesCopyKey = u"meeting minutes copy as markdown"_s;
const QString kMinutesPasteKey = u"meeting minutes paste markdown"_s;
const QString kMinutesPastePlainKey = u"meeting minutes paste markdown plain"_s;

bool pasteMinutesClipboard(RichTextEditorState &state)
{
    // Without a selection there is no place to paste, so the key is left untaken; an empty
    // clipboard with a selection still takes it.
    if (!state.selection())
        return false;
    // Only the plain text counts: a clipboard of HTML alone pastes nothing.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    meetingMinutesPasteText(state, clipboard ? clipboard->text() : QString());
    return true;
}

} // namespace

std::optional<QString> meetingMinutesSelectionMarkdown(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection || selection->isCollapsed())
        return std::nullopt;
    const QList<RichTextNode> nodes = state.selectedNodes(*selection);
    if (nodes.isEmpty())
        return std::nullopt;
    return MeetingMinutesEditorCodec::markdownFromNodes(nodes);
}

void meetingMinutesPasteText(RichTextEditorState &state, const QString &clipboardText)
{
    const QString text = clipboardText.trimmed();
    if (text.isEmpty())
        return;
    if (MeetingMinutesEditorCodec::shouldImportAsMeetingMinutesMarkdown(text)) {
        MeetingMinutesEditorCodec::pasteMarkdownAtSelection(state, text);
        return;
    }
    QList<RichTextNode> paragraphs;
    // Carriage returns are removed so that Windows line ends leave none in the text: "a\r\n\r\nb"
    // gives the paragraphs "a", "" and "b".
    for (QString line : text.split(u'\n')) {
        line.remove(u'\r');
        paragraphs.append(RichTextNode::textBlock(RichTextNodeType::paragraph, line));
    }
    RichTextCommands::pasteNodes(state, paragraphs);
}

QList<RichTextCommandShortcut> meetingMinutesClipboardCommands(const QList<RichTextCommandShortcut> &commands)
{
    QList<RichTextCommandShortcut> out {
        {kMinutesCopyKey,
         {QKeySequence(Qt::CTRL | Qt::Key_C)},
         [](RichTextEditorState &state) {
             const std::optional<QString> markdown = meetingMinutesSelectionMarkdown(state);
             if (!markdown)
                 return false;
             // Nodes that encode to nothing leave the clipboard as it was, yet the key counts as
             // taken.
             if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard && !markdown->isEmpty())
                 clipboard->setText(*markdown);
             return true;
         }},
        {kMinutesPasteKey, {QKeySequence(Qt::CTRL | Qt::Key_V)}, pasteMinutesClipboard},
        {kMinutesPastePlainKey, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)}, pasteMinutesClipboard},
    };
    // The three general clipboard commands are dropped by key; left in, they could still answer a
    // key that a minutes handler had turned down.
    for (const RichTextCommandShortcut &command : commands) {
        if (command.key == u"copy the selected content" || command.key == u"paste the content"
            || command.key == u"paste the content as plain text")
            continue;
        out.append(command);
    }
    return out;
}

} // namespace nolk
