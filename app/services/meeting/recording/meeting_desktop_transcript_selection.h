#pragma once

#include "app/services/meeting/recording/meeting_desktop_selection_toolbar_controller.h"

#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace nolk {

// Runs a callback after the next frame (a queued call in the view).
using MeetingTranscriptFrameRequest = std::function<void(std::function<void()>)>;

// A text selection in a row, as UTF-16 offsets into the row's full text.
struct MeetingTranscriptTextSelection {
    int start = -1;
    int end = -1;

    bool isValid() const { return start >= 0 && end >= 0 && start != end; }
    friend bool operator==(const MeetingTranscriptTextSelection &, const MeetingTranscriptTextSelection &) = default;
};

// What changed a row's selection: the keyboard reports at once, a pointer
// only when it is released.
enum class MeetingTranscriptSelectionCause { pointer, keyboard };

// Raised after scrolling so that the selected row re-anchors its toolbar.
class MeetingTranscriptLayoutSync final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return m_value; }
    void raise()
    {
        ++m_value;
        Q_EMIT raised();
    }

Q_SIGNALS:
    void raised();

private:
    int m_value = 0;
};

// The page-wide transcript selection: at most one segment holds it. Decides
// which row report wins, drives the toolbar controller, and tells a row to
// drop its selection by raising that segment's clear counter. Reports carry
// the epoch they were built with; every clear raises it, so a report
// scheduled before a clear never brings the toolbar back.
class MeetingDesktopTranscriptSelection final : public QObject {
    Q_OBJECT
public:
    // The controller outlives the selection. `requestFrame` defers a call to
    // after the next frame; `isMounted` says whether the view is still there.
    MeetingDesktopTranscriptSelection(MeetingDesktopSelectionToolbarController *controller,
                                      MeetingTranscriptFrameRequest requestFrame, std::function<bool()> isMounted,
                                      QObject *parent = nullptr);

    const std::optional<QString> &selectedSegmentId() const { return m_selectedSegmentId; }
    const QString &selectedText() const { return m_selectedText; }
    int selectionEpoch() const { return m_selectionEpoch; }
    int clearCounter(const QString &segmentId) const { return m_clearCounters.value(segmentId, 0); }
    MeetingTranscriptLayoutSync *layoutSync() { return &m_layoutSync; }
    bool layoutSyncScheduled() const { return m_layoutSyncScheduled; }
    MeetingDesktopSelectionToolbarController *controller() const { return m_controller; }

    void onSegmentSelectionChanged(const DesktopTranscriptSelectionChange &change);
    void clearTranscriptSelection();
    // After a scroll: the selected row re-anchors once, after the next frame.
    void requestSelectionLayoutSync();

Q_SIGNALS:
    // The rows must learn which one is selected or which must drop its selection.
    void rebuildRequested();

private:
    MeetingDesktopSelectionToolbarController *m_controller;
    MeetingTranscriptFrameRequest m_requestFrame;
    std::function<bool()> m_isMounted;
    std::optional<QString> m_selectedSegmentId;
    QString m_selectedText;
    int m_selectionEpoch = 0;
    QHash<QString, int> m_clearCounters;
    MeetingTranscriptLayoutSync m_layoutSync;
    bool m_layoutSyncScheduled = false;
};

// What a row asks of its view: the geometry of its laid-out text.
class MeetingSelectableTranscriptSegmentRowHost {
public:
    // The toolbar's anchor for a selection in window coordinates: right of
    // the last selection box by inlineTight, at its bottom. None while the
    // row is not laid out or the selection has no boxes.
    virtual std::optional<QPointF> selectionAnchor(MeetingTranscriptTextSelection selection) const = 0;
    // The selection of the row's selectable text now; none when the row has
    // no laid-out selectable text.
    virtual std::optional<MeetingTranscriptTextSelection> currentSelection() const = 0;
    // Whether the selection's boxes overlap the list's viewport.
    virtual bool selectionVisibleInViewport(MeetingTranscriptTextSelection selection) const = 0;
    virtual bool isMounted() const = 0;
    virtual void requestFrame(std::function<void()> callback) = 0;

protected:
    ~MeetingSelectableTranscriptSegmentRowHost() = default;
};

