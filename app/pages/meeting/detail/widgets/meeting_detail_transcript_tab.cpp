/*
 * Shows a long transcript with a small pool of row widgets placed by hand in a scroll area, and
 * scrolls along with playback. Scrolling, resizing, showing and new speaker names all lead to
 * layoutViewport, which picks the rows near the viewport, measures them, binds segments to them
 * and places them. m_offsets holds a height per segment plus one for the feedback prompt; a height
 * is an estimate until m_measured marks it. Audio changes refresh the highlighted row at once and
 * then, from the event loop, start an animated scroll, which moves the scroll bar and so comes
 * back to layoutViewport.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_transcript_tab.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/utils/meeting_detail_formatters.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/row_height_offsets.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace nolk {
namespace {

// Rows laid out beyond the viewport's edges, so a scroll step finds them ready.
constexpr int kTranscriptOverscan = 400;
// The gap above the feedback prompt is part of the prompt's slot in m_offsets: it is added when
// the slot is measured and taken off again when the widget is placed.
constexpr int kTranscriptFeedbackGap = 24;

int transcriptRowGap(const QWidget *widget)
{
    return nolkPx(nolkSpace(widget).inlineTight());
}

} // namespace

MeetingTranscriptTimeButton::MeetingTranscriptTimeButton(QWidget *parent)
    : MeetingTranscriptPressable(parent)
    , m_label(new NolkMonoLabel(QString(), NolkTextTone::meta, NolkTextWeight::medium, this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Presses on the text must reach the button, not stop at the label.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MeetingTranscriptTimeButton::setTime(const QString &text)
{
    // The label starts with an empty text, so equal text alone is not enough to skip: a first call
    // with an empty string still has to be measured.
    if (text == m_label->text() && m_hint.isValid())
        return;
    m_label->setText(text);
    setSemanticLabel(text);
    // Measured once per text: a row bound anew asks for it several times.
    const QSize label = m_label->sizeHint();
    m_label->setGeometry(4, 2, label.width(), label.height());
    // Room for the label's position, 4 at each side and 2 above and below: a label of 40 by 16
    // gives a button of 48 by 20.
    m_hint = label + QSize(8, 4);
    updateGeometry();
}

void MeetingTranscriptTimeButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_label->setColorRole(active ? std::optional<QColor NolkColors::*>(&NolkColors::actionAccent) : std::nullopt);
    update();
}

QSize MeetingTranscriptTimeButton::sizeHint() const
{
    // Before the first setTime there is no stored hint, so the label is measured on the spot.
    return m_hint.isValid() ? m_hint : m_label->sizeHint() + QSize(8, 4);
}

void MeetingTranscriptPressable::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    // The half-pixel inset puts a one-pixel outline on pixel centres and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hovered || pressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).backgroundSubtle);
        painter.drawRoundedRect(box, 4, 4);
    }
    paintFocusRing(painter, box, 4);
}

MeetingTranscriptSpeakerButton::MeetingTranscriptSpeakerButton(QWidget *parent)
    : MeetingTranscriptPressable(parent)
    , m_label(new NolkText(QString(), NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::semibold))
    , m_pencil(new NolkIcon(u"assets/icons/nolk/pencil.svg"_s))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pencil->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pencil->setFixedSize(14, 14);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    row->addWidget(m_label, 1);
    row->addWidget(m_pencil);
}

void MeetingTranscriptSpeakerButton::setSpeaker(const QString &text)
{
    // Same rule as for the time: skipped only when the text is equal and has been measured once.
    // The translated prefix below is therefore not renewed for equal text; the tab replaces its
    // rows on a language change.
    if (text == m_label->text() && m_labelHint.isValid())
        return;
    m_label->setText(text);
    m_labelHint = m_label->sizeHint();
    setSemanticLabel(S::of(this).meetingEditSpeakerTitle() + u": "_s + text);
    updateGeometry();
}

void MeetingTranscriptSpeakerButton::setActive(bool active)
{
    m_label->setColorRole(active ? std::optional<QColor NolkColors::*>(&NolkColors::actionAccent) : std::nullopt);
}

QSize MeetingTranscriptSpeakerButton::sizeHint() const
{
    const QSize label = m_labelHint.isValid() ? m_labelHint : m_label->sizeHint();
    // 14 is the pencil and 12 the two side margins and the spacing, 4 each; the 4 in the height is
    // the margins above and below. A label of 60 by 18 gives 86 by 22.
    return {label.width() + 14 + 12, std::max(label.height(), 14) + 4};
}

QSize MeetingTranscriptSpeakerButton::minimumSizeHint() const
{
    // Leaves 24 for the name beside the pencil and margins, so a narrow row can cut a long name
    // instead of growing wider.
    return {14 + 12 + 24, sizeHint().height()};
}

namespace {

// The flag and "marked" on a tinted box.
class MeetingTranscriptMarkedBadge final : public QWidget {
public:
    MeetingTranscriptMarkedBadge()
    {
        setObjectName(u"meeting-transcript-marked"_s);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 6, 2);
        row->setSpacing(4);
        auto *flag = new NolkIcon(u"assets/icons/nolk/flag.svg"_s);
        flag->setFixedSize(12, 12);
        flag->setColorRole(&NolkColors::actionAccent);
        m_label = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::accent, NolkTextWeight::semibold);
        row->addWidget(flag);
        row->addWidget(m_label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The words are looked up when a marked segment is bound, by which time the badge sits in its
    // row and can find the language there.
    void refreshText() { m_label->setText(S::of(this).meetingMarkedLabel()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).actionAccentSoft);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    NolkText *m_label = nullptr;
};

} // namespace

MeetingTranscriptRowText::MeetingTranscriptRowText(QWidget *parent)
    : SelectableText(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Styles the document and records the theme even before there is a text, since setText returns
    // early for an empty string.
    fill();
}

void MeetingTranscriptRowText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    fill();
}

void MeetingTranscriptRowText::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    applyColour();
}

bool MeetingTranscriptRowText::event(QEvent *event)
{
    // The text is created without a parent, so the theme scope found then may differ from the one
    // it is shown in. On show the two are compared, and the document is filled again only if they
    // differ.
    if (nolkIsThemeEvent(event) || (event->type() == QEvent::Show && NolkThemeScope::of(this) != m_filledTheme))
        fill();
    return SelectableText::event(event);
}

void MeetingTranscriptRowText::applyColour()
{
    // The text takes the palette's colour when drawn: no format, so no relayout.
    const NolkColors theme = nolk(this);
    const QColor wanted = m_active ? theme.actionAccent : theme.textPrimary;
    // Nothing to do when the colour already fits, which saves the repaint on a repeated fill.
    if (palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, wanted);
    setPalette(colours);
    update();
}

void MeetingTranscriptRowText::fill()
{
    // Remembered for the comparison in event, which decides on show whether the styles are stale.
    m_filledTheme = NolkThemeScope::of(this);
    const NolkColors colors = nolk(this);
    setSelectionColors(colors.backgroundSelection, colors.textPrimary);
    fillNolkSelectableDocument(*this, m_text, nolkVariantStyle(nolkType(this), NolkTextVariant::body), std::nullopt);
    setAccessibleName(m_text);
    applyColour();
    updateGeometry();
}

// The children are created without a parent; the layouts hand them to the row once they are
// installed in it.
MeetingDetailTranscriptRow::MeetingDetailTranscriptRow(QWidget *parent)
    : QWidget(parent)
    , m_time(new MeetingTranscriptTimeButton)
    , m_speaker(new MeetingTranscriptSpeakerButton)
    , m_badge(new MeetingTranscriptMarkedBadge)
    , m_text(new MeetingTranscriptRowText)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(transcriptRowGap(this));
    auto *first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(transcriptRowGap(this));
    first->addWidget(m_time);
    first->addWidget(m_speaker, 0);
    first->addStretch(1);
    first->addWidget(m_badge);
    column->addLayout(first);
    column->addWidget(m_text);
}

// Rows are reused, so everything that depends on the segment must be set here. It may run again
// for the same segment, for instance after a speaker override, and the setters skip what has not
// changed.
void MeetingDetailTranscriptRow::bind(const MeetingTranscriptSegment &segment, const QString &speakerText, qint64 endMs,
                                      bool last)
{
    if (m_segmentId != segment.segmentId) {
        m_segmentId = segment.segmentId;
        m_time->setObjectName(u"transcript-time-"_s + segment.segmentId);
        m_speaker->setObjectName(u"transcript-edit-"_s + segment.segmentId);
        m_text->setObjectName(u"transcript-text-"_s + segment.segmentId);
    }
    // Kept for the tab, which uses it as the end of the highlight and of the stretch to play.
    m_endMs = endMs;
    m_time->setTime(formatMeetingPlaybackDuration(milliseconds(segment.startTime)));
    m_speaker->setSpeaker(speakerText);
    m_badge->setVisible(segment.marked);
    // The cast holds because the constructor always puts a MeetingTranscriptMarkedBadge in
    // m_badge.
    if (segment.marked)
        static_cast<MeetingTranscriptMarkedBadge *>(m_badge)->refreshText();
    m_text->setText(segment.text);
    // The bottom margin is gap, one pixel of line, gap: with a gap of 6 that is 13. The second
    // branch serves a new row whose m_last already equals last, so that no change is seen while
    // its margin is still the constructor's 0.
    if (last != m_last) {
        m_last = last;
        // The divider's room below every row but the last.
        const int gap = transcriptRowGap(this);
        layout()->setContentsMargins(0, 0, 0, last ? 0 : 2 * gap + 1);
    } else if (!last && layout()->contentsMargins().bottom() == 0) {
        layout()->setContentsMargins(0, 0, 0, 2 * transcriptRowGap(this) + 1);
    }
}

void MeetingDetailTranscriptRow::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_time->setActive(active);
    m_speaker->setActive(active);
    m_text->setActive(active);
}

void MeetingDetailTranscriptRow::setTimeEnabled(bool enabled)
{
    // Affects only the press on the time; the speaker can still be edited without playable audio.
    m_time->setUsable(enabled);
}

// Adds up the same parts the layout stacks, without running the layout. With a first line of 24, a
// gap of 6, a text of 44 and a bottom margin of 13 the row is 87 high. The row must be bound
// first, since text and margin come from bind.
int MeetingDetailTranscriptRow::heightForWidth(int width) const
{
    // The first line never wraps (the name is cut): only the text's height varies.
    if (m_headerHeight < 0) {
        // Kept for the row's life; a theme change replaces the rows, so it need not be reset. The
        // badge counts even while hidden.
        m_headerHeight
            = std::max({m_time->sizeHint().height(), m_speaker->sizeHint().height(), m_badge->sizeHint().height()});
    }
    const QMargins margins = layout()->contentsMargins();
    return margins.top() + m_headerHeight + layout()->spacing() + m_text->heightForWidth(width) + margins.bottom();
}

void MeetingDetailTranscriptRow::paintEvent(QPaintEvent *)
{
    if (m_last)
        return;
    QPainter painter(this);
    const int gap = transcriptRowGap(this);
    // Draws the line in the middle of the bottom margin: in a row 87 high with a gap of 6 it lies
    // at y 80, with 6 pixels above it and 6 below.
    painter.fillRect(QRect(0, height() - gap - 1, width(), 1), nolk(this).borderSubtle);
}

// Builds no rows; they come with the first layoutViewport, when the width is known. With no
// segments only the empty state is made, and the audio is not connected at all.
MeetingDetailTranscriptTab::MeetingDetailTranscriptTab(Params params, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_params(std::move(params))
    , m_offsets(std::make_unique<RowHeightOffsets>())
    , m_animationTimer(new Timer(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(S::of(this).meetingArtifactTranscript());
    // About sixty steps a second while a follow animation runs.
    m_animationTimer->setInterval(milliseconds(16));
    connect(m_animationTimer, &Timer::timeout, this, &MeetingDetailTranscriptTab::tickAnimation);
    if (m_params.segments.isEmpty()) {
        setObjectName(kEmptyKey.toString());
        delete m_params.feedbackPrompt;
        m_params.feedbackPrompt = nullptr;
        const QString title = S::of(this).meetingNoTranscript();
        m_empty = new NolkEmptyState({.icon = u"assets/icons/nolk/doc.svg"_s, .title = title}, viewport());
        m_empty->setObjectName(kEmptyKey.toString());
        m_empty->setAccessibleName(title);
        return;
    }
    setObjectName(kListKey.toString());
    if (m_params.feedbackPrompt) {
        m_feedback = m_params.feedbackPrompt;
        m_params.feedbackPrompt = nullptr;
        // A change of parent hides a widget; layoutViewport shows the prompt once its slot comes
        // near the viewport.
        m_feedback->setParent(viewport());
    }
    if (m_params.audioController)
        m_audioConnection = connect(m_params.audioController.data(), &MeetingAudioPlayerController::changed, this,
                                    &MeetingDetailTranscriptTab::onAudioChanged);
}

MeetingDetailTranscriptTab::~MeetingDetailTranscriptTab()
{
    // Cut before the members go: the QObject base would drop the connection only after they are
    // destroyed, and a change in between would reach a half-destroyed tab. An unset connection is
    // harmless here.
    disconnect(m_audioConnection);
}

void MeetingDetailTranscriptTab::setPlaybackFlags(bool hasAudio, bool isPreparing, bool isBusy, bool hasAudioError)
{
    if (hasAudio == m_params.hasAudio && isPreparing == m_params.isPreparing && isBusy == m_params.isBusy
        && hasAudioError == m_params.hasAudioError)
        return;
    m_params.hasAudio = hasAudio;
    m_params.isPreparing = isPreparing;
    m_params.isBusy = isBusy;
    m_params.hasAudioError = hasAudioError;
    // The flags change no heights, so the built rows are updated in place without a layout.
    refreshRowStates();
}

void MeetingDetailTranscriptTab::setSpeakerOverrides(MeetingSpeakerOverrides overrides)
{
    if (overrides == m_params.speakerOverrides)
        return;
    m_params.speakerOverrides = std::move(overrides);
    // A new name may wrap otherwise only in its own row: the built rows are bound again.
    for (auto &[index, row] : m_built)
        bindRow(row, index);
    layoutViewport();
}

bool MeetingDetailTranscriptTab::canPlay() const
{
    return m_params.hasAudio && !m_params.hasAudioError && !m_params.isPreparing && !m_params.isBusy;
}

MeetingDetailTranscriptRow *MeetingDetailTranscriptTab::builtRow(int index) const
{
    const auto it = m_built.find(index);
    // Null means that no widget stands for this row now, not that the index is invalid.
    return it == m_built.end() ? nullptr : it->second;
}

int MeetingDetailTranscriptTab::measuredRowCount() const
{
    // The feedback slot is counted too once it has been measured.
    return int(std::count(m_measured.begin(), m_measured.end(), 1));
}

int MeetingDetailTranscriptTab::rowTop(int index) const
{
    // The sum of the heights before the row, in content coordinates; it shifts as estimates above
    // it are replaced by measures.
    return m_offsets->prefix(index);
}

int MeetingDetailTranscriptTab::scrollOffset() const
{
    return verticalScrollBar()->value();
}

int MeetingDetailTranscriptTab::maxScrollOffset() const
{
    return verticalScrollBar()->maximum();
}

void MeetingDetailTranscriptTab::scrollToOffset(int offset)
{
    verticalScrollBar()->setValue(offset);
}

bool MeetingDetailTranscriptTab::isFollowAnimating() const
{
    return m_animationTimer->isActive();
}

int MeetingDetailTranscriptTab::rowWidth() const
{
    const int inset = nolkPx(nolkSpace(this).sectionDefault());
    // The inset is kept on both sides: a viewport of 400 with an inset of 20 gives 360, unless the
    // limit is smaller. At least 1, so that a viewport without a size yet does not give a negative
    // width.
    return std::max(1, std::min(viewport()->width() - 2 * inset, MeetingDetailWidthLimit::kMaxWidth));
}

int MeetingDetailTranscriptTab::rowX() const
{
    return (viewport()->width() - rowWidth()) / 2;
}

int MeetingDetailTranscriptTab::estimateRowHeight(int index) const
{
    // Without a prompt the slot stays in the list with height 0, so indexes need no special case.
    if (index == feedbackIndex())
        return m_feedback ? kTranscriptFeedbackGap + m_feedback->sizeHint().height() : 0;
    // A guess from the text's length until the row is laid out.
    const QString &text = m_params.segments.at(index).text;
    int units = 0;
    // Characters from U+2E80 on, where the wide East Asian scripts lie, count double.
    for (const QChar c : text)
        units += c.unicode() >= 0x2E80 ? 2 : 1;
    const int perLine = std::max(1, rowWidth() / 8);
    // Rounds up, and an empty text still takes a line. At a width of 640 a line holds 80 units, so
    // 100 wide characters are 200 units and 3 lines; with a gap of 6 the row is guessed at 24 + 6
    // + 66 + 13 = 109.
    const int lines = std::max(1, (units + perLine - 1) / perLine);
    const int gap = transcriptRowGap(this);
    const bool last = index + 1 == rowCount();
    return 24 + gap + lines * 22 + (last ? 0 : 2 * gap + 1);
}

void MeetingDetailTranscriptTab::resetHeights()
{
    // One slot more than there are segments, for the feedback prompt at the end. All measures are
    // dropped because they hold for one width only.
    const int count = rowCount() + 1;
    std::vector<int> heights(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        heights[size_t(i)] = estimateRowHeight(i);
    m_offsets->assign(std::move(heights));
    m_measured.assign(size_t(count), 0);
}

// A pooled row still carries its former segment, so the caller must bind it before it is measured
// or shown.
MeetingDetailTranscriptRow *MeetingDetailTranscriptTab::takeRow()
{
    if (!m_spare.empty()) {
        MeetingDetailTranscriptRow *row = m_spare.back();
        m_spare.pop_back();
        return row;
    }
    auto *row = new MeetingDetailTranscriptRow(viewport());
    row->timeButton()->setOnPressed([this, row] {
        // The row is looked up at the press because it moves from segment to segment during
        // scrolling; an index captured at creation would go stale. Only rows near the viewport are
        // in m_built, so the search is short.
        for (const auto &[i, built] : m_built) {
            if (built != row)
                continue;
            const MeetingTranscriptSegment &segment = m_params.segments.at(i);
            if (m_params.onTogglePlayback)
                m_params.onTogglePlayback(milliseconds(segment.startTime), milliseconds(row->endMs()));
            return;
        }
    });
    row->speakerButton()->setOnPressed([this, row] {
        for (const auto &[i, built] : m_built) {
            if (built == row && m_params.onEditSpeaker) {
                // A copy, so the segment stays valid whatever the callback does to the tab. The
                // return right after it matters too: the loop does not go on over an m_built that
                // the callback may have changed.
                const MeetingTranscriptSegment segment = m_params.segments.at(i);
                m_params.onEditSpeaker(segment);
                return;
            }
        }
    });
    return row;
}

// The index must be that of a segment, never the feedback slot. A speaker override for the segment
// id goes along with the segment into the name shown.
void MeetingDetailTranscriptTab::bindRow(MeetingDetailTranscriptRow *row, int index)
{
    const MeetingTranscriptSegment &segment = m_params.segments.at(index);
    const auto override = m_params.speakerOverrides.constFind(segment.segmentId);
    const std::optional<MeetingSpeakerCandidate> candidate = override == m_params.speakerOverrides.constEnd()
        ? std::nullopt
        : std::optional<MeetingSpeakerCandidate>(*override);
    row->bind(segment, meetingSegmentSpeakerText(segment, candidate),
              meetingTranscriptPlayEnd(m_params.segments, index, m_params.duration.count()), index + 1 == rowCount());
}

void MeetingDetailTranscriptTab::refreshRowStates()
{
    // Without a controller the default state stands in, so the code below needs no null check.
    const MeetingAudioState state = m_params.audioController ? m_params.audioController->value() : MeetingAudioState {};
    const bool playing = state.phase == MeetingAudioPhase::playing;
    const qint64 position = state.position.count();
    const bool timeEnabled
        = canPlay() && state.phase != MeetingAudioPhase::loading && state.phase != MeetingAudioPhase::error;
    for (const auto &[index, row] : m_built) {
        const qint64 start = m_params.segments.at(index).startTime;
        // The start belongs to the row and the end does not: from 1000 to 2500 the row is lit at
        // 1000 but no longer at 2500, so neighbours that meet there are not both lit. Paused audio
        // lights no row.
        row->setActive(playing && start <= position && position < row->endMs());
        row->setTimeEnabled(timeEnabled);
    }
}

void MeetingDetailTranscriptTab::layoutViewport()
{
    if (m_empty) {
        m_empty->setGeometry(viewport()->rect());
        return;
    }
    // Moving the bar or showing widgets can lead back here, so a layout under way is not entered
    // again. A hidden tab waits for showEvent.
    if (m_inLayout || !isVisible())
        return;
    m_inLayout = true;
    const int width = rowWidth();
    // Heights depend on the width, so a new one starts again from estimates. The -1 set on a theme
    // or language change forces the same.
    if (width != m_layoutWidth) {
        m_layoutWidth = width;
        resetHeights();
        updateScrollRange();
    }
    const int viewHeight = viewport()->height();
    int offset = verticalScrollBar()->value();
    // At an offset of 1000 the search starts at the row that contains 600; near the top it stops
    // at 0.
    const int top = std::max(0, offset - kTranscriptOverscan);
    int first = std::max(0, m_offsets->rowAt(top));
    // Measure from the first row down until the rows fill the viewport and its margin.
    std::vector<int> wanted;
    for (int i = first; i < m_offsets->size(); ++i) {
        // Read afresh for each row, because a measure taken just before may have moved this one.
        if (m_offsets->prefix(i) > offset + viewHeight + kTranscriptOverscan)
            break;
        wanted.push_back(i);
        if (m_measured[size_t(i)])
            continue;
        int height = 0;
        if (i == feedbackIndex()) {
            height = m_feedback ? kTranscriptFeedbackGap + m_feedback->heightForWidth(width) : 0;
            // A widget whose height does not depend on its width returns -1 from heightForWidth,
            // which makes 23 here and falls below the gap. Its size hint is used instead: a hint
            // of 60 gives a slot of 84.
            if (m_feedback && height < kTranscriptFeedbackGap)
                height = kTranscriptFeedbackGap + m_feedback->sizeHint().height();
        } else {
            MeetingDetailTranscriptRow *row = builtRow(i);
            if (!row) {
                row = takeRow();
                m_built.emplace(i, row);
                bindRow(row, i);
            }
            height = row->heightForWidth(width);
        }
        const int delta = height - m_offsets->height(i);
        m_measured[size_t(i)] = 1;
        if (delta == 0)
            continue;
        // A row above the top that grew or shrank keeps the rows on screen still.
        const bool above = m_offsets->prefix(i) < offset;
        // An example: the offset is 1000 and a row at 650 was guessed at 87 but measures 109. The
        // rows below it move down by 22, and so does the offset, to 1022.
        m_offsets->set(i, height);
        if (above)
            offset += delta;
    }
    // Rows out of range go back to the pool.
    for (auto it = m_built.begin(); it != m_built.end();) {
        // Released before the loop below asks for rows, so those that leave on one side can serve
        // the other without new widgets.
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            it->second->hide();
            m_spare.push_back(it->second);
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    // The range comes before the value: the bar would clamp a corrected offset to the old maximum.
    updateScrollRange();
    if (offset != verticalScrollBar()->value()) {
        // Blocked so that this correction does not count as a scroll. The value is read back
        // because the bar may have clamped it.
        const QSignalBlocker blocker(verticalScrollBar());
        verticalScrollBar()->setValue(offset);
        offset = verticalScrollBar()->value();
    }
    const int x = rowX();
    for (const int i : wanted) {
        // From content to viewport coordinates: a row at 1200 with an offset of 1000 stands at
        // 200.
        const int y = m_offsets->prefix(i) - offset;
        if (i == feedbackIndex()) {
            if (m_feedback) {
                m_feedback->setGeometry(x, y + kTranscriptFeedbackGap, width,
                                        m_offsets->height(i) - kTranscriptFeedbackGap);
                m_feedback->show();
            }
            continue;
        }
        // A row measured on an earlier pass may have gone back to the pool since, so it gets a
        // widget here. Rows that are still built keep their binding.
        MeetingDetailTranscriptRow *row = builtRow(i);
        if (!row) {
            row = takeRow();
            m_built.emplace(i, row);
            bindRow(row, i);
        }
        row->setGeometry(x, y, width, m_offsets->height(i));
        row->show();
    }
    // There is a single prompt and it is not pooled, so it is hidden apart from the rows.
    if (m_feedback && std::find(wanted.begin(), wanted.end(), feedbackIndex()) == wanted.end())
        m_feedback->hide();
    // Rows bound in this pass may carry the highlight of a former segment until this sets it anew.
    refreshRowStates();
    m_inLayout = false;
}

void MeetingDetailTranscriptTab::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const QSignalBlocker blocker(bar);
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(40);
    // Content of 5000 in a viewport of 600 scrolls up to 4400; content that fits leaves a range of
    // 0. Signals are blocked because a shrinking range can change the value and start a layout
    // from within one.
    bar->setRange(0, std::max(0, m_offsets->total() - viewport()->height()));
}

void MeetingDetailTranscriptTab::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutViewport();
}

void MeetingDetailTranscriptTab::showEvent(QShowEvent *event)
{
    // Layouts asked for while the tab was hidden were skipped, so this one makes up for them.
    QAbstractScrollArea::showEvent(event);
    layoutViewport();
}

void MeetingDetailTranscriptTab::scrollContentsBy(int, int)
{
    // The distances are not needed: rows are placed from the bar's value, not moved by a
    // difference.
    layoutViewport();
}

bool MeetingDetailTranscriptTab::viewportEvent(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange) {
        m_layoutWidth = -1;
        // Rows keep their measures: new ones are made in the new type.
        QTimer::singleShot(0, this, [this] {
            // All rows join the pool first so that one loop can discard them. deleteLater leaves a
            // row alive until control returns to the event loop, in case one of its events is
            // still being handled.
            for (auto &[index, row] : m_built)
                m_spare.push_back(row);
            m_built.clear();
            for (MeetingDetailTranscriptRow *row : m_spare)
                row->deleteLater();
            m_spare.clear();
            layoutViewport();
        });
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void MeetingDetailTranscriptTab::onAudioChanged()
{
    // The highlight follows each change at once; only the scroll waits for the event loop.
    refreshRowStates();
    if (!m_params.audioController)
        return;
    if (m_params.audioController->value().phase != MeetingAudioPhase::playing) {
        // Forgotten when playback stops, so that resuming in the same segment brings it into view
        // again.
        m_lastFollowedSegmentId.reset();
        return;
    }
    // Several changes before the event loop runs lead to a single follow, which reads the state as
    // it is by then.
    if (m_followScheduled)
        return;
    // After the frame: the state's rows are painted first.
    m_followScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_followScheduled = false;
        followActiveSegment();
    });
}

void MeetingDetailTranscriptTab::followActiveSegment()
{
    if (!m_params.audioController || m_empty)
        return;
    const MeetingAudioState &state = m_params.audioController->value();
    // Checked again because playback may have stopped since the call was scheduled.
    if (state.phase != MeetingAudioPhase::playing)
        return;
    const std::optional<qsizetype> index
        = meetingActiveTranscriptIndex(m_params.duration.count(), state.position.count(), m_params.segments);
    if (!index)
        return;
    const QString &id = m_params.segments.at(*index).segmentId;
    // Scrolls once per segment, so the user can scroll away by hand and stay there until the next
    // one begins.
    if (m_lastFollowedSegmentId == id)
        return;
    m_lastFollowedSegmentId = id;
    const int row = int(*index);
    // Measured first, so the row lands where it is meant to.
    if (!m_measured[size_t(row)] && m_layoutWidth > 0) {
        MeetingDetailTranscriptRow *probe = builtRow(row);
        const bool borrowed = !probe;
        // A row without a widget borrows one from the pool just to be measured. It does not enter
        // m_built and goes back hidden, so the next layout sees it as unbuilt but measured.
        if (borrowed)
            probe = takeRow();
        bindRow(probe, row);
        m_offsets->set(row, probe->heightForWidth(m_layoutWidth));
        m_measured[size_t(row)] = 1;
        if (borrowed) {
            probe->hide();
            m_spare.push_back(probe);
        }
        updateScrollRange();
    }
    m_followRow = row;
    animateTo(followTarget());
}

int MeetingDetailTranscriptTab::followTarget() const
{
    // The alignment shares out the free height: 0 puts the row at the top, 1 at the bottom. At
    // 0.5, a row of 100 at 3000 in a viewport of 600 gives 3000 - 250 = 2750. The clamp keeps the
    // first and last rows within the scroll range.
    const double target
        = m_offsets->prefix(m_followRow) - kFollowAlignment * (viewport()->height() - m_offsets->height(m_followRow));
    return int(std::lround(std::clamp(target, 0.0, double(maxScrollOffset()))));
}

void MeetingDetailTranscriptTab::animateTo(int target)
{
    // Starts from where the view stands, so a new target in the middle of an animation causes no
    // jump; the running timer goes on with the new values.
    m_animationFrom = scrollOffset();
    m_animationTo = target;
    m_animationStart = Clock::current().monotonic();
    if (!m_animationTimer->isActive())
        m_animationTimer->start();
}

void MeetingDetailTranscriptTab::tickAnimation()
{
    const double elapsed = double((Clock::current().monotonic() - m_animationStart).count());
    // Progress comes from the clock and not from the number of ticks, so late ticks skip ahead and
    // do not lengthen the animation.
    const double t = std::clamp(elapsed / double(kFollowDuration.count()), 0.0, 1.0);
    // The rows measured on the way move the row: the target follows it.
    m_animationTo = followTarget();
    const double value = m_animationFrom + (m_animationTo - m_animationFrom) * nolkStandardEasing().valueForProgress(t);
    scrollToOffset(int(std::lround(value)));
    if (t < 1)
        return;
    // Stopped before the last corrections, which are plain jumps. Each one may lay out and measure
    // more rows and so move the target again; four passes bound that, and a difference of one
    // pixel is accepted.
    m_animationTimer->stop();
    // The rows laid out at the end may still move it: settle on it.
    for (int pass = 0; pass < 4 && std::abs(followTarget() - scrollOffset()) > 1; ++pass)
        scrollToOffset(followTarget());
}

} // namespace nolk
