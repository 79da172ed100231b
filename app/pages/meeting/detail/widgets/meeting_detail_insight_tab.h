#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

// The backend's reading of a meeting from the user's side: who it takes the
// user to be (with the button that corrects it), the basics, a timed chapter
// overview and the attendees' viewpoints, then the feedback prompt.
class MeetingDetailInsightTab final : public QWidget {
    Q_OBJECT
public:
    MeetingDetailInsightTab(const MeetingInsight &insight, bool identityPending, std::function<void()> onEditIdentity,
                            QWidget *feedback, QWidget *parent = nullptr);

    // The identity card's title and body, as the card shows them.
    static std::pair<QString, QString> identityTexts(const MeetingInsight &insight, bool identityPending);
    // The avatar's, stance's and detail's texts of a viewpoint card.
    struct ViewpointTexts {
        QString name;
        QString stance;
        QString detail;
    };
    static ViewpointTexts viewpointTexts(const MeetingAttendeeInsight &attendee);
    // What the tab reads of the insight, written out so that equal tabs compare equal.
    static QString contentSignature(const MeetingInsight &insight);
};

} // namespace nolk