// The inputs a row is built with.
struct MeetingSelectableTranscriptSegmentRowInputs {
    QString segmentId;
    QString fullText; // fixedText followed by tmpText
    qint64 offsetMs = 0;
    int clearCounter = 0;
    int selectionEpoch = 0;
    bool isSelectedSegment = false;
    // Given only to the selected row.
    MeetingTranscriptLayoutSync *layoutSync = nullptr;
};

// The selection rules of one transcript row: it validates its selectable
// text's selection, holds a pointer selection back until the release, defers
// a report until its text is laid out, re-anchors after scrolls and drops a
// selection scrolled out of view or whose text changed under it.
class MeetingSelectableTranscriptSegmentRow final {
public:
    using OnSelectionChanged = std::function<void(const DesktopTranscriptSelectionChange &)>;

    MeetingSelectableTranscriptSegmentRow(MeetingSelectableTranscriptSegmentRowHost *host,
                                          MeetingSelectableTranscriptSegmentRowInputs inputs,
                                          OnSelectionChanged onSelectionChanged);
    ~MeetingSelectableTranscriptSegmentRow();
    MeetingSelectableTranscriptSegmentRow(const MeetingSelectableTranscriptSegmentRow &) = delete;
    MeetingSelectableTranscriptSegmentRow &operator=(const MeetingSelectableTranscriptSegmentRow &) = delete;

    // The key of the row's selectable text: a new key means a new text without selection.
    static QString selectableTextKey(const QString &segmentId, int clearCounter);

    // The row is built again with new inputs.
    void update(MeetingSelectableTranscriptSegmentRowInputs inputs);
    // The selectable text's selection changed; none when it has none.
    void handleSelectionChanged(std::optional<MeetingTranscriptTextSelection> selection,
                                MeetingTranscriptSelectionCause cause);
    void handlePointerDown(int pointer);
    // A pointer event seen anywhere in the window; only the followed pointer's end counts.
    void handleGlobalPointerEnd(int pointer);
    void onSelectionLayoutSync();

    const MeetingSelectableTranscriptSegmentRowInputs &inputs() const { return m_inputs; }
    bool pointerActive() const { return m_pointerActive; }
    int reportGeneration() const { return m_reportGeneration; }
    const QString &lastReportedText() const { return m_lastReportedText; }
    const std::optional<QPointF> &lastReportedAnchor() const { return m_lastReportedAnchor; }

private:
    void bindLayoutSync(MeetingTranscriptLayoutSync *layoutSync);
    void completePointerSelection();
    void flushPendingPointerSelection();
    void reportSelectionIfValid(std::optional<MeetingTranscriptTextSelection> selection);
    void scheduleSelectionReport(MeetingTranscriptTextSelection clamped, int epoch, QString fullText);
    void attemptScheduledReport(int generation, int epoch, QString fullText, MeetingTranscriptTextSelection selection,
                                int attempt);
    void reportClearedNow();
    void reanchorOrClear();
    // The selection clamped to the text; none when it is empty or blank.
    std::optional<MeetingTranscriptTextSelection> clampToText(MeetingTranscriptTextSelection selection,
                                                              const QString &text) const;
    void report(const QString &substring, QPointF anchor);

    MeetingSelectableTranscriptSegmentRowHost *m_host;
    MeetingSelectableTranscriptSegmentRowInputs m_inputs;
    OnSelectionChanged m_onSelectionChanged;
    QString m_lastReportedText;
    std::optional<QPointF> m_lastReportedAnchor;
    int m_reportGeneration = 0;
    bool m_pointerActive = false;
    bool m_clearPendingOnPointerUp = false;
    std::optional<MeetingTranscriptTextSelection> m_pendingPointerSelection;
    std::optional<int> m_activePointer;
    MeetingTranscriptLayoutSync *m_boundLayoutSync = nullptr;
    QMetaObject::Connection m_layoutSyncConnection;
    // Frame callbacks check it: a disposed row's callbacks do nothing.
    std::shared_ptr<bool> m_alive;
};

} // namespace nolk
