#pragma once

#include "app/models/meeting/meeting_template_note.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

// While a template note is generated: a card saying so, in a scrolling list.
class MeetingTemplateNoteProcessing final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingTemplateNoteProcessing(QWidget *parent = nullptr);
};

// The backend found the template unsuitable: its message, or a fallback text.
class MeetingTemplateNoteNoMatch final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingTemplateNoteNoMatch(const QString &message, QWidget *parent = nullptr);
};

// The minutes tab while a template note is active, by the note's status: the
// failure frame with its retry, the processing or no-match card, or the
// ready note (its lead line beside the edit button, the rest below) with the
// feedback prompt under it.
class MeetingTemplateNoteContent final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        MeetingTemplateNote note;
        bool canEdit = false;
        bool retrying = false;
        // Owned by the view; only the ready note shows it.
        QWidget *feedbackPrompt = nullptr;
        std::function<void()> onEdit;
        std::function<void()> onRetry;
    };

    explicit MeetingTemplateNoteContent(Params params, QWidget *parent = nullptr);
};

} // namespace nolk
