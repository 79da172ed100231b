/*
 * Shows interpretation blocks as rows with a pressable start time, and lets a press move the
 * playback. The tab's constructor builds a row per block and remembers it in m_rows, so that later
 * playback flags can reach it. The flags live in m_params: setPlaybackFlags stores them and passes
 * the result of canSeek to the rows, and a press checks canSeek once more before it calls the
 * owner's callback. Without blocks there are no rows, only an empty state.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_realtime_tab.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_transcript_tab.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/markdown/chat_markdown.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The block's content on a light tint.
class MeetingRealtimeInterpretBox final : public QWidget {
public:
    explicit MeetingRealtimeInterpretBox(const QString &content)
    {
        setObjectName(u"meeting-realtime-interpret-content"_s);
        auto *layout = new QVBoxLayout(this);
        const int inset = nolkPx(nolkSpace(this).insetControl());
        layout->setContentsMargins(inset, inset, inset, inset);
        // Blank content leaves the tinted box with its insets alone and no markdown widget in it.
        const QString trimmed = content.trimmed();
        if (!trimmed.isEmpty())
            layout->addWidget(new ChatMarkdown(trimmed, false));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).actionAccentMist);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

MeetingRealtimeInterpretRow::MeetingRealtimeInterpretRow(const MeetingRealtimeInterpretationBlock &block,
                                                         std::function<void(std::chrono::milliseconds)> onSeekAndPlay,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_time(new MeetingTranscriptTimeButton)
    , m_box(new MeetingRealtimeInterpretBox(block.content))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    m_time->setObjectName(u"meeting-realtime-interpret-time"_s);
    m_time->setTime(meetingRealtimeTimeLabel(block));
    // The offset, never the preformatted text, is where it plays from.
    const std::chrono::milliseconds offset(block.offsetMs);
    // The offset is captured by value because the block is only a reference, which the row does
    // not keep beyond its constructor.
    m_time->setOnPressed([onSeekAndPlay = std::move(onSeekAndPlay), offset] {
        if (onSeekAndPlay)
            onSeekAndPlay(offset);
    });
    column->addWidget(m_time, 0, Qt::AlignLeft);
    column->addWidget(m_box);
}

// Usable and active go together here: a time that can be pressed is also drawn in the accent
// colour.
void MeetingRealtimeInterpretRow::setCanSeek(bool canSeek)
{
    m_time->setUsable(canSeek);
    m_time->setActive(canSeek);
}

MeetingDetailRealtimeTab::MeetingDetailRealtimeTab(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const S s = S::of(this);
    if (m_params.blocks.isEmpty()) {
        // Nothing will show the prompt without blocks, and the tab has taken it over, so it is
        // deleted and the pointer cleared.
        delete m_params.feedbackPrompt;
        m_params.feedbackPrompt = nullptr;
        const QString title = s.meetingNoRealtimeInterpret();
        auto *empty = new NolkEmptyState({.icon = u"assets/icons/nolk/doc.svg"_s, .title = title});
        empty->setObjectName(kEmptyKey.toString());
        empty->setAccessibleName(title);
        layout->addWidget(empty, 1);
        return;
    }
    QList<QWidget *> entries;
    for (const MeetingRealtimeInterpretationBlock &block : std::as_const(m_params.blocks)) {
        // The condition is read at the press, not when the row is built, so the callback follows
        // the latest flags.
        auto *row = new MeetingRealtimeInterpretRow(block, [this](std::chrono::milliseconds offset) {
            if (canSeek() && m_params.onSeekAndPlay)
                m_params.onSeekAndPlay(offset);
        });
        m_rows.append(row);
        entries.append(row);
    }
    if (m_params.feedbackPrompt)
        entries.append(m_params.feedbackPrompt);
    // The prompt has been handed on with the entries; m_params keeps no pointer to a widget it no
    // longer controls.
    m_params.feedbackPrompt = nullptr;
    layout->addWidget(new MeetingArtifactList(kListKey.toString(), s.meetingTabRealtimeInterpret(), entries), 1);
    // Called only once m_rows is filled, since this gives the new rows their first seekable state.
    setPlaybackFlags(m_params.hasAudio, m_params.hasAudioError, m_params.isPreparing);
}

bool MeetingDetailRealtimeTab::canSeek() const
{
    // A recording that is still being prepared or has failed cannot be sought, even when hasAudio
    // is set.
    return m_params.hasAudio && !m_params.hasAudioError && !m_params.isPreparing;
}

void MeetingDetailRealtimeTab::setPlaybackFlags(bool hasAudio, bool hasAudioError, bool isPreparing)
{
    m_params.hasAudio = hasAudio;
    m_params.hasAudioError = hasAudioError;
    m_params.isPreparing = isPreparing;
    const bool seekable = canSeek();
    for (MeetingRealtimeInterpretRow *row : std::as_const(m_rows))
        row->setCanSeek(seekable);
}

} // namespace nolk
