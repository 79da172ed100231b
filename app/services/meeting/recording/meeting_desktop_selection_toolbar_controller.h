#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// Anchors closer than this are the same place: sub-pixel jitter while the
// list scrolls causes no repaint.
inline constexpr qreal kMeetingSelectionAnchorTolerance = 0.5;
// True when both exist and lie less than the tolerance apart.
bool meetingSelectionAnchorsClose(const std::optional<QPointF> &a, const std::optional<QPointF> &b);

// One report of a transcript row about its text selection.
struct DesktopTranscriptSelectionChange {
    QString segmentId;
    // Exactly as in the segment text, not trimmed; empty when cleared.
    QString selectedText;
    qint64 offsetMs = 0;
    // Coordinates in the window of the selection's end; none when cleared.
    std::optional<QPointF> anchor;
    // The page's selection epoch the row was built with; -1 when cleared.
    int selectionEpoch = -1;

    bool isCleared() const { return !anchor || selectedText.trimmed().isEmpty(); }
    // The report a row sends when its selection went away.
    static DesktopTranscriptSelectionChange cleared(const QString &segmentId);
};

// What the selection toolbar shows and where (coordinates in the window).
struct MeetingDesktopSelectionToolbarState {
    QString segmentId;
    QString selectedText;
    qint64 offsetMs = 0;
    QPointF anchor;

    MeetingDesktopSelectionToolbarState copyWithOffset(QPointF newAnchor) const
    {
        MeetingDesktopSelectionToolbarState copy = *this;
        copy.anchor = newAnchor;
        return copy;
    }
};

// The one selection toolbar of a record page: its state or none. Listeners
// hear of real changes only.
class MeetingDesktopSelectionToolbarController final : public QObject {
    Q_OBJECT
public:
    explicit MeetingDesktopSelectionToolbarController(QObject *parent = nullptr);

    const std::optional<MeetingDesktopSelectionToolbarState> &state() const { return m_state; }

    void show(const MeetingDesktopSelectionToolbarState &state);
    void updateOffset(QPointF anchor);
    void clear();

Q_SIGNALS:
    void changed();

private:
    std::optional<MeetingDesktopSelectionToolbarState> m_state;
};

} // namespace nolk
