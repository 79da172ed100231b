#pragma once

#include "app/services/media/chat_podcast_playback_controller.h"
#include "app/theme/design_style/nolk_colors.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

class NolkButton;
class NolkText;

// The episodes a podcast card lists: the list's objects with a song id, the first five.
QList<ChatPodcastItem> chatPodcastCardItems(const QJsonArray &list);
// "30m", "1h", "1h 30m" of a duration in seconds, minutes rounded half away
// from zero; empty for none.
QString chatPodcastDurationText(qint64 seconds);

// A card's cover picture cropped to fill its rounded square, or the kind's
// icon while it loads, when it fails or without an address.
class ChatCardCover : public NolkPressable {
    Q_OBJECT
public:
    ChatCardCover(const QString &url, qreal edge, qreal radius, QString fallbackIcon, qreal fallbackIconSize,
                  QColor NolkColors::*fallbackColor, QWidget *parent = nullptr);
    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    // Drawn over the picture (the podcast cover's play layer).
    virtual void paintOverlay(QPainter &) { }

private:
    qreal m_radius;
    QString m_fallbackIcon;
    qreal m_fallbackIconSize;
    QColor NolkColors::*m_fallbackColor;
    QImage m_picture;
};

// One episode: the cover under a play or pause layer, and its title and info
// line; the cover and the text start or pause it alike.
class ChatPodcastItemView final : public QWidget {
    Q_OBJECT
public:
    ChatPodcastItemView(ChatPodcastItem item, bool playing, std::function<void()> onPlay, std::function<void()> onPause,
                        QWidget *parent = nullptr);

    const ChatPodcastItem &item() const { return m_item; }
    bool playing() const { return m_playing; }
    void setPlaying(bool playing);
    // The cover's play or pause control, the one tab stop of the row.
    NolkPressable *playControl() const { return m_cover; }
    // "30m · Artist": the duration and the artist, each when present.
    QString infoLine() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void toggle();

    ChatPodcastItem m_item;
    bool m_playing;
    std::function<void()> m_onPlay;
    std::function<void()> m_onPause;
    NolkPressable *m_cover = nullptr;
};

// Up to five podcast picks with play and pause, and a button that adds them
// all to the queue. Follows the one playback controller of the chat, so the
// playing mark moves between cards.
class ChatPodcastListCard final : public QWidget {
    Q_OBJECT
public:
    explicit ChatPodcastListCard(const QJsonArray &list, QWidget *parent = nullptr);
    // Tests hand their own controller; it outlives the card.
    ChatPodcastListCard(const QJsonArray &list, ChatPodcastPlaybackController &controller, QWidget *parent = nullptr);

    const QList<ChatPodcastItem> &items() const { return m_items; }
    const QList<ChatPodcastItemView *> &rows() const { return m_rows; }
    // None when the card has no items.
    NolkButton *addToQueueButton() const { return m_addButton; }

private:
    void refresh();
    void play(const ChatPodcastItem &item);
    void addAllToQueue();

    QPointer<ChatPodcastPlaybackController> m_controller;
    QList<ChatPodcastItem> m_items;
    QList<ChatPodcastItemView *> m_rows;
    NolkButton *m_addButton = nullptr;
};

// One music pick: cover, a "music picks" line, the song, the artist and why.
// No controls.
class ChatMusicItemCard final : public QWidget {
    Q_OBJECT
public:
    explicit ChatMusicItemCard(const QJsonObject &data, QWidget *parent = nullptr);
};

} // namespace nolk
