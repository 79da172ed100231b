#pragma once

#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "bench/support/bench_measure.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>

#include <memory>

namespace nolk::bench {

// Minutes markdown opened as a user opens it: decoded into an editor state,
// then the editor laid out whole (the scroll bar needs its height) and its
// first frame painted, with the time of each half. A long paragraph shows
// its first pieces in that frame and the rest in the turns after it.
struct OpenedMinutesEditor {
    std::unique_ptr<RichTextEditorState> state;
    std::unique_ptr<RichTextEditorWidget> editor;
    double readMs = 0;
    double layoutMs = 0;
};

inline OpenedMinutesEditor openMinutesEditor(const QString &markdown)
{
    OpenedMinutesEditor opened;
    const auto start = BenchClock::now();
    opened.state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
    opened.readMs = elapsedMs(start);
    const auto layoutStart = BenchClock::now();
    opened.editor = std::make_unique<RichTextEditorWidget>(opened.state.get());
    // As a minutes section mounts it: the section grows with its text and the page scrolls.
    opened.editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    opened.editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    opened.editor->resize(900, 700);
    opened.editor->show();
    opened.editor->document()->documentLayout()->documentSize();
    opened.editor->viewport()->repaint();
    opened.layoutMs = elapsedMs(layoutStart);
    return opened;
}

} // namespace nolk::bench
