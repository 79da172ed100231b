#pragma once

#include "app/markdown/chat_markdown_document.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"

#include <QtWidgets/QWidget>

#include <optional>

namespace nolk {

// One item: its marker (a number, a bullet for the depth, or a task box)
// painted in a column of the list's left margin beside its blocks, or, when
// the item begins with a nested list, on a line of its own above the
// indented list.
class ChatMarkdownListItemView final : public QWidget {
    Q_OBJECT
public:
    enum class MarkerKind { number, bullet, taskOpen, taskDone };
    ChatMarkdownListItemView(const ChatMarkdownBlock &item, const NolkMarkdownConfig &config,
                             QWidget *parent = nullptr);
    MarkerKind markerKind() const { return m_kind; }
    // Where the marker is painted, in the item's coordinates.
    QRect markerRect() const;
    bool markerOnOwnLine() const { return m_markerOnOwnLine; }
    // A growing item keeps its marker and the views of its blocks: false
    // when the marker or its place changed, and it is then left as it was.
    bool grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &item, const NolkMarkdownConfig &config);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static std::optional<size_t> leadingNestedList(const ChatMarkdownBlock &item);
    int markerHeight() const;

    MarkerKind m_kind;
    int m_number;
    int m_depth;
    NolkTextStyle m_style;
    QColor m_color;
    qreal m_line;
    qreal m_boxSize;
    int m_markerWidth;
    bool m_markerOnOwnLine = false;
};

QWidget *buildChatMarkdownListView(const ChatMarkdownBlock &list, const NolkMarkdownConfig &config, QWidget *parent);

} // namespace nolk
