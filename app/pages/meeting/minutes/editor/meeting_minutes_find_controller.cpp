/*
 * Searches a set of rich text editors and plain line edits for one query, keeps the matches in an
 * ordered list with one current index, replaces them, and turns them into screen rectangles. The
 * editors' matches come first, by editor and then by position, and the fields' matches after them;
 * m_starts runs beside the list with each match's document position. A new query or a finished
 * replace searches everything again, while edits in a document only widen a span in m_changes,
 * which rescan later searches alone. After the list changes, setCurrent picks the current match
 * and notify tells the listeners. Scrolling to that match is put off to the event loop and driven
 * by a timer.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_controller.h"

#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// How the document keeps a line break inside a node.
constexpr QChar kNodeLineBreak(0x2028);
// About 60 steps a second. The position comes from the clock and not from the number of steps, so
// a late tick jumps ahead and does not lengthen the scroll.
constexpr std::chrono::milliseconds kScrollFrame {16};

// In global coordinates, so that rectangles of widgets at different depths can be intersected
// directly.
QRect globalRectOf(const QWidget *widget)
{
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// The visible part of `widget`: every scroll view around it (and itself, when it is one).
std::optional<QRect> scrollClipOf(const QWidget *widget, std::optional<QRect> clip)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w)) {
            const QRect visible = globalRectOf(area->viewport());
            // The visible parts are intersected, so a widget scrolled out of any one of its views
            // ends with an empty clip. Without a scroll view around it the clip passed in comes
            // back as it was, and nullopt then means that nothing is cut off.
            clip = clip ? (*clip & visible) : visible;
        }
    }
    return clip;
}

QAbstractScrollArea *verticalScrollerOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        // A view that never scrolls itself (a section editor that takes its content's height) is passed.
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        // A bar without a range (maximum equal to minimum) also rules a view out, and the walk
        // goes on outward to one that can really move.
        if (area && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
            && area->verticalScrollBar()->maximum() > area->verticalScrollBar()->minimum())
            return area;
    }
    return nullptr;
}

// A box wholly outside the clip, or one without width, adds nothing, so a caller may get fewer
// rectangles than the match has lines.
void keepVisible(QList<QRect> &out, QRect rect, const std::optional<QRect> &clip)
{
    if (clip)
        rect &= *clip;
    if (rect.left() <= rect.right() && rect.top() <= rect.bottom() && !rect.isEmpty())
        out.append(rect);
}

qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype p = 0;
    while (p < n && a[p] == b[p])
        ++p;
    return p;
}

// The common suffix that overlaps the prefix in neither text.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype prefix)
{
    // The prefix is taken off first. From "aa" to "aaa" the prefix is 2, which leaves n = 0 and a
    // suffix of 0; a free count would give 2 and use the same characters twice.
    const qsizetype n = std::min(a.size(), b.size()) - prefix;
    qsizetype s = 0;
    while (s < n && a[a.size() - 1 - s] == b[b.size() - 1 - s])
        ++s;
    return s;
}

// One character as the search compares it.
constexpr char16_t foldedUnit(char16_t u)
{
    // The subtraction wraps in 16 bits, so a unit below the range becomes a large number and one
    // comparison tests both ends. A–Z and their fullwidth forms get 0x20 added: 0x41 becomes 0x61,
    // 0xFF21 becomes 0xFF41. Other letters, such as Ä, are compared as they stand.
    if (char16_t(u - u'A') < 26 || char16_t(u - 0xFF21) < 26)
        return char16_t(u + 0x20);
    return u;
}

} // namespace

// Unit for unit, so the length stays the same and offsets found with the folded query hold in the
// unfolded text.
QString foldMinutesQuery(QString text)
{
    for (QChar &c : text)
        c = QChar(foldedUnit(c.unicode()));
    return text;
}

// Start offsets in ascending order, without overlaps; scan and rescan rely on that order. An empty
// query gives no hits, where it would otherwise match at every offset.
QList<int> minutesFindHits(QStringView text, QStringView query)
{
    QList<int> hits;
    const qsizetype length = query.size();
    if (length == 0 || text.size() < length)
        return hits;
    // Compared as read, folded, in one pass: no folded copy of a whole document is made.
    const char16_t *units = text.utf16();
    const char16_t *wanted = query.utf16();
    const char16_t first = foldedUnit(wanted[0]);
    // The last offset at which the whole query still fits; it keeps units[at + i] inside the text.
    const qsizetype last = text.size() - length;
    // Generic over the test of the first character, so that the choice between the two tests below
    // is made once for the text and not again for each character.
    const auto search = [&](auto startsHere) {
        for (qsizetype at = 0; at <= last; ++at) {
            if (!startsHere(units[at]))
                continue;
            qsizetype i = 1;
            while (i < length && foldedUnit(units[at + i]) == foldedUnit(wanted[i]))
                ++i;
            if (i < length)
                continue;
            hits.append(int(at));
            // With the loop's own step this goes on right behind the hit: "aa" in "aaaa" is found
            // at 0 and 2, not at 1. Replacing depends on it, since overlapping matches could not
            // both be replaced.
            at += length - 1;
        }
    };
    // A–Z and a–z differ only in the bit 0x20: a query starting with a Latin
    // letter looks at its first character in both cases at once.
    if (first >= u'a' && first <= u'z')
        search([first](char16_t u) { return char16_t(u | 0x20) == first; });
    else
        search([first](char16_t u) { return foldedUnit(u) == first; });
    return hits;
}

MeetingMinutesFindController::MeetingMinutesFindController(QList<MinutesFindEditor> editors,
                                                           MeetingMinutesMergedUndoRedo *mergedUndo, QObject *parent)
    : QObject(parent)
    , m_mergedUndo(mergedUndo)
    , m_scrollTimer(new Timer(this))
{
    // Editors without a state and repeated states are dropped. The index in m_editors is then the
    // editor's number in the matches, in m_changes, in m_boxCache and in the connections below, so
    // the list must keep its order afterwards.
    for (const MinutesFindEditor &editor : editors) {
        const bool seen = std::any_of(m_editors.begin(), m_editors.end(),
                                      [&](const MinutesFindEditor &e) { return e.state == editor.state; });
        if (editor.state && !seen)
            m_editors.append(editor);
    }
    m_changes.resize(m_editors.size());
    m_boxCache.resize(m_editors.size());
    for (int e = 0; e < m_editors.size(); ++e)
        m_subscriptions.append(connect(m_editors.at(e).state->document().textDocument(), &QTextDocument::contentsChange,
                                       this, [this, e](int from, int removed, int added) {
                                           // One span in today's positions that holds every change since the search.
                                           EditorChange &change = m_changes[e];
                                           if (!change.dirty) {
                                               change = {true, from, from + added, added - removed};
                                               return;
                                           }
                                           // Three characters typed at 10 give the span 10–13 with
                                           // growth 3. Removing two at 20 after that gives end =
                                           // 22, so the span becomes 10–20 and the growth 1.
                                           // Positions behind the span differ from those at the
                                           // last search by exactly the growth.
                                           const int end = std::max(change.to, from + removed);
                                           change.from = std::min(change.from, from);
                                           change.to = end + added - removed;
                                           change.growth += added - removed;
                                       }));
    for (const MinutesFindEditor &editor : std::as_const(m_editors))
        m_subscriptions.append(
            connect(editor.state, &RichTextEditorState::transactionEvent, this,
                    [this](RichTextTransactionTime time, const RichTextTransaction &, const RichTextApplyOptions &) {
                        // During a replace the editors' transactions cause no refresh, because
                        // replace searches everything again at its end. While find is closed the
                        // changes are still recorded, and the next scan clears them.
                        if (time == RichTextTransactionTime::after && m_open && !m_replacing && !m_disposed)
                            refreshAfterEdit();
                    }));
    m_scrollTimer->setInterval(kScrollFrame);
    connect(m_scrollTimer, &Timer::timeout, this, &MeetingMinutesFindController::stepScroll);
}

MeetingMinutesFindController::~MeetingMinutesFindController()
{
    dispose();
}

// Gives nullptr for an index out of range, which includes the -1 that a field's match carries.
RichTextEditorState *MeetingMinutesFindController::editorState(int editor) const
{
    return editor >= 0 && editor < m_editors.size() ? m_editors.at(editor).state : nullptr;
}

// Points into m_matches, so it is good only until the list changes; a caller that changes the list
// copies what it needs first.
const MinutesTextMatch *MeetingMinutesFindController::currentMatch() const
{
    return m_current >= 0 && m_current < m_matches.size() ? &m_matches.at(m_current) : nullptr;
}

// The text in which the match's offsets count, empty when the field's edit or the block is gone.
// Line breaks are exchanged one character for one, so the offsets stay right.
QString MeetingMinutesFindController::sourceText(const MinutesTextMatch &match) const
{
    if (match.field)
        return match.field->edit ? match.field->edit->text() : QString();
    if (!match.block.isValid())
        return {};
    // A match that starts in a piece of a long paragraph may run on into the next.
    QString text = match.block.text();
    for (QTextBlock next = match.block.next();
         text.size() < match.end && next.isValid() && RichTextDocument::isContinuation(next); next = next.next())
        text += next.text();
    text.replace(kNodeLineBreak, u'\n');
    return text;
}

// As written, not folded: a match "Word" with the replacement "word" differs from it and can still
// be replaced.
QString MeetingMinutesFindController::text(const MinutesTextMatch &match) const
{
    return sourceText(match).mid(match.start, match.end - match.start);
}

namespace {

// A query with a line, block or frame break would cross one: no node holds it.
bool crossesBreaks(const QString &query)
{
    return std::any_of(query.begin(), query.end(), [](QChar c) {
        return c == kNodeLineBreak || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
    });
}

// Where blocks of an editor's matches start and end in the list: an editor's matches stand together.
std::pair<qsizetype, qsizetype> editorRange(const QList<MinutesTextMatch> &matches, int editor)
{
    // A field's match ranks above any editor's index, so the whole list ascends by rank and can be
    // searched by halving. Called with the highest int as the editor, the function gives the range
    // of the fields' matches.
    const auto rank
        = [](const MinutesTextMatch &match) { return match.field ? std::numeric_limits<int>::max() : match.editor; };
    const auto begin = std::partition_point(matches.begin(), matches.end(),
                                            [&](const MinutesTextMatch &m) { return rank(m) < editor; });
    const auto end
        = std::partition_point(begin, matches.end(), [&](const MinutesTextMatch &m) { return rank(m) == editor; });
    return {begin - matches.begin(), end - matches.begin()};
}

bool inTable(const QTextBlock &block)
{
    // A block in any frame below the root counts here, not only one in a table.
    const QTextDocument *document = block.document();
    return document->frameAt(block.position()) != document->rootFrame();
}

// A node's text as its pieces hold it, the cuts between them left out, with
// where each piece starts in it.
struct NodeText {
    QString text;
    QList<std::pair<QTextBlock, int>> pieces;

    // The piece holding the character at `offset`, and the offset in it.
    std::pair<QTextBlock, int> at(int offset) const
    {
        // Finds the first piece that starts behind `offset` and steps back one: with pieces
        // starting at 0 and 100, offset 100 gives the second piece at 0. There must be a piece
        // that starts at 0, or the step back would leave the list.
        auto it = std::upper_bound(pieces.cbegin(), pieces.cend(), offset,
                                   [](int value, const auto &piece) { return value < piece.second; });
        --it;
        return {it->first, offset - it->second};
    }
};

// Joins the blocks from `block` to `last`, both included. Their separators are left out, so an
// offset in the result is no document position until at() has mapped it back to a piece.
NodeText nodeText(QTextBlock block, const QTextBlock &last)
{
    NodeText node;
    for (; block.isValid(); block = block.next()) {
        node.pieces.append({block, int(node.text.size())});
        node.text += block.text();
        if (block == last)
            break;
    }
    return node;
}

} // namespace

void MeetingMinutesFindController::scan()
{
    // The recorded changes are used up, as everything is read anew below. Clearing them comes
    // before the return for an empty query, or a later rescan would apply an old growth to a newer
    // list.
    for (int e = 0; e < m_editors.size(); ++e) {
        m_changes[e] = {};
        m_boxCache[e].clear();
    }
    m_matches.clear();
    m_starts.clear();
    if (m_query.isEmpty())
        return;
    const QString query = foldMinutesQuery(m_query);
    const int length = int(query.size());
    // The document's text is searched in one piece: its positions are the
    // blocks' positions, its blocks stand in the order of the node tree (a
    // node's own text before its children's, a table's cells row by row),
    // and a hit never crosses the breaks between them, so that it stays on
    // one line of one node.
    for (int e = 0; e < m_editors.size() && !crossesBreaks(query); ++e) {
        const QTextDocument *document = m_editors.at(e).state->document().textDocument();
        QString text = document->toRawText();
        // The cuts between a long paragraph's pieces are no characters: the
        // text is searched without them, so that a word across one is found.
        QList<int> cuts; // where each stood in the text searched
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // The separator before a continuation stands at position - 1, and the cuts already
            // listed are taken off to get its place in the shortened text. Pieces that start at
            // 101 and 201 store 100 and 199.
            if (RichTextDocument::isContinuation(block))
                cuts.append(block.position() - 1 - int(cuts.size()));
        }
        // From the back, so that the places still to come do not move. Adding i gives the place in
        // the full text again: 199 + 1 removes position 200, then 100 + 0 removes position 100.
        for (qsizetype i = cuts.size() - 1; i >= 0; --i)
            text.remove(cuts.at(i) + i, 1);
        // The blocks follow one another without a gap: each starts where the one before it ends.
        QTextBlock block = document->begin();
        int blockStart = 0;
        const QList<int> found = minutesFindHits(text, query);
        m_matches.reserve(m_matches.size() + found.size());
        m_starts.reserve(m_starts.size() + found.size());
        qsizetype cutsBefore = 0;
        for (int hit : found) {
            // Turns the hit back into a document position. With cuts at 100 and 199 a hit at 150
            // has one cut before it and becomes 151, and a hit at 100 becomes 101, the first
            // character of the next piece. The hits ascend, so this counter and the block below
            // only move forward.
            while (cutsBefore < cuts.size() && cuts.at(cutsBefore) <= hit)
                ++cutsBefore;
            hit += int(cutsBefore);
            while (block.isValid() && hit >= blockStart + block.length()) {
                blockStart += block.length();
                block = block.next();
            }
            if (!block.isValid())
                break;
            // The end, start + length, may lie past this block's text when the match runs across a
            // cut; sourceText and editorRects then read on in the following pieces.
            const int start = hit - blockStart;
            m_matches.append({nullptr, e, block, start, start + length});
            m_starts.append(hit);
        }
    }
    m_matches += fieldMatches();
    // Fields have no document position. The -1 fills their places, so that one index serves both
    // lists.
    m_starts.resize(m_matches.size(), -1);
}

QList<MinutesTextMatch> MeetingMinutesFindController::fieldMatches() const
{
    QList<MinutesTextMatch> matches;
    const QString query = foldMinutesQuery(m_query);
    if (query.isEmpty() || crossesBreaks(query))
        return matches;
    const int length = int(query.size());
    // In the order of registration, by which isAfter compares fields too. A field whose line edit
    // is gone adds no matches.
    for (const std::shared_ptr<MinutesFindTextField> &field : m_fields) {
        if (!field->edit)
            continue;
        for (int hit : minutesFindHits(field->edit->text(), query))
            matches.append({field, -1, {}, hit, hit + length});
    }
    return matches;
}

// Searches only the nodes that the recorded changes reached. Matches before them stay, matches
// behind them move by the growth, and the fields are searched anew each time. Returns false when
// the current match's block was in the changed part and no longer stands, in which case its text
// must not be read.
bool MeetingMinutesFindController::rescan()
{
    const QString query = foldMinutesQuery(m_query);
    if (query.isEmpty() || crossesBreaks(query)) {
        // No editor holds a match of such a query.
        scan();
        // The same query left the list empty before as well, so there is no current match whose
        // block could have gone.
        return true;
    }
    const int length = int(query.size());
    const MinutesTextMatch *current = currentMatch();
    // Editor, block and start are copied here because `current` points into the list that is cut
    // and patched below.
    const int keptEditor = current && !current->field ? current->editor : -1;
    const QTextBlock keptBlock = current ? current->block : QTextBlock();
    const int keptStart = current ? m_starts.at(m_current) : -1;
    bool kept = true;
    // The fields' matches are taken off first and added again at the end, so that only the
    // editors' matches are in the list while it is patched.
    const qsizetype fieldsAt = editorRange(m_matches, std::numeric_limits<int>::max()).first;
    m_matches.resize(fieldsAt);
    m_starts.resize(fieldsAt);
    for (int e = 0; e < m_editors.size(); ++e) {
        const EditorChange change = std::exchange(m_changes[e], {});
        if (!change.dirty)
            continue;
        const QTextDocument *document = m_editors.at(e).state->document().textDocument();
        // A document has at least one character, its last separator, so this is a valid position.
        // findBlock gives an invalid block beyond the end, and the clamps keep both ends of the
        // span inside.
        const int lastPosition = std::max(0, document->characterCount() - 1);
        QTextBlock block = document->findBlock(std::clamp(change.from, 0, lastPosition));
        QTextBlock last = document->findBlock(std::clamp(change.to, 0, lastPosition));
        // Whole nodes: a long paragraph's pieces are searched as one text.
        while (RichTextDocument::isContinuation(block) && block.previous().isValid())
            block = block.previous();
        while (last.next().isValid() && RichTextDocument::isContinuation(last.next()))
            last = last.next();
        // The blocks the changes reached, now and as they were at the search.
        const int from = block.position();
        const int to = last.position() + last.length();
        // Blocks that now take up 50–70 after a growth of 5 took up 50–65 at the search. The old
        // matches that start in 50–65 are replaced, and one that started at 80 is moved to 85.
        const int oldTo = to - change.growth;
        const auto [begin, end] = editorRange(m_matches, e);
        // Within one editor m_starts ascends, so two binary searches find the old matches to be
        // replaced, from `at` up to but not including `past`.
        const qsizetype at
            = std::lower_bound(m_starts.begin() + begin, m_starts.begin() + end, from) - m_starts.begin();
        const qsizetype past
            = std::lower_bound(m_starts.begin() + at, m_starts.begin() + end, oldTo) - m_starts.begin();
        for (qsizetype i = past; i < end; ++i)
            m_starts[i] += change.growth;
        QList<MinutesTextMatch> found;
        QList<int> starts;
        bool keptSeen = false;
        for (; block.isValid(); block = block.next()) {
            QTextBlock nodeLast = block;
            while (nodeLast != last && RichTextDocument::isContinuation(nodeLast.next()))
                nodeLast = nodeLast.next();
            const NodeText node = nodeText(block, nodeLast);
            for (const auto &piece : node.pieces) {
                // Meeting the current match's block on this walk proves that it is still in the
                // document; a block deleted or merged into another is not met.
                keptSeen = keptSeen || piece.first == keptBlock;
                // The boxes are kept under the layout's address, so they are dropped for each
                // block that is searched again.
                m_boxCache[e].remove(piece.first.layout());
            }
            for (int hit : minutesFindHits(node.text, query)) {
                const auto [piece, offset] = node.at(hit);
                found.append({nullptr, e, piece, offset, offset + length});
                starts.append(piece.position() + offset);
            }
            block = nodeLast;
            if (block == last)
                break;
        }
        // Only a current match that started inside the searched part can have lost its block; one
        // before or behind it was not touched.
        if (e == keptEditor && keptStart >= from && keptStart < oldTo && !keptSeen)
            kept = false;
        // The list keeps its place for as many matches as stand there again.
        const qsizetype common = std::min(past - at, found.size());
        // Three old matches and five new ones insert two places, five old and three new remove
        // two. Either way exactly found.size() places stand from `at`, and both lists are changed
        // alike, so an index still means the same match in each.
        if (found.size() > common) {
            m_matches.insert(at + common, found.size() - common, {});
            m_starts.insert(at + common, found.size() - common, 0);
        } else {
            m_matches.remove(at + common, past - at - common);
            m_starts.remove(at + common, past - at - common);
        }
        // Inserted places are blank up to here. They must be filled before editorRange searches
        // the list for the next editor, since it needs them in order.
        std::copy(found.cbegin(), found.cend(), m_matches.begin() + at);
        std::copy(starts.cbegin(), starts.cend(), m_starts.begin() + at);
    }
    m_matches += fieldMatches();
    m_starts.resize(m_matches.size(), -1);
    return kept;
}

void MeetingMinutesFindController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// Keeps the source text of the current match along with the index, because refreshAfterEdit
// compares it with the text after an edit to see where the match went. Setting m_current elsewhere
// would leave the two out of step.
void MeetingMinutesFindController::setCurrent(int index)
{
    m_current = index;
    const MinutesTextMatch *current = currentMatch();
    m_remembered = current ? sourceText(*current) : QString();
}

void MeetingMinutesFindController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    notify();
}

void MeetingMinutesFindController::open()
{
    if (m_open || !m_enabled || m_disposed)
        return;
    // Noted before changed goes out, because a listener that shows the bar may move the focus into
    // it.
    m_focusToRestore = QApplication::focusWidget();
    m_open = true;
    m_query.clear();
    m_replacement.clear();
    m_matches.clear();
    m_starts.clear();
    setCurrent(-1);
    notify();
}

void MeetingMinutesFindController::close()
{
    if (m_focusToRestore)
        m_focusToRestore->setFocus(Qt::OtherFocusReason);
    m_open = false;
    m_query.clear();
    m_replacement.clear();
    m_matches.clear();
    m_starts.clear();
    setCurrent(-1);
    // A scroll still under way would otherwise go on moving the view after find is closed.
    m_scrollTimer->stop();
    notify();
}

void MeetingMinutesFindController::changeQuery(const QString &text)
{
    // The same text again must not throw the current match back to the first one.
    if (text == m_query)
        return;
    m_query = text;
    scan();
    setCurrent(m_matches.isEmpty() ? -1 : 0);
    notify();
    locate();
}

void MeetingMinutesFindController::changeReplacement(const QString &text)
{
    m_replacement = text;
    notify();
}

void MeetingMinutesFindController::navigate(int step)
{
    if (m_matches.isEmpty())
        return;
    const int count = int(m_matches.size());
    // The second remainder brings a negative step back into range: from 0 by -1 among 5 matches
    // gives (-1 + 5) % 5 = 4. Without a current match, going back starts at the last match and
    // going forward at the first.
    const int at = m_current < 0 ? (step < 1 ? count - 1 : 0) : ((m_current + step) % count + count) % count;
    setCurrent(at);
    notify();
    locate();
}

bool MeetingMinutesFindController::canReplace() const
{
    const MinutesTextMatch *current = currentMatch();
    return !m_replacing && current && text(*current) != m_replacement;
}

// One match that differs from the replacement is enough. Replace all then takes the whole list as
// its targets, and its count includes those that already read like the replacement.
bool MeetingMinutesFindController::canReplaceAll() const
{
    return !m_replacing && std::any_of(m_matches.begin(), m_matches.end(), [this](const MinutesTextMatch &match) {
        return text(match) != m_replacement;
    });
}

// The matches stay as they are; the signal only makes listeners ask for the rectangles again.
void MeetingMinutesFindController::geometryChanged()
{
    if (m_open)
        notify();
}

void MeetingMinutesFindController::refreshAfterEdit()
{
    // The old index and a copy of the match are taken before rescan, which changes the list. The
    // copy serves to find the same match again, the index only as a fallback.
    const int old = m_current;
    const std::optional<MinutesTextMatch> previous
        = currentMatch() ? std::optional<MinutesTextMatch>(*currentMatch()) : std::nullopt;
    // Its text can be read only while its block stands.
    const bool stands = rescan();
    int key = -1; // where the current match starts after the edit; -1 when the edit touched it
    if (previous && stands) {
        key = previous->start;
        const QString now = sourceText(*previous);
        if (now != m_remembered) {
            // Prefix and suffix show which part of the text changed. With "two" at 4–7 in "one
            // two", an edit to "x one two" has a suffix of 7 and moves the start to 6. An edit to
            // "one tXwo" leaves a suffix of 2, the match starts before 7 - 2 = 5, and it counts as
            // touched. A change behind the match leaves the start alone.
            const qsizetype p = commonPrefix(m_remembered, now);
            const qsizetype s = commonSuffix(m_remembered, now, p);
            if (p < previous->end) {
                if (previous->start < m_remembered.size() - s)
                    key = -1;
                else
                    key = previous->start + int(now.size() - m_remembered.size());
            }
        }
    }
    int found = -1;
    if (previous && key >= 0) {
        for (int i = 0; i < m_matches.size() && found < 0; ++i)
            if (m_matches.at(i).sameSource(*previous) && m_matches.at(i).start == key)
                found = i;
    }
    // If the match was touched or is gone, the index stays and is wrapped into the new count: 4
    // among 3 matches gives 1, and -1 starts at 0.
    if (found < 0 && !m_matches.isEmpty())
        found = std::max(old, 0) % int(m_matches.size());
    setCurrent(found);
    // There is no locate here: it would scroll the view, or change the selection of a field, under
    // someone who is typing there.
    notify();
}

void MeetingMinutesFindController::registerField(const std::shared_ptr<MinutesFindTextField> &field)
{
    if (!field || m_fields.contains(field))
        return;
    m_fields.append(field);
    // The connection is kept under the field's address, so that unregisterField can cut this one
    // alone.
    if (field->edit)
        m_fieldSubscriptions.insert(
            field.get(),
            connect(field->edit, &QLineEdit::textChanged, this, &MeetingMinutesFindController::fieldEdited));
    fieldEdited();
}

void MeetingMinutesFindController::unregisterField(const std::shared_ptr<MinutesFindTextField> &field)
{
    if (!m_fields.removeOne(field))
        return;
    disconnect(m_fieldSubscriptions.take(field.get()));
    // Runs later from the event loop and not inside the caller. Until then the list still holds
    // the removed field's matches, whose shared pointers keep the field object alive.
    Timer::singleShot(std::chrono::milliseconds(0), this, [this] { fieldEdited(); });
}

void MeetingMinutesFindController::fieldEdited()
{
    if (!m_disposed && !m_replacing && m_open)
        refreshAfterEdit();
}

// May be called early and again by the destructor; the flag makes the second call do nothing.
// After it no edit leads to a refresh and no signal goes out.
void MeetingMinutesFindController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    for (const QMetaObject::Connection &connection : std::as_const(m_fieldSubscriptions))
        disconnect(connection);
    m_fieldSubscriptions.clear();
    m_scrollTimer->stop();
}

// Compares in the order of the list: editors by index, then blocks by position, then the fields in
// their order of registration. `candidate` comes from the search after the replacement, `replaced`
// from the one before.
bool MeetingMinutesFindController::isAfter(const MinutesTextMatch &candidate, const MinutesTextMatch &replaced,
                                           qsizetype replacementLength) const
{
    // The candidate must start behind the new text. After a replacement of 5 characters at 4 only
    // a match at 9 or later counts, so one inside the replacement itself is passed over.
    const auto sameSourceAfter = [&] { return candidate.start >= replaced.start + replacementLength; };
    if (!candidate.field && !replaced.field) {
        if (candidate.editor != replaced.editor)
            return candidate.editor > replaced.editor;
        // Blocks stand in the order of their node paths.
        const int a = candidate.block.position();
        const int b = replaced.block.position();
        return a != b ? a > b : sameSourceAfter();
    }
    if (candidate.field && !replaced.field)
        return true;
    if (!candidate.field)
        return false;
    const qsizetype a = m_fields.indexOf(candidate.field);
    const qsizetype b = m_fields.indexOf(replaced.field);
    return a != b ? a > b : sameSourceAfter();
}

// Returns the number of targets, or 0 when there is nothing to replace. The order matters: targets
// and anchor are copied, the edits run with m_replacing set, then the whole text is searched again
// and a new current match is chosen.
QCoro::Task<int> MeetingMinutesFindController::replace(bool all)
{
    if (all ? !canReplaceAll() : !canReplace())
        co_return 0;
    const QList<MinutesTextMatch> targets = all ? m_matches : QList<MinutesTextMatch> {*currentMatch()};
    const std::optional<MinutesTextMatch> anchor
        = currentMatch() ? std::optional<MinutesTextMatch>(*currentMatch()) : std::nullopt;
    const QString replacement = m_replacement;
    const int count = int(targets.size());
    // While this is set, edits cause no refresh, and canReplace and canReplaceAll answer false, so
    // no second replace can start during the wait. Each way out below that still has the
    // controller clears it.
    m_replacing = true;
    notify();
    QList<RichTextEditorState *> touched;
    for (int e = 0; e < m_editors.size(); ++e)
        if (std::any_of(targets.begin(), targets.end(), [e](const MinutesTextMatch &t) { return t.editor == e; }))
            touched.append(m_editors.at(e).state);
    // The controller may be deleted while the coroutine waits. After the co_await no member may be
    // touched before this pointer is checked.
    const QPointer<MeetingMinutesFindController> self(this);
    // With a merged undo, the edits are handed to it as one compound edit over the touched
    // editors. Without it each editor just has its own undo step.
    if (m_mergedUndo) {
        QCoro::Task<> editing = m_mergedUndo->compoundEdit(
            touched, [this, targets, replacement] { return applyReplacements(targets, replacement); });
        co_await std::move(editing);
    } else {
        co_await applyReplacements(targets, replacement);
    }
    if (!self)
        co_return count;
    if (m_disposed) {
        m_replacing = false;
        co_return count;
    }
    scan();
    int found = -1;
    // After a replace-all the current match stays where it now stands; after
    // one replacement the next match past it is current, even when the
    // replacement itself still matches (it would stay current, unreplaceable).
    if (anchor && all) {
        // Each earlier target in the same source moves the anchor by the difference in length: a
        // start of 10 with two targets of 2 characters before it and a replacement of 5 gives 10 +
        // 3 + 3 = 16. When no match starts there, none is current after a replace-all.
        int key = anchor->start;
        for (const MinutesTextMatch &target : targets)
            if (target.sameSource(*anchor) && target.start < anchor->start)
                key += int(replacement.size()) - (target.end - target.start);
        for (int i = 0; i < m_matches.size() && found < 0; ++i)
            if (m_matches.at(i).sameSource(*anchor) && m_matches.at(i).start == key)
                found = i;
    }
    if (!all && found < 0) {
        for (int i = 0; i < m_matches.size() && found < 0; ++i)
            if (isAfter(m_matches.at(i), targets.first(), replacement.size()))
                found = i;
        // Nothing matches behind the replaced place, so it goes round to the first match.
        if (found < 0 && !m_matches.isEmpty())
            found = 0;
    }
    setCurrent(found);
    m_replacing = false;
    notify();
    if (!all)
        locate();
    co_return count;
}

// Both parameters are taken by value, so that the coroutine's frame owns them. Changes only the
// documents and fields; the match list is out of date afterwards until replace scans again.
QCoro::Task<> MeetingMinutesFindController::applyReplacements(QList<MinutesTextMatch> targets, QString replacement)
{
    for (int e = 0; e < m_editors.size(); ++e) {
        QList<MinutesTextMatch> own;
        for (const MinutesTextMatch &target : targets)
            if (!target.field && target.editor == e)
                own.append(target);
        if (own.isEmpty())
            continue;
        RichTextEditorState *state = m_editors.at(e).state;
        // Sealed before and after: the replacement joins no typing and is one closed step.
        state->undoManager().seal();
        RichTextTransaction transaction;
        // From the last match to the first, so that a replacement of another length does not move
        // the places still to be replaced.
        for (auto it = own.crbegin(); it != own.crend(); ++it) {
            // Where the match's block starts in its node: a piece of a long paragraph starts inside it.
            const std::optional<RichTextPosition> at = state->document().positionAt(it->block.position());
            if (!at)
                continue;
            const int start = at->offset + it->start;
            // The replacement takes the look of the text it replaces.
            QVariantMap attributes;
            const RichTextDelta first = state->document().textSlice(at->path, start, 1);
            if (!first.isEmpty())
                attributes = first.first().attributes;
            transaction.replaceText(at->path, start, it->end - it->start, replacement, attributes);
        }
        state->apply(std::move(transaction), RichTextApplyOptions {}, false);
        state->undoManager().seal();
    }
    for (const std::shared_ptr<MinutesFindTextField> &field : std::as_const(m_fields)) {
        if (!field->edit)
            continue;
        QString text = field->edit->text();
        bool touched = false;
        // Also from the back: in "aXbX", replacing X by "YY" first gives "aXbYY" and then
        // "aYYbYY", with the offset 1 still right for the second step.
        for (auto it = targets.crbegin(); it != targets.crend(); ++it) {
            if (it->field != field)
                continue;
            text.replace(it->start, it->end - it->start, replacement);
            touched = true;
        }
        if (!touched)
            continue;
        // Set once, with all replacements made. The textChanged that follows reaches fieldEdited,
        // which does nothing while m_replacing is set.
        field->edit->setText(text);
        // setText emits textChanged but not textEdited, so an owner that listens only for typing
        // learns of the new text through this call.
        if (field->onReplaced)
            field->onReplaced(text);
    }
    co_return;
}

// In global coordinates and cut to what can be seen, with one rectangle for each line the match
// touches. Empty when the view is hidden or the match is scrolled away.
QList<QRect> MeetingMinutesFindController::rects(const MinutesTextMatch &match) const
{
    if (match.field)
        return fieldRects(match, true);
    const std::optional<EditorFrame> frame = editorFrame(match.editor, true);
    return frame ? editorRects(match, *frame, blockOnScreen(match, *frame)) : QList<QRect>();
}

// Each rectangle comes with a flag that tells whether it belongs to the current match, so a
// painter can give that one its own color.
QList<std::pair<QRect, bool>> MeetingMinutesFindController::visibleRects() const
{
    QList<std::pair<QRect, bool>> out;
    const auto add = [&](qsizetype i, const QList<QRect> &boxes) {
        for (const QRect &box : boxes)
            out.append({box, i == m_current});
    };
    // Each editor's matches from the first block at the top of its visible
    // part down to the first below it, each block placed once for its matches.
    for (int e = 0; e < m_editors.size(); ++e) {
        const std::optional<EditorFrame> frame = editorFrame(e, true);
        if (!frame)
            continue;
        const auto [begin, end] = editorRange(m_matches, e);
        qsizetype first = begin;
        const QAbstractTextDocumentLayout *layout = frame->view->document()->documentLayout();
        const auto top = [&](qsizetype i) { return layout->blockBoundingRect(m_matches.at(i).block).top(); };
        if (frame->clip) {
            // The top of the clip in the document's own coordinates: with the document's origin at
            // -300 on the screen and the clip starting at 100, blocks that end above 400 are out
            // of sight.
            const qreal visibleTop = frame->clip->top() - frame->origin.y();
            // Blocks stand in document order, which runs down the page.
            first = std::partition_point(m_matches.begin() + begin, m_matches.begin() + end,
                                         [&](const MinutesTextMatch &m) {
                                             return layout->blockBoundingRect(m.block).bottom() < visibleTop;
                                         })
                - m_matches.begin();
            // A table's cells run across its rows: its matches are all looked at.
            while (first > begin && inTable(m_matches.at(first - 1).block))
                --first;
        }
        QTextBlock lastBlock;
        std::optional<QRectF> lastRect;
        for (qsizetype i = first; i < end; ++i) {
            const MinutesTextMatch &match = m_matches.at(i);
            if (match.block != lastBlock) {
                lastBlock = match.block;
                lastRect = blockOnScreen(match, *frame);
                // The first block below the visible part ends the walk, because later blocks stand
                // lower still. A block in a table does not end it, as the next cell may start
                // higher up.
                if (!lastRect && frame->clip && top(i) > frame->clip->bottom() - frame->origin.y()
                    && !inTable(match.block))
                    break;
            }
            add(i, editorRects(match, *frame, lastRect));
        }
    }
    for (qsizetype i = editorRange(m_matches, std::numeric_limits<int>::max()).first; i < m_matches.size(); ++i)
        if (m_matches.at(i).field)
            add(i, fieldRects(m_matches.at(i), true));
    return out;
}

std::optional<QRectF> MeetingMinutesFindController::blockOnScreen(const MinutesTextMatch &match,
                                                                  const EditorFrame &frame) const
{
    // The view may by now show another document than the one searched, and its layout then knows
    // nothing of this block.
    if (!match.block.isValid() || match.block.document() != frame.view->document())
        return std::nullopt;
    // The layout's origin of the block's lines, on the screen.
    const QRectF block
        = frame.view->document()->documentLayout()->blockBoundingRect(match.block).translated(frame.origin);
    if (frame.clip && !block.toAlignedRect().intersects(*frame.clip))
        return std::nullopt;
    return block;
}

std::optional<MeetingMinutesFindController::EditorFrame> MeetingMinutesFindController::editorFrame(int editor,
                                                                                                   bool clipped) const
{
    if (editor < 0 || editor >= m_editors.size() || !m_editors.at(editor).view)
        return std::nullopt;
    // The view is asked for each time and not kept, so a view that is not there now, or is hidden,
    // simply gives no frame.
    QTextEdit *view = m_editors.at(editor).view();
    if (!view || !view->isVisible())
        return std::nullopt;
    EditorFrame frame;
    frame.view = view;
    frame.clip = clipped ? scrollClipOf(view, std::nullopt) : std::nullopt;
    // Where the document's point (0, 0) stands on the screen: a viewport at 100 scrolled down by
    // 400 gives -300.
    frame.origin = view->viewport()->mapToGlobal(QPoint(0, 0))
        - QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    return frame;
}

QList<QRect> MeetingMinutesFindController::editorRects(const MinutesTextMatch &match, const EditorFrame &frame,
                                                       const std::optional<QRectF> &block) const
{
    QList<QRect> out;
    if (!block)
        return out;
    if (match.editor < 0 || match.editor >= m_boxCache.size())
        return out;
    const QTextLayout *layout = match.block.layout();
    BlockBoxes &cached = m_boxCache[match.editor][layout];
    const QRectF bounds = layout->boundingRect();
    // What the lines hold and where they stand, read without shaping: a new
    // width or font that leaves the text moves them.
    QList<qreal> signature;
    signature.reserve(layout->lineCount() * 5);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        signature << line.textStart() << line.textLength() << line.x() << line.y() << line.naturalTextWidth();
    }
    // Any difference drops all the ranges kept for this block. Scrolling or a shift of the whole
    // block does not, since the boxes are kept relative to the block and moved to their place only
    // below.
    if (cached.revision != match.block.revision() || cached.bounds != bounds || cached.lines != signature)
        cached = {match.block.revision(), bounds, std::move(signature), {}};
    auto boxes = cached.ranges.find({match.start, match.end});
    if (boxes == cached.ranges.end()) {
        QList<QRectF> lines;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The part of the match on this line: 8–14 over lines holding 0–10 and 10–20 gives
            // 8–10 and then 10–14.
            const int from = std::max(match.start, line.textStart());
            const int to = std::min(match.end, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const qreal x1 = line.cursorToX(from);
            const qreal x2 = line.cursorToX(to);
            // In text that runs from right to left the end stands left of the start, hence the
            // smaller x and the absolute width.
            lines.append(QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()));
        }
        boxes = cached.ranges.insert({match.start, match.end}, lines);
    }
    for (const QRectF &box : std::as_const(*boxes))
        keepVisible(out, box.translated(block->topLeft()).toAlignedRect(), frame.clip);
    // The rest of a match that runs on across the cut into a long paragraph's next piece.
    const QTextBlock next = match.block.next();
    if (match.end > match.block.length() - 1 && next.isValid() && RichTextDocument::isContinuation(next)) {
        MinutesTextMatch rest = match;
        rest.block = next;
        // length() - 1 is the piece's text without its separator. A match 97–103 in a piece of 100
        // characters goes on as 0–3 in the next one.
        rest.start = std::max(0, match.start - (match.block.length() - 1));
        rest.end = match.end - (match.block.length() - 1);
        // The call may add an entry to the same cache, so `cached` and `boxes` must not be used
        // after it.
        out += editorRects(rest, frame, blockOnScreen(rest, frame));
    }
    return out;
}

QList<QRect> MeetingMinutesFindController::fieldRects(const MinutesTextMatch &match, bool clipped) const
{
    QList<QRect> out;
    QLineEdit *edit = match.field ? match.field->edit.data() : nullptr;
    if (!edit || !edit->isVisible())
        return out;
    // The list may be older than the field's text; a match that ends past what is shown has no
    // box.
    const QString shown = edit->displayText();
    if (match.end > shown.size())
        return out;
    // A field scrolled out of view is not laid out for a box that would be clipped away.
    const std::optional<QRect> clip = clipped ? scrollClipOf(edit, globalRectOf(edit)) : std::nullopt;
    if (clip && clip->isEmpty())
        return out;
    // Qt lays the field's text out as one line in its font and shows it
    // shifted (margins, scrolling); the shift is where its cursor stands
    // against where this layout puts the cursor's position.
    QTextLayout layout(shown, edit->font());
    QTextOption option;
    option.setTextDirection(edit->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return out;
    const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // right() is the last pixel inside, so the + 1 gives the true middle: a cursor on pixels 49
    // and 50 has it at 50. If the layout puts that cursor at 30, the shift is 20, and a match
    // starting at 10 there is shown at 30.
    const qreal shift = (cursor.left() + cursor.right() + 1) / 2.0 - line.cursorToX(edit->cursorPosition());
    const qreal x1 = line.cursorToX(match.start) + shift;
    const qreal x2 = line.cursorToX(match.end) + shift;
    const QRectF box(std::min(x1, x2), cursor.top(), std::abs(x2 - x1), cursor.height());
    keepVisible(out, box.translated(edit->mapToGlobal(QPoint(0, 0))).toAlignedRect(), clip);
    return out;
}

// Put off to the event loop, so that what listeners do on changed, such as showing the bar, comes
// first. The match is looked up again when it runs, so a later choice of match wins.
void MeetingMinutesFindController::locate()
{
    if (!currentMatch())
        return;
    Timer::singleShot(std::chrono::milliseconds(0), this, [this] { locateNow(); });
}

void MeetingMinutesFindController::locateNow()
{
    const MinutesTextMatch *current = currentMatch();
    if (!current || m_disposed)
        return;
    QWidget *view = nullptr;
    if (current->field) {
        view = current->field->edit;
    } else if (const MinutesFindEditor *editor = current->editor >= 0 && current->editor < m_editors.size()
                   ? &m_editors.at(current->editor)
                   : nullptr) {
        view = editor->view ? editor->view() : nullptr;
    }
    if (!view || !view->isVisible())
        return;
    // The frame's layout first (a bar just shown takes its height from the view).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Not clipped here: a match to be scrolled to is often out of sight, and clipping would leave
    // no box to aim at.
    QList<QRect> boxes;
    if (current->field)
        boxes = fieldRects(*current, false);
    else if (const std::optional<EditorFrame> frame = editorFrame(current->editor, false))
        boxes = editorRects(*current, *frame, blockOnScreen(*current, *frame));
    QAbstractScrollArea *area = verticalScrollerOf(current->field ? view->parentWidget() : view);
    if (area && !boxes.isEmpty()) {
        const QRect viewport = globalRectOf(area->viewport());
        const int target = boxes.first().center().y();
        QScrollBar *bar = area->verticalScrollBar();
        // Moves the bar by the distance between the match and the middle of the viewport: at 200,
        // with the match at 700 and the middle at 400, the target is 500. The clamp keeps matches
        // near either end within the bar's range.
        scrollTo(area, std::clamp(bar->value() + target - viewport.center().y(), bar->minimum(), bar->maximum()));
    }
    // Selecting marks the match in the field and brings it into view when the text is longer than
    // the field. An editor's own selection is left alone.
    if (current->field)
        current->field->edit->setSelection(current->start, current->end - current->start);
}

// `scrollArea` must be a QAbstractScrollArea, as the cast does not check it. A scroll already
// under way is taken over from where the bar now stands, so a quick second step to another match
// does not jump.
void MeetingMinutesFindController::scrollTo(QWidget *scrollArea, int target)
{
    auto *area = static_cast<QAbstractScrollArea *>(scrollArea);
    m_scrollArea = scrollArea;
    m_scrollFrom = area->verticalScrollBar()->value();
    m_scrollTo = target;
    m_scrollStart = Clock::current().monotonic();
    if (m_scrollFrom != m_scrollTo)
        m_scrollTimer->start();
}

void MeetingMinutesFindController::stepScroll()
{
    auto *area = static_cast<QAbstractScrollArea *>(m_scrollArea.data());
    // The area may have been deleted between two ticks, and then there is nothing left to move.
    if (!area) {
        m_scrollTimer->stop();
        return;
    }
    const qreal t = std::clamp(
        qreal((Clock::current().monotonic() - m_scrollStart).count()) / qreal(kLocateDuration.count()), 0.0, 1.0);
    // Fast at first and slow at the end: at half the time 1 - 0.5³ = 0.875 of the way is done,
    // which is 175 on a scroll from 0 to 200.
    const qreal eased = 1 - std::pow(1 - t, 3);
    area->verticalScrollBar()->setValue(int(std::lround(m_scrollFrom + (m_scrollTo - m_scrollFrom) * eased)));
    // The clamp makes t exactly 1 at the end, so the last step has already set the bar to the
    // target when the timer stops.
    if (t >= 1.0)
        m_scrollTimer->stop();
}

} // namespace nolk
