/*
 * Carries a text selection from a transcript row to the toolbar. A row turns selection, pointer
 * and scroll events into reports; the page-wide object accepts or ignores them and drives the
 * controller. Commands travel back as row inputs after rebuildRequested(), such as a raised clear
 * counter, while scrolls reach the selected row through the layout sync. Work put off to a later
 * frame is checked again when it runs, because the row, its text or the epoch may have changed
 * meanwhile.
 */
#include "app/services/meeting/recording/meeting_desktop_transcript_selection.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace nolk {

MeetingDesktopTranscriptSelection::MeetingDesktopTranscriptSelection(
    MeetingDesktopSelectionToolbarController *controller, MeetingTranscriptFrameRequest requestFrame,
    std::function<bool()> isMounted, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_requestFrame(std::move(requestFrame))
    , m_isMounted(std::move(isMounted))
{
}

void MeetingDesktopTranscriptSelection::onSegmentSelectionChanged(const DesktopTranscriptSelectionChange &change)
{
    // Reports made by cleared() carry epoch -1, so they are handled before the epoch check. One
    // from a segment that is not selected is ignored: when the selection moves from A to B, A's
    // late clearing must not take B's toolbar away.
    if (change.isCleared()) {
        if (m_selectedSegmentId && *m_selectedSegmentId == change.segmentId)
            clearTranscriptSelection();
        return;
    }
    if (change.selectionEpoch != m_selectionEpoch)
        return; // built before the last clear
    // Another segment takes over: raising the old one's counter makes its row recreate the text
    // without a selection. The epoch stays, so other reports of the same build remain acceptable.
    if (m_selectedSegmentId && *m_selectedSegmentId != change.segmentId)
        ++m_clearCounters[*m_selectedSegmentId];
    const std::optional<MeetingDesktopSelectionToolbarState> &shown = m_controller->state();
    // Same segment and same text: only the anchor is moved, if it went far enough, and the rows
    // are not rebuilt.
    if (m_selectedSegmentId == change.segmentId && shown && change.selectedText == m_selectedText) {
        if (!meetingSelectionAnchorsClose(shown->anchor, change.anchor))
            m_controller->updateOffset(*change.anchor);
        return;
    }
    // Taken before the assignment below, which would make the two ids equal. A new text within the
    // same segment needs no rebuild, since the same row stays selected.
    const bool segmentChanged = m_selectedSegmentId != change.segmentId;
    m_selectedSegmentId = change.segmentId;
    m_selectedText = change.selectedText;
    m_controller->show({change.segmentId, change.selectedText, change.offsetMs, *change.anchor});
    if (segmentChanged && m_isMounted())
        Q_EMIT rebuildRequested();
}

void MeetingDesktopTranscriptSelection::clearTranscriptSelection()
{
    const std::optional<MeetingDesktopSelectionToolbarState> &shown = m_controller->state();
    if (!m_selectedSegmentId && !shown)
        return;
    // This must precede the resets: shown refers to the controller's own state, which clear()
    // empties. With a toolbar but no selected segment, the toolbar's segment gets the counter.
    ++m_clearCounters[m_selectedSegmentId ? *m_selectedSegmentId : shown->segmentId];
    // Rows keep the old epoch until they are rebuilt, so selections they report before then are
    // turned away.
    ++m_selectionEpoch;
    m_selectedSegmentId.reset();
    m_selectedText.clear();
    m_controller->clear();
    if (m_isMounted())
        Q_EMIT rebuildRequested();
}

void MeetingDesktopTranscriptSelection::requestSelectionLayoutSync()
{
    if (!m_selectedSegmentId || m_layoutSyncScheduled)
        return;
    m_layoutSyncScheduled = true;
    m_requestFrame([guard = QPointer<MeetingDesktopTranscriptSelection>(this)] {
        if (!guard)
            return;
        // Lowered before raise(), so a listener may ask for another sync. The selection is tested
        // again because it can go between the request and the frame.
        guard->m_layoutSyncScheduled = false;
        if (guard->m_isMounted() && guard->m_selectedSegmentId)
            guard->m_layoutSync.raise();
    });
}

// --- row -------------------------------------------------------------------

MeetingSelectableTranscriptSegmentRow::MeetingSelectableTranscriptSegmentRow(
    MeetingSelectableTranscriptSegmentRowHost *host, MeetingSelectableTranscriptSegmentRowInputs inputs,
    OnSelectionChanged onSelectionChanged)
    : m_host(host)
    , m_inputs(std::move(inputs))
    , m_onSelectionChanged(std::move(onSelectionChanged))
    , m_alive(std::make_shared<bool>(true))
{
    bindLayoutSync(m_inputs.isSelectedSegment ? m_inputs.layoutSync : nullptr);
}

MeetingSelectableTranscriptSegmentRow::~MeetingSelectableTranscriptSegmentRow()
{
    // Drops the pointer route and every scheduled report.
    QObject::disconnect(m_layoutSyncConnection);
    ++m_reportGeneration;
    *m_alive = false;
}

QString MeetingSelectableTranscriptSegmentRow::selectableTextKey(const QString &segmentId, int clearCounter)
{
    // Segment s7 gives s7-stable at counter 0 and s7-clear-2 at counter 2, so each raise yields a
    // new key.
    if (clearCounter != 0)
        return segmentId + QStringLiteral("-clear-") + QString::number(clearCounter);
    return segmentId + QStringLiteral("-stable");
}

void MeetingSelectableTranscriptSegmentRow::bindLayoutSync(MeetingTranscriptLayoutSync *layoutSync)
{
    if (layoutSync == m_boundLayoutSync)
        return;
    QObject::disconnect(m_layoutSyncConnection);
    m_boundLayoutSync = layoutSync;
    // The row is not a QObject, so the sync object is the context and the connection ends with it.
    // A row that goes first must disconnect, because the lambda holds its bare pointer.
    if (layoutSync)
        m_layoutSyncConnection = QObject::connect(layoutSync, &MeetingTranscriptLayoutSync::raised, layoutSync,
                                                  [this] { onSelectionLayoutSync(); });
}

void MeetingSelectableTranscriptSegmentRow::update(MeetingSelectableTranscriptSegmentRowInputs inputs)
{
    const MeetingSelectableTranscriptSegmentRowInputs previous = std::exchange(m_inputs, std::move(inputs));
    bindLayoutSync(m_inputs.isSelectedSegment ? m_inputs.layoutSync : nullptr);
    if (m_inputs.clearCounter != previous.clearCounter) {
        // The selectable text is recreated without a selection.
        ++m_reportGeneration;
        m_lastReportedText.clear();
        m_lastReportedAnchor.reset();
        // No cleared report is sent: the counter came from the page, which already knows.
        return;
    }
    // Only a lost selection wipes the last report. The generation is left alone, so a report
    // scheduled by a row not yet selected survives a rebuild that keeps its text and epoch.
    if (!m_inputs.isSelectedSegment) {
        if (previous.isSelectedSegment) {
            m_lastReportedText.clear();
            m_lastReportedAnchor.reset();
        }
        return;
    }
    if (!m_lastReportedText.isEmpty() && m_inputs.fullText != m_lastReportedText) {
        // The text changed under the selection (a late correction).
        ++m_reportGeneration;
        m_lastReportedText.clear();
        m_lastReportedAnchor.reset();
        // Sent last, since the callback may lead to another update(); the emptied text then keeps
        // it from reporting twice.
        m_onSelectionChanged(DesktopTranscriptSelectionChange::cleared(m_inputs.segmentId));
    }
}

void MeetingSelectableTranscriptSegmentRow::handleSelectionChanged(
    std::optional<MeetingTranscriptTextSelection> selection, MeetingTranscriptSelectionCause cause)
{
    if (selection && selection->isValid()) {
        // A valid selection cancels a clearing noted earlier in the same press, and an empty one
        // drops the held selection, so at most one of the two is waiting at the release.
        m_clearPendingOnPointerUp = false;
        if (cause == MeetingTranscriptSelectionCause::keyboard) {
            m_pendingPointerSelection.reset();
            reportSelectionIfValid(selection);
            return;
        }
        if (m_pointerActive) {
            m_pendingPointerSelection = selection;
            return;
        }
        reportSelectionIfValid(selection);
        return;
    }
    m_pendingPointerSelection.reset();
    if (m_pointerActive) {
        m_clearPendingOnPointerUp = true;
        return;
    }
    reportClearedNow();
}

void MeetingSelectableTranscriptSegmentRow::handlePointerDown(int pointer)
{
    m_pointerActive = true;
    m_clearPendingOnPointerUp = false;
    m_pendingPointerSelection.reset();
    m_activePointer = pointer;
}

void MeetingSelectableTranscriptSegmentRow::handleGlobalPointerEnd(int pointer)
{
    if (m_activePointer != pointer)
        return;
    m_activePointer.reset();
    completePointerSelection();
}

void MeetingSelectableTranscriptSegmentRow::completePointerSelection()
{
    m_pointerActive = false;
    if (m_pendingPointerSelection)
        flushPendingPointerSelection();
    else if (m_clearPendingOnPointerUp)
        reportClearedNow();
    m_clearPendingOnPointerUp = false;
    // A selection change that arrives after the release in the same frame.
    m_host->requestFrame([this, alive = std::weak_ptr<bool>(m_alive)] {
        const std::shared_ptr<bool> live = alive.lock();
        if (!live || !*live || !m_host->isMounted() || m_pointerActive)
            return;
        if (m_pendingPointerSelection)
            flushPendingPointerSelection();
    });
}

void MeetingSelectableTranscriptSegmentRow::flushPendingPointerSelection()
{
    const std::optional<MeetingTranscriptTextSelection> pending = std::exchange(m_pendingPointerSelection, {});
    reportSelectionIfValid(pending);
}

std::optional<MeetingTranscriptTextSelection>
MeetingSelectableTranscriptSegmentRow::clampToText(MeetingTranscriptTextSelection selection, const QString &text) const
{
    const int length = int(text.size());
    // A selection dragged backwards has its end before its start. In a text of 5 units, 8 to 3
    // becomes 3 to 5, while 8 to 6 becomes 5 to 5, which is empty and gives none.
    const int start = std::clamp(std::min(selection.start, selection.end), 0, length);
    const int end = std::clamp(std::max(selection.start, selection.end), 0, length);
    if (start >= end || QStringView(text).mid(start, end - start).trimmed().isEmpty())
        return std::nullopt;
    return MeetingTranscriptTextSelection {start, end};
}

void MeetingSelectableTranscriptSegmentRow::reportSelectionIfValid(
    std::optional<MeetingTranscriptTextSelection> selection)
{
    if (!selection || !selection->isValid()) {
        reportClearedNow();
        return;
    }
    const std::optional<MeetingTranscriptTextSelection> clamped = clampToText(*selection, m_inputs.fullText);
    if (!clamped) {
        reportClearedNow();
        return;
    }
    const std::optional<QPointF> anchor = m_host->selectionAnchor(*clamped);
    if (!anchor) {
        scheduleSelectionReport(*clamped, m_inputs.selectionEpoch, m_inputs.fullText);
        return;
    }
    // The whole text is remembered, not the selected part, because update() compares it with the
    // next fullText.
    m_lastReportedText = m_inputs.fullText;
    m_lastReportedAnchor = anchor;
    // Outdates a report still scheduled for an earlier selection, which would otherwise replace
    // this one a frame later.
    ++m_reportGeneration;
    report(m_inputs.fullText.mid(clamped->start, clamped->end - clamped->start), *anchor);
}

void MeetingSelectableTranscriptSegmentRow::scheduleSelectionReport(MeetingTranscriptTextSelection clamped, int epoch,
                                                                    QString fullText)
{
    const int generation = ++m_reportGeneration;
    m_host->requestFrame([this, alive = std::weak_ptr<bool>(m_alive), generation, epoch, fullText, clamped] {
        const std::shared_ptr<bool> live = alive.lock();
        if (live && *live)
            attemptScheduledReport(generation, epoch, fullText, clamped, 0);
    });
}

void MeetingSelectableTranscriptSegmentRow::attemptScheduledReport(int generation, int epoch, QString fullText,
                                                                   MeetingTranscriptTextSelection selection,
                                                                   int attempt)
{
    // A newer schedule or a clearing moves the generation on, and offsets taken in another text
    // would select the wrong words. The attempt then ends without a report.
    if (!m_host->isMounted() || generation != m_reportGeneration || epoch != m_inputs.selectionEpoch
        || fullText != m_inputs.fullText)
        return;
    const std::optional<MeetingTranscriptTextSelection> clamped = clampToText(selection, fullText);
    if (!clamped)
        return;
    const std::optional<QPointF> anchor = m_host->selectionAnchor(*clamped);
    if (!anchor) {
        // Attempts 0, 1 and 2 make three tries on successive frames. After the third the report is
        // given up and the page keeps what it had.
        if (attempt < 2)
            m_host->requestFrame(
                [this, alive = std::weak_ptr<bool>(m_alive), generation, epoch, fullText, selection, attempt] {
                    const std::shared_ptr<bool> live = alive.lock();
                    if (live && *live)
                        attemptScheduledReport(generation, epoch, fullText, selection, attempt + 1);
                });
        return;
    }
    m_lastReportedText = fullText;
    m_lastReportedAnchor = anchor;
    report(fullText.mid(clamped->start, clamped->end - clamped->start), *anchor);
}

void MeetingSelectableTranscriptSegmentRow::reportClearedNow()
{
    ++m_reportGeneration;
    m_lastReportedText.clear();
    m_lastReportedAnchor.reset();
    m_onSelectionChanged(DesktopTranscriptSelectionChange::cleared(m_inputs.segmentId));
}

void MeetingSelectableTranscriptSegmentRow::report(const QString &substring, QPointF anchor)
{
    DesktopTranscriptSelectionChange change;
    change.segmentId = m_inputs.segmentId;
    change.selectedText = substring;
    change.offsetMs = m_inputs.offsetMs;
    change.anchor = anchor;
    // The page ignores the report if it has cleared since these inputs were built.
    change.selectionEpoch = m_inputs.selectionEpoch;
    m_onSelectionChanged(change);
}

void MeetingSelectableTranscriptSegmentRow::onSelectionLayoutSync()
{
    if (!m_inputs.isSelectedSegment || m_pointerActive)
        return;
    reanchorOrClear();
}

void MeetingSelectableTranscriptSegmentRow::reanchorOrClear()
{
    const std::optional<MeetingTranscriptTextSelection> selection = m_host->currentSelection();
    if (!selection || !selection->isValid() || !m_host->selectionVisibleInViewport(*selection)) {
        reportClearedNow();
        return;
    }
    // Unlike a fresh selection, one already on show gets no retry: without an anchor the toolbar
    // has no place and the selection is dropped.
    const std::optional<QPointF> anchor = m_host->selectionAnchor(*selection);
    if (!anchor) {
        reportClearedNow();
        return;
    }
    // Scrolling that leaves the anchor within the tolerance sends nothing. With no last anchor the
    // two are never close, and the report goes out.
    if (meetingSelectionAnchorsClose(m_lastReportedAnchor, anchor))
        return;
    const std::optional<MeetingTranscriptTextSelection> clamped = clampToText(*selection, m_inputs.fullText);
    if (!clamped) {
        reportClearedNow();
        return;
    }
    m_lastReportedText = m_inputs.fullText;
    m_lastReportedAnchor = anchor;
    report(m_inputs.fullText.mid(clamped->start, clamped->end - clamped->start), *anchor);
}

} // namespace nolk
