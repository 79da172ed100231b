/*
 * Joins the histories of two rich text editors into one timeline. Each editor keeps its own undo
 * manager; the order lists here hold only whose turn it is, newest last. A transaction that
 * records undo clears redo and restarts that editor's timer, and when the timer fires, a newly
 * sealed item earns its editor an entry in the undo order. Undo and redo take the editor at the
 * end of their list, step it and enter it in the other list. A step that spans several editors is
 * also kept as a group, keyed by the history item its reversal meets first.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"

#include "app/models/rich_text/rich_text_editor_state.h"
#include "runtime/clock/timer.h"

#include <QtWidgets/QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

MeetingMinutesMergedUndoRedo::MeetingMinutesMergedUndoRedo(RichTextEditorState *overviewEditor, QWidget *overviewFocus,
                                                           RichTextEditorState *topicsEditor, QWidget *topicsFocus,
                                                           QObject *parent)
    : QObject(parent)
    , m_overview {overviewEditor, overviewFocus, {}, new Timer(this)}
    , m_topics {topicsEditor, topicsFocus, {}, new Timer(this)}
    , m_release([](RichTextEditorState *state) { state->setSelection(std::nullopt); })
{
    for (Editor *editor : {&m_overview, &m_topics}) {
        editor->sealTimer->setSingleShot(true);
        RichTextEditorState *state = editor->state;
        connect(editor->sealTimer, &Timer::timeout, this, [this, state] { tryRecordSealed(state); });
        m_subscriptions.append(connect(state, &RichTextEditorState::transactionEvent, this,
                                       [this, state](RichTextTransactionTime time, const RichTextTransaction &,
                                                     const RichTextApplyOptions &options) {
                                           if (time == RichTextTransactionTime::after)
                                               onTransaction(state, options.recordUndo, options.recordRedo);
                                       }));
    }
}

// The timers are children and still exist here, and the editors may outlive this object: both are
// silenced before the members their lambdas use go away.
MeetingMinutesMergedUndoRedo::~MeetingMinutesMergedUndoRedo()
{
    m_overview.sealTimer->stop();
    m_topics.sealTimer->stop();
    for (const QMetaObject::Connection &subscription : std::as_const(m_subscriptions))
        disconnect(subscription);
}

// An editor given twice resolves to m_overview, so its timer and its recorded item are kept there
// alone.
MeetingMinutesMergedUndoRedo::Editor *MeetingMinutesMergedUndoRedo::editorOf(RichTextEditorState *state)
{
    return state == m_overview.state ? &m_overview : &m_topics;
}

RichTextEditorState *MeetingMinutesMergedUndoRedo::other(RichTextEditorState *state) const
{
    return state == m_overview.state ? m_topics.state.data() : m_overview.state.data();
}

bool MeetingMinutesMergedUndoRedo::canUndo() const
{
    return (m_overview.state && m_overview.state->undoManager().canUndo())
        || (m_topics.state && m_topics.state->undoManager().canUndo());
}

bool MeetingMinutesMergedUndoRedo::canRedo() const
{
    return (m_overview.state && m_overview.state->undoManager().canRedo())
        || (m_topics.state && m_topics.state->undoManager().canRedo());
}

// Entries whose editor has nothing left to undo are dropped from the end for good. The fallbacks
// serve an edit that has not reached the order yet, such as one undone within the 60 ms: the last
// edited editor first, then topics before overview.
RichTextEditorState *MeetingMinutesMergedUndoRedo::pickEditorForUndo()
{
    while (!m_undoOrder.isEmpty()) {
        RichTextEditorState *last = m_undoOrder.last();
        if (last && last->undoManager().canUndo())
            return last;
        m_undoOrder.removeLast();
    }
    if (m_lastEdited && m_lastEdited->undoManager().canUndo())
        return m_lastEdited;
    for (RichTextEditorState *state : {m_topics.state.data(), m_overview.state.data()})
        if (state && state->undoManager().canUndo())
            return state;
    return nullptr;
}

// There is no last-edited fallback as for undo, since an edit that records undo wipes all redo.
RichTextEditorState *MeetingMinutesMergedUndoRedo::pickEditorForRedo()
{
    while (!m_redoOrder.isEmpty()) {
        RichTextEditorState *last = m_redoOrder.last();
        if (last && last->undoManager().canRedo())
            return last;
        m_redoOrder.removeLast();
    }
    for (RichTextEditorState *state : {m_topics.state.data(), m_overview.state.data()})
        if (state && state->undoManager().canRedo())
            return state;
    return nullptr;
}

// The match is by identity of the history item, not by its content. The group leaves the list,
// because the step about to be taken gives it a new key on the other side.
QList<RichTextEditorState *> MeetingMinutesMergedUndoRedo::takeGroup(std::vector<Group> &groups,
                                                                     const std::shared_ptr<RichTextHistoryItem> &key)
{
    const auto it
        = std::find_if(groups.begin(), groups.end(), [&key](const Group &group) { return group.first == key; });
    if (it == groups.end())
        return {};
    QList<RichTextEditorState *> editors = it->second;
    groups.erase(it);
    return editors;
}

// With one editor given twice, other() returns that same editor and there is nothing to release.
void MeetingMinutesMergedUndoRedo::releaseInactiveEditor(RichTextEditorState *active)
{
    RichTextEditorState *inactive = other(active);
    if (!inactive || inactive == active)
        return;
    m_release(inactive);
    if (QWidget *focus = editorOf(inactive)->focus; focus && focus->hasFocus())
        focus->clearFocus();
}

void MeetingMinutesMergedUndoRedo::focusActiveEditor(RichTextEditorState *active)
{
    if (QWidget *focus = editorOf(active)->focus; focus && !focus->hasFocus())
        focus->setFocus(Qt::OtherFocusReason);
}

// A group is walked backwards here and forwards in redo(). For {overview, topics}, undo steps
// topics and then overview, so the redo order ends with overview and its next redo item becomes
// the key. redo() then starts with overview and ends with topics, whose undo item is the key
// again.
void MeetingMinutesMergedUndoRedo::undo()
{
    RichTextEditorState *chosen = pickEditorForUndo();
    if (!chosen)
        return;
    QList<RichTextEditorState *> group;
    if (chosen->undoManager().canUndo())
        group = takeGroup(m_undoGroups, chosen->undoManager().nextUndo());
    const QList<RichTextEditorState *> targets = group.isEmpty() ? QList {chosen} : group;
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        RichTextEditorState *target = *it;
        releaseInactiveEditor(target);
        target->undo();
        focusActiveEditor(target);
        // The order is empty when the editor came from a fallback, so there may be no entry to
        // take.
        if (!m_undoOrder.isEmpty() && m_undoOrder.last() == target)
            m_undoOrder.removeLast();
        m_redoOrder.append(target);
        syncRecordedRefs(target);
        Q_EMIT changed();
    }
    if (!group.isEmpty() && group.first()->undoManager().canRedo())
        m_redoGroups.emplace_back(group.first()->undoManager().nextRedo(), group);
}

void MeetingMinutesMergedUndoRedo::redo()
{
    RichTextEditorState *chosen = pickEditorForRedo();
    if (!chosen)
        return;
    QList<RichTextEditorState *> group;
    if (chosen->undoManager().canRedo())
        group = takeGroup(m_redoGroups, chosen->undoManager().nextRedo());
    const QList<RichTextEditorState *> targets = group.isEmpty() ? QList {chosen} : group;
    // While this is set, transactions only signal a change. Otherwise one that records undo would
    // clear the redo steps still to come.
    m_applyingRedo = true;
    for (RichTextEditorState *target : targets) {
        releaseInactiveEditor(target);
        target->redo();
        // Sealed at once, so that syncRecordedRefs() below takes the item as recorded and the
        // timer does not add a second entry beside the one appended here.
        if (target->undoManager().canUndo())
            target->undoManager().seal();
        focusActiveEditor(target);
        m_undoOrder.append(target);
        if (!m_redoOrder.isEmpty() && m_redoOrder.last() == target)
            m_redoOrder.removeLast();
        syncRecordedRefs(target);
        Q_EMIT changed();
    }
    m_applyingRedo = false;
    if (!group.isEmpty() && group.last()->undoManager().canUndo()) {
        group.last()->undoManager().seal();
        m_undoGroups.emplace_back(group.last()->undoManager().nextUndo(), group);
    }
}

// After a step, marks the editor's top undo item as already entered in the order. An unsealed top
// leaves `recorded` null, so it can still earn its entry once sealed.
void MeetingMinutesMergedUndoRedo::syncRecordedRefs(RichTextEditorState *state)
{
    RichTextUndoManager &history = state->undoManager();
    editorOf(state)->recorded = history.canUndo() && history.nextUndo()->sealed ? history.nextUndo() : nullptr;
}

// An item is entered once, as `recorded` remembers the last one. An unsealed top is passed over;
// the next transaction that records undo starts the timer again.
void MeetingMinutesMergedUndoRedo::tryRecordSealed(RichTextEditorState *state)
{
    if (!state)
        return;
    RichTextUndoManager &history = state->undoManager();
    Editor *editor = editorOf(state);
    if (!history.canUndo() || !history.nextUndo()->sealed || history.nextUndo() == editor->recorded)
        return;
    editor->recorded = history.nextUndo();
    m_undoOrder.append(state);
    Q_EMIT changed();
}

QCoro::Task<> MeetingMinutesMergedUndoRedo::compoundEdit(QList<RichTextEditorState *> editors,
                                                         std::function<QCoro::Task<>()> action)
{
    // The object may go away during the await, so no member is touched after it until this pointer
    // has been checked.
    const QPointer<MeetingMinutesMergedUndoRedo> self(this);
    QCoro::Task<> running = action();
    co_await std::move(running);
    if (!self)
        co_return;
    // The oldest groups stand in front. A step whose group was dropped can still be undone, one
    // editor at a time.
    while (m_undoGroups.size() > std::size_t(kMaxCompoundGroups))
        m_undoGroups.erase(m_undoGroups.begin());
    // Recording now instead of waiting for the timers enters the editors in list order. The last
    // one listed is then the first undo() picks, which is why its item is the group's key.
    for (RichTextEditorState *editor : editors)
        tryRecordSealed(editor);
    if (editors.size() > 1 && editors.last()->undoManager().canUndo())
        m_undoGroups.emplace_back(editors.last()->undoManager().nextUndo(), editors);
}

void MeetingMinutesMergedUndoRedo::onTransaction(RichTextEditorState *state, bool recordUndo, bool recordRedo)
{
    if (m_applyingRedo) {
        Q_EMIT changed();
        return;
    }
    if (recordUndo) {
        m_lastEdited = state;
        clearGlobalRedo();
        scheduleSealRecord(state);
        Q_EMIT changed();
    } else if (recordRedo) {
        Q_EMIT changed();
    }
}

void MeetingMinutesMergedUndoRedo::scheduleSealRecord(RichTextEditorState *state)
{
    editorOf(state)->sealTimer->start(kSealDelay);
}

// Both editors lose their redo, not just the edited one: the other's undone steps belong to a
// shared timeline that the new edit has replaced.
void MeetingMinutesMergedUndoRedo::clearGlobalRedo()
{
    m_redoGroups.clear();
    m_redoOrder.clear();
    for (Editor *editor : {&m_overview, &m_topics})
        if (editor->state)
            editor->state->undoManager().clearRedo();
}

// The handlers ignore the editor passed in, since the order decides which one is stepped. The
// guarded pointer lets them outlive this object; they then take the key and do nothing.
QList<RichTextCommandShortcut> MeetingMinutesMergedUndoRedo::commandShortcutEvents()
{
    const QPointer<MeetingMinutesMergedUndoRedo> self(this);
    return {
        {u"merged-undo"_s,
         {QKeySequence(Qt::CTRL | Qt::Key_Z)},
         [self](RichTextEditorState &) {
             if (self)
                 self->undo();
             return true;
         }},
        {u"merged-redo"_s,
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
         [self](RichTextEditorState &) {
             if (self)
                 self->redo();
             return true;
         }},
    };
}

} // namespace nolk
