#pragma once

#include "app/pages/meeting/record/translation/meeting_clock_tween.h"
#include "app/services/meeting/translation/realtime_interpret_controller.h"
#include "runtime/clock/timer.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QWidget>

class QScrollArea;
class QVBoxLayout;

namespace nolk {

class MeetingRecordPageState;
class NolkMonoLabel;
class NolkText;

// Selectable markdown of one interpretation block, as tall as its text.
class MeetingInterpretMarkdownView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit MeetingInterpretMarkdownView(QWidget *parent = nullptr);
    // Lays the text out again only when it changed; true when it did.
    bool setMarkdown(const QString &markdown);
    const QString &markdown() const { return m_markdown; }
    int renderCount() const { return m_renderCount; }

    // The height the whole text takes at this width, chrome included.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The text was laid out again (new content or a new theme).
    void rendered();

protected:
    bool event(QEvent *event) override;

private:
    void render();
    QString m_markdown;
    int m_renderCount = 0;
};

// The card of a block: the markdown anchored at its top, the card's height
// easing to the text's over 220 ms whenever the text changes.
class MeetingInterpretBlockCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResizeDuration {220};

    explicit MeetingInterpretBlockCard(QWidget *parent = nullptr);
    MeetingInterpretMarkdownView *content() const { return m_content; }
    // The height the card eases to: the text's and the padding.
    int targetHeight() const { return m_target; }
    bool isResizing() const { return m_tween.isRunning(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void settle(bool animate);
    void setShownHeight(int height);
    MeetingInterpretMarkdownView *m_content;
    MeetingClockTween m_tween;
    int m_target = 0;
    int m_shown = -1;
};

// One block: its time label over a card with the markdown.
class MeetingInterpretBlockRow final : public QWidget {
    Q_OBJECT
public:
    MeetingInterpretBlockRow(const MeetingInterpretBlockItem &block, bool first, QWidget *parent = nullptr);
    // True when the block's text changed and was laid out again.
    bool setBlock(const MeetingInterpretBlockItem &block);
    void setFirst(bool first);
    const QString &blockId() const { return m_blockId; }
    MeetingInterpretMarkdownView *content() const { return m_card->content(); }
    MeetingInterpretBlockCard *card() const { return m_card; }
    NolkMonoLabel *timeLabel() const { return m_time; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    QString m_blockId;
    bool m_first = false;
    QVBoxLayout *m_layout;
    NolkMonoLabel *m_time;
    MeetingInterpretBlockCard *m_card;
};

// The interpretation column beside the transcript: a header, then the
// blocks received (the newest at the end, followed while the list is at its
// end) or a note while there are none. A packet lays out its own block only.
class MeetingDesktopInterpretColumn final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFollowAgainDelay {240};

    explicit MeetingDesktopInterpretColumn(MeetingRecordPageState &session, QWidget *parent = nullptr);

    // Whether the record page shows the column: on the transcript tab while interpretation is on.
    static bool isShownFor(MeetingRecordPageState &session);

    QList<MeetingInterpretBlockRow *> rows() const;
    NolkText *emptyText() const { return m_empty; }
    NolkText *header() const { return m_header; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Jumps to the end now, after the next layout and once more 240 ms later;
    // a newer call supersedes an older one.
    void scrollToBottomNow();

protected:
    bool event(QEvent *event) override;

private:
    void refresh();
    void jumpToBottomOnce();
    void applyMetrics();

    MeetingRecordPageState &m_session;
    RealtimeInterpretController &m_controller;
    NolkText *m_header;
    NolkText *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QHash<QString, MeetingInterpretBlockRow *> m_rows;
    QSet<QString> m_dirty;
    quint64 m_scrollGeneration = 0;
    Timer m_followTimer;
};

} // namespace nolk
