#pragma once

#include "app/models/chat/chat_message.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk {

class ChatAttachmentHorizontalScroll;
class ChatPodcastAudioPlayer;
class NolkText;
class Timer;

// What the user's own bubble is given.
struct ChatUserMessageParams {
    ChatMessage message;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
    int maxWidth = 556;
};

// The local file a sent attachment may open: only one inside the folders this
// program writes (its data and private temporary folders); else empty.
QString chatUserAttachmentOpenablePath(const QString &localPath);

// The 120, 240 or 360 wide voice bubble of a duration below 10, up to 60 and above.
int chatUserVoiceBubbleWidth(qint64 duration);

// A voice instruction: its duration and a play mark, which plays its audio
// through a player of its own; its transcript below opens in a dialog.
class ChatUserVoiceBubble final : public QWidget {
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<ChatPodcastAudioPlayer>()>;

    ChatUserVoiceBubble(UserVoiceItem item, std::function<void()> onEdit, QWidget *parent = nullptr);
    ~ChatUserVoiceBubble() override;

    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    NolkPressable *bubble() const;
    // In the bubble: the play mark at its trailing edge and the duration beside it.
    QRectF markRect() const;
    QRectF durationRect() const;
    // None when the transcript is blank.
    NolkPressable *transcriptRow() const;
    void togglePlayback();
    void openTranscript();

    // Tests play through their own player; an empty factory restores the real one.
    static void setPlayerFactoryForTesting(PlayerFactory factory);

private:
    class Bubble;
    class Transcript;
    [[nodiscard]] QCoro::Task<> play();
    [[nodiscard]] QCoro::Task<> runTranscriptDialog();
    void setFlags(bool loading, bool playing);

    UserVoiceItem m_item;
    std::function<void()> m_onEdit;
    std::unique_ptr<ChatPodcastAudioPlayer> m_player;
    bool m_subscribed = false;
    bool m_playing = false;
    bool m_loading = false;
    Bubble *m_bubble;
    Transcript *m_transcript = nullptr;
};

// The images of a sent message in a row (scrolling sideways when wider than
// the message), then one card per other file.
class ChatUserAttachmentGroup final : public QWidget {
    Q_OBJECT
public:
    ChatUserAttachmentGroup(QList<UserAttachmentItem> items, int maxWidth, QWidget *parent = nullptr);
    // None when every image fits.
    ChatAttachmentHorizontalScroll *imageScroll() const { return m_scroll; }
    QWidget *imageRow() const { return m_imageRow; }

private:
    void openPreview(int index);

    QList<UserAttachmentItem> m_images;
    QWidget *m_imageRow = nullptr;
    ChatAttachmentHorizontalScroll *m_scroll = nullptr;
};

// One of the hover actions under a sent message: a 16 icon in the secondary
// text colour, dimmer while hovered and pressed.
class ChatUserMessageActionIcon final : public NolkPressable {
    Q_OBJECT
public:
    ChatUserMessageActionIcon(const QString &key, const QString &label, const QString &icon,
                              std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // 0 hidden .. 1 shown; a focused icon shows whatever its fade.
    void setFade(qreal fade);
    qreal fade() const { return m_fade; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_icon;
    qreal m_fade = 0;
};

// A message the user sent, right-aligned: its voice bubbles, attachments and
// typed text, over copy, edit and delete actions that show while the pointer
// is over it (they always take their room, so nothing jumps).
class ChatUserMessage final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kActionsFadeDuration {180};

    explicit ChatUserMessage(ChatUserMessageParams params, QWidget *parent = nullptr);
    // How far the actions have faded in, 0..1.
    qreal actionsOpacity() const { return m_fade; }

    bool hovered() const { return m_hovered; }
    // None when nothing applies.
    QWidget *actionRow() const { return m_actions; }
    QWidget *textBubble() const { return m_text; }
    const ChatUserMessageParams &params() const { return m_params; }
    void copyText();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void stepFade();
    void applyFade(qreal fade);

    ChatUserMessageParams m_params;
    Timer *m_fadeTimer;
    qreal m_fade = 0;
    qreal m_fadeFrom = 0;
    std::chrono::milliseconds m_fadeStartedAt {0};
    UserMessageContent m_content;
    bool m_hovered = false;
    QWidget *m_text = nullptr;
    QWidget *m_actions = nullptr;
};

} // namespace nolk
