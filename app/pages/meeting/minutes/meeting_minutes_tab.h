#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/models/meeting/meeting_minutes_section_id.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

class MeetingMindMapImage;

// The default minutes of a meeting, read-only: numbered sections (overview,
// main topics, key topics when the topics are empty, action items) and the
// mind map, in one card with the feedback prompt at its end; or only the
// empty state when there is nothing and nothing may be edited. Editing goes
// back to the page through the edit callback.
class MeetingMinutesTab final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        MeetingMinutes minutes;
        // Already resolved by the page.
        QList<MeetingTodoItem> todos;
        QSet<QString> todosInFlight;
        std::function<void(const MeetingTodoItem &)> onToggleTodo;
        // Placed at the end; owned by the tab.
        QWidget *feedbackPrompt = nullptr;
        bool canEdit = false;
        // Absent when editing is not allowed.
        std::function<void(MeetingMinutesSectionId)> onEditSection;
    };

    explicit MeetingMinutesTab(Params params, QWidget *parent = nullptr);

    // Two-digit ordinals of the numbered entries, in order ("01 会议概况").
    QStringList sectionHeaders() const { return m_headers; }
    MeetingMindMapImage *mindMapImage() const;
    bool showsEmptyState() const { return m_empty; }

private:
    QStringList m_headers;
    QPointer<MeetingMindMapImage> m_mindMap;
    bool m_empty = false;
};

// The key topics as cards, two to a row from 620 wide when there are more than one.
class MeetingMinutesCoreTopicCards final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingMinutesCoreTopicCards(const QList<MeetingTopic> &topics, QWidget *parent = nullptr);

    static constexpr int kTwoColumnWidth = 620;
    // Each card's rectangle at a width.
    QList<QRect> cardRects(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QList<QWidget *> m_cards;
};

} // namespace nolk
