#pragma once

#include "app/models/meeting/meeting_feedback.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

class NolkIconButton;
class NolkText;

// An extra-small icon button of the detail page that the keyboard reaches; its label comes later.
NolkIconButton *meetingDetailIconButton(const QString &icon, const QString &key, QWidget *parent = nullptr);

// The row under a tab's content: copy, thumbs up and down, then the notice
// that the content is generated. Keyed "meeting-feedback-<wire code>".
class MeetingFeedbackPrompt final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        MeetingFeedbackTab tab = MeetingFeedbackTab::transcript;
        MeetingFeedbackStatus status = MeetingFeedbackStatus::cancel;
        bool busy = false;
        std::function<void()> onCopy;
        std::function<void()> onLike;
        std::function<void()> onDislike;
    };

    explicit MeetingFeedbackPrompt(Params params, QWidget *parent = nullptr);

    const Params &params() const { return m_params; }
    NolkIconButton *copyButton() const { return m_copy; }
    NolkIconButton *likeButton() const { return m_like; }
    NolkIconButton *dislikeButton() const { return m_dislike; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    Params m_params;
    NolkIconButton *m_copy;
    NolkIconButton *m_like;
    NolkIconButton *m_dislike;
    NolkText *m_disclaimer;
};

} // namespace nolk
