#pragma once

#include "app/services/meeting/recordings/meeting_service.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>

class QLayout;

namespace nolk {

class NolkButton;
class NolkTextField;

// Names the speaker of the latest transcript turn: one press on a known
// speaker, or a typed name. It only collects the choice; the session's
// speaker rename applies it.
class MeetingSpeakerConfirmationBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-speaker-confirmation-bar";
    static constexpr QStringView kFieldKey = u"meeting-speaker-name-field";
    static constexpr QStringView kApplyKey = u"meeting-speaker-apply-name";
    static constexpr QStringView kCandidateKeyPrefix = u"meeting-speaker-candidate-";
    static constexpr int kFieldWidth = 200;

    struct Params {
        QList<MeetingSpeakerCandidate> candidates;
        std::function<void(const MeetingSpeakerCandidate &)> onCandidate;
        std::function<void(const QString &)> onManualName;
    };

    explicit MeetingSpeakerConfirmationBar(Params params, QWidget *parent = nullptr);

    // New candidates keep what is typed.
    void setCandidates(const QList<MeetingSpeakerCandidate> &candidates);
    QList<NolkButton *> candidateButtons() const { return m_candidateButtons; }
    NolkTextField *nameField() const { return m_field; }
    NolkButton *applyButton() const { return m_apply; }

private:
    void rebuildCandidates();
    void refreshApply();
    void applyManual();

    Params m_params;
    QLayout *m_row = nullptr;
    QList<NolkButton *> m_candidateButtons;
    NolkTextField *m_field = nullptr;
    NolkButton *m_apply = nullptr;
};

} // namespace nolk
