#pragma once

#include "app/models/meeting/meeting_minutes_topics_markdown.h"

#include <QtWidgets/QWidget>

class QVBoxLayout;

namespace nolk {

class ChatMarkdown;
class NolkTheme;

// Minutes markdown shown read-only: its text blocks through the chat's
// markdown renderer with soft line breaks, their inline formulas drawn as
// the chat draws its own, each aligned as its comment says,
// and its tables as minutes tables, a small gap between blocks. Nothing (no
// height) without blocks.
class MeetingMinutesMarkdown final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingMinutesMarkdown(const QString &markdown, QWidget *parent = nullptr);

    const QString &markdown() const { return m_markdown; }
    // The views of the blocks in order (aligned texts and framed tables).
    QList<QWidget *> blockViews() const { return m_views; }

private:
    QString m_markdown;
    QList<QWidget *> m_views;
};

// One text block of the minutes: the renderer's view placed at its natural
// place (start), or centre-left or centre-right across the full width.
class MeetingMinutesAlignedMarkdownText final : public QWidget {
    Q_OBJECT
public:
    MeetingMinutesAlignedMarkdownText(const QString &markdown, MeetingMinutesTextAlign align,
                                      QWidget *parent = nullptr);

    MeetingMinutesTextAlign align() const { return m_align; }
    ChatMarkdown *markdownView() const { return m_view; }

protected:
    bool event(QEvent *event) override;

private:
    MeetingMinutesTextAlign m_align;
    ChatMarkdown *m_view;
    const NolkTheme *m_builtFor = nullptr;
};

} // namespace nolk
