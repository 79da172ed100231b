#pragma once

#include "app/models/chat/chat_message.h"
#include "app/models/chat/chat_source_item.h"
#include "app/providers/chat/chat_session_notifier.h"
#include "app/theme/design_style/nolk_colors.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QHBoxLayout;

namespace nolk {

class ChatTtsService;
class NolkPopover;
class NolkSpinner;
class Timer;
struct MessageShareCreateResult;

// What the row under a finished reply is given.
struct ChatAssistantActionsParams {
    QString clientId;
    QString replyText; // copied and read trimmed

    QList<ChatContentBlock> blocks;
    int topPadding = 4;
    AssistantMessageFeedback feedback = AssistantMessageFeedback::none;
    std::function<void(AssistantMessageFeedback)> onFeedback;
    std::function<QCoro::Task<MessageShareCreateResult>()> createShareLink;
    ChatTtsService *ttsService = nullptr;
    QList<ChatSourceItem> sources;
    bool isKbSources = false;
    std::function<void()> onRegenerate;
    std::function<void()> onDelete;
    bool showMoreMenu = true;
};

// The mail that forwards a share link: no address, the subject and the link
// as body, percent-encoded as mailto asks (a space is %20, a plus stays data).
QUrl chatShareMailUri(const QString &subject, const QString &link);

// One round 32 by 32 action: a 16 icon in the tertiary text colour, or in its
// active colour while selected; a spinner instead while `busy`.
class ChatAssistantActionButton final : public NolkPressable {
    Q_OBJECT
public:
    explicit ChatAssistantActionButton(const QString &key, QWidget *parent = nullptr);
    void setLook(const QString &label, const QString &icon, bool selected,
                 QColor NolkColors::*activeRole = &NolkColors::actionAccent);
    void setBusy(bool busy);
    const QString &icon() const { return m_icon; }
    bool selected() const { return m_selected; }
    bool busy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void centreSpinner();

    QString m_icon;
    bool m_selected = false;
    bool m_busy = false;
    QColor NolkColors::*m_activeRole = &NolkColors::actionAccent;
    NolkSpinner *m_spinner = nullptr;
};

// The row under a finished reply: read aloud, copy, like, dislike, its
// sources and the more menu (regenerate, share, delete), over the AI
// disclaimer. It keeps the rating shown, the copied check and the running
// share across updates of the same reply.
class ChatAssistantResponseActions final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCopiedDuration {1500};

    explicit ChatAssistantResponseActions(ChatAssistantActionsParams params, QWidget *parent = nullptr);
    ~ChatAssistantResponseActions() override;

    // A new initial rating of the same reply replaces the one shown (the
    // session's revert); another reply starts afresh.
    void setParams(ChatAssistantActionsParams params);

    AssistantMessageFeedback feedback() const { return m_feedback; }
    bool copied() const { return m_copied; }
    bool sharing() const { return m_sharing; }
    // None without a read-aloud service.
    ChatAssistantActionButton *readAloudButton() const { return m_tts; }
    ChatAssistantActionButton *copyButton() const { return m_copy; }
    ChatAssistantActionButton *likeButton() const { return m_like; }
    ChatAssistantActionButton *dislikeButton() const { return m_dislike; }
    // None when the menu is not offered.
    NolkPopover *moreMenu() const { return m_more; }
    QWidget *sourcesChip() const { return m_sources; }

    void copy();
    void readAloud();
    void rate(AssistantMessageFeedback asked);
    void share();

private:
    void build();
    void subscribe(ChatTtsService *service);
    void syncSources();
    void syncButtons();
    void syncMenu();
    [[nodiscard]] QCoro::Task<> runShare();
    [[nodiscard]] QCoro::Task<bool> copyLink(QString link);
    [[nodiscard]] QCoro::Task<> forwardByMail(QString link);

    ChatAssistantActionsParams m_params;
    AssistantMessageFeedback m_feedback;
    bool m_copied = false;
    bool m_sharing = false;
    Timer *m_copyReset;
    QPointer<ChatTtsService> m_subscribed;
    QMetaObject::Connection m_ttsConnection;
    QHBoxLayout *m_row = nullptr;
    ChatAssistantActionButton *m_tts = nullptr;
    ChatAssistantActionButton *m_copy = nullptr;
    ChatAssistantActionButton *m_like = nullptr;
    ChatAssistantActionButton *m_dislike = nullptr;
    QWidget *m_sources = nullptr;
    NolkPopover *m_more = nullptr;
};

} // namespace nolk
