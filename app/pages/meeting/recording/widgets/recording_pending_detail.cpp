/*
 * Shows one pending item, an upload task or a meeting, as a column of texts above an audio card.
 * The constructor builds the widgets once; after that refresh() rewrites texts and visibility from
 * m_params, and refreshCard() pushes the player's state and the audio flags into the card.
 * _loadAudioSource() is a coroutine that picks a local file or a server URL and hands it to the
 * player, whose changed signal leads back to both refresh methods. m_loadGeneration ties
 * concurrent loads together: a newer load or the destructor raises it, and an older load then
 * stops at its next check.
 */
#include "app/pages/meeting/recording/widgets/recording_pending_detail.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_audio_card.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/async/spawn.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace recording_pending_detail_internal {

// The comparison is exact, so the type must arrive trimmed and in upper case, as sourceText()
// passes it. A type not listed here gets the computer label.
QString pendingDeviceLabel(const S &s, const QString &type)
{
    if (type == u"MOBILE")
        return s.meetingFilterDeviceMobile();
    if (type == u"HEADPHONES")
        return s.meetingFilterDeviceHeadphones();
    if (type == u"VOICE_RECORDER")
        return s.meetingFilterDeviceVoiceRecorder();
    if (type == u"RECORDING_CARD")
        return s.meetingFilterDeviceRecordingCard();
    return s.meetingFilterDeviceComputer();
}

// Adds a cell with a label above an empty value and returns the value for refresh() to fill.
// labelOut hands back the label too, for a caller whose label changes later. The stretch of 1
// gives the cells of a row equal shares of the width. The new widgets get their parent once the
// row belongs to a widget's layout.
NolkText *pendingMetadata(QBoxLayout *row, const QString &label, NolkText **labelOut = nullptr)
{
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    auto *name = new NolkText(label, NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular);
    auto *value = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium);
    column->addWidget(name);
    column->addWidget(value);
    row->addWidget(cell, 1);
    if (labelOut)
        *labelOut = name;
    return value;
}

} // namespace recording_pending_detail_internal

// The order matters: refresh() writes to the texts, the retry button and the card without null
// checks, so it can run only after they have been created. A null player is replaced here, which
// lets the other methods use m_player unchecked.
RecordingPendingDetail::RecordingPendingDetail(RecordingPendingDetailParams params,
                                               std::unique_ptr<MeetingAudioPlayerController> player, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_player(player ? std::move(player) : std::make_unique<MeetingAudioPlayerController>())
{
    const NolkSpaceMetrics space = nolkSpace(this);
    setMaximumWidth(nolkPx(760));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = new NolkText(QString(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setMaxLines(2);
    m_title->setEllipsis(true);
    m_title->setHeading(true);
    m_title->setMinimumHeight(nolkPx(56));
    column->addWidget(m_title);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(kContentKey.toString());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    inner->setSpacing(nolkPx(space.stackRelated()));
    auto *metadata = new QHBoxLayout;
    m_source = pendingMetadata(metadata, S::of(this).meetingPendingSourceLabel());
    m_time = pendingMetadata(metadata, QString(), &m_timeLabel);
    m_duration = pendingMetadata(metadata, S::of(this).meetingPendingDurationLabel());
    // Keeps the duration left to right even when the interface language runs right to left.
    m_duration->setLayoutDirection(Qt::LeftToRight);
    inner->addLayout(metadata);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    inner->addWidget(divider);
    m_status = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::accent, NolkTextWeight::semibold);
    m_status->setObjectName(kStatusKey.toString());
    m_body = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    m_body->setObjectName(kBodyKey.toString());
    inner->addWidget(m_status);
    inner->addWidget(m_body);
    inner->addStretch(1);
    m_retry = new NolkButton(QString());
    m_retry->setVariant(NolkButtonVariant::tonal);
    m_retry->setSize(NolkControlSize::sm);
    // Reads m_params when pressed, so setParams() can swap the callback without touching the
    // button. A press while a retry is running, or with no callback set, does nothing.
    m_retry->setOnPressed([this] {
        if (!m_params.retrying && m_params.onRetry)
            m_params.onRetry();
    });
    inner->addWidget(m_retry, 0, Qt::AlignLeft);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    m_card = new MeetingDetailAudioCard({.compact = true});
    column->addWidget(m_card);
    // The pane's texts are refreshed along with the card because durationShown() reads the length
    // from the player, which may learn it only after loading.
    connect(m_player.get(), &MeetingAudioPlayerController::changed, this, [this] {
        refreshCard();
        refresh();
    });
    refresh();
    // A QCoro task runs at once up to its first suspension, so the load touches the widgets before
    // the constructor returns. With neither a local file nor a detailLoader it even finishes here,
    // and code that connects to audioLoadFinished afterwards should look at audioLoading() first.
    spawn(u"RecordingPendingDetail", u"load audio"_s, _loadAudioSource());
}

// The generation is raised before dispose(), because the QPointer in a suspended load is not yet
// null at this point. Should dispose() wake that load, the changed number makes it stop instead of
// refreshing a half-destroyed pane.
RecordingPendingDetail::~RecordingPendingDetail()
{
    ++m_loadGeneration;
    m_player->dispose();
}

// The upload task wins if both are set, as it does in the other getters. With neither set the id
// is empty.
QString RecordingPendingDetail::itemId() const
{
    if (m_params.uploadTask)
        return m_params.uploadTask->id;
    return m_params.meeting ? m_params.meeting->meetingId : QString();
}

bool RecordingPendingDetail::isFailed() const
{
    if (m_params.uploadTask)
        return m_params.uploadTask->phase == MeetingAudioUploadPhase::failed;
    return m_params.meeting && isMeetingProcessingFailed(m_params.meeting->status);
}

// Being offline turns an active upload into a waiting one, but leaves a failed task failed. For
// example, a task in phase uploading waits while offline is true and counts as uploading again
// once it is false. A meeting waits only if its status is "Uploading"; later stages do not depend
// on this connection flag.
bool RecordingPendingDetail::isWaiting() const
{
    if (m_params.uploadTask) {
        const MeetingAudioUploadPhase phase = m_params.uploadTask->phase;
        return phase == MeetingAudioUploadPhase::waitingNetwork
            || (m_params.offline
                && (phase == MeetingAudioUploadPhase::uploading || phase == MeetingAudioUploadPhase::registering));
    }
    return m_params.offline && m_params.meeting && m_params.meeting->status == u"Uploading";
}

QString RecordingPendingDetail::titleText() const
{
    if (m_params.uploadTask)
        return m_params.uploadTask->fileName;
    return meetingDisplayTitle(S::of(this), m_params.meeting ? m_params.meeting->title : QString());
}

// Waiting is tested first, so an offline upload reads as waiting for the network rather than
// showing a percentage that does not move.
QString RecordingPendingDetail::statusText() const
{
    const S s = S::of(this);
    if (isWaiting())
        return s.meetingStatusWaitingNetwork();
    if (m_params.uploadTask) {
        if (isFailed())
            return s.meetingStatusUploadFailed();
        // Progress is a fraction: 0.456 becomes 45.6, rounds to 46 and shows as 46%. The clamp
        // keeps a value such as 1.2 at 100.
        const int percent = std::clamp(int(std::lround(m_params.uploadTask->progress * 100)), 0, 100);
        return s.meetingStatusUploading() + u" · "_s + QString::number(percent) + u'%';
    }
    const QString status = m_params.meeting ? m_params.meeting->status : QString();
    if (status == u"Uploading")
        return s.meetingStatusUploading();
    if (status == u"UploadFailed")
        return s.meetingStatusUploadFailed();
    if (status == u"Transcribing")
        return s.meetingStatusTranscribing();
    if (status == u"Backfilling")
        return s.meetingStatusBackfilling();
    if (status == u"TranscriptFailed")
        return s.meetingStatusTranscriptFailed();
    if (status == u"Analyzing")
        return s.meetingStatusGeneratingMinutes();
    if (status == u"MinutesFailed")
        return s.meetingStatusMinutesFailed();
    if (status == u"Failed" || status == u"Error")
        return s.meetingStatusFailed();
    if (status == u"Unsorted" || status.trimmed().isEmpty())
        return s.meetingStatusUnsorted();
    // A status not known here is shown as it came rather than hidden.
    return status;
}

// Follows the same precedence as statusText(), but the groups differ, so a new status needs a look
// at both. "MinutesFailed" has its own status text yet shares its body with "Failed" and "Error",
// and an empty status reads as unsorted there while it falls through to the background text here.
QString RecordingPendingDetail::bodyText() const
{
    const S s = S::of(this);
    if (isWaiting())
        return s.meetingPendingWaitingNetworkBody();
    if (m_params.uploadTask)
        return isFailed() ? s.meetingPendingUploadFailedBody() : s.meetingPendingUploadingBody();
    const QString status = m_params.meeting ? m_params.meeting->status : QString();
    if (status == u"Uploading")
        return s.meetingPendingUploadingBody();
    if (status == u"Backfilling")
        return s.meetingPendingBackfillingBody();
    if (status == u"Transcribing")
        return s.meetingPendingTranscribingBody();
    if (status == u"UploadFailed")
        return s.meetingPendingUploadFailedBody();
    if (status == u"TranscriptFailed")
        return s.meetingPendingTranscriptionFailedBody();
    if (status == u"Analyzing")
        return s.meetingDetailGenerating();
    if (status == u"Failed" || status == u"Error" || status == u"MinutesFailed")
        return s.meetingProcessingDescription();
    if (status == u"Unsorted")
        return s.meetingPendingReadyBody();
    return s.meetingProcessingBackground();
}

// Prefers the device's name, then its type. A name of blanks counts as missing after trimming, and
// a type such as " mobile " becomes "MOBILE" before pendingDeviceLabel() compares it. An upload
// has no meeting to ask, so it gets the fixed upload source.
QString RecordingPendingDetail::sourceText() const
{
    const S s = S::of(this);
    if (m_params.uploadTask || !m_params.meeting)
        return s.meetingPendingUploadSourceValue();
    const QString name = m_params.meeting->recordingDeviceName.trimmed();
    if (!name.isEmpty())
        return s.meetingListSourceFromDevice(name);
    const QString type = m_params.meeting->recordingDeviceType.trimmed().toUpper();
    if (type.isEmpty() || type == u"COMPUTER")
        return s.meetingListSourceLocal();
    return s.meetingListSourceFromDevice(pendingDeviceLabel(s, type));
}

// The player's length is used just for an upload, and only once it is above zero and a formatter
// is set. Until then, and for a meeting at any time, the caller's text stands.
QString RecordingPendingDetail::durationShown() const
{
    const std::chrono::milliseconds read = m_player->value().duration;
    if (m_params.uploadTask && read > std::chrono::milliseconds(0) && m_params.formatDuration)
        return m_params.formatDuration(read);
    return m_params.durationText;
}

// Starts no load and leaves the player alone, so it can run on every player change. The object
// names carry the item id and are therefore set again here, as setParams() may have switched
// items.
void RecordingPendingDetail::refresh()
{
    const S s = S::of(this);
    const NolkColors &colors = nolkColors(this);
    setObjectName(kKeyPrefix + itemId());
    m_title->setText(titleText());
    m_source->setText(sourceText());
    m_timeLabel->setText(m_params.uploadTask ? s.meetingPendingImportedAtLabel() : s.meetingPendingRecordedAtLabel());
    m_time->setText(m_params.timeText);
    m_duration->setText(durationShown());
    m_status->setText(statusText());
    m_status->setColor(nolkToneColor(colors,
                                     isFailed()        ? NolkTextTone::danger
                                         : isWaiting() ? NolkTextTone::warning
                                                       : NolkTextTone::accent));
    m_body->setText(bodyText());
    m_retry->setObjectName(kRetryPrefix + itemId());
    m_retry->setLabel(s.calendarRetry());
    m_retry->setLoading(m_params.retrying);
    m_retry->setEnabled(!m_params.retrying);
    m_retry->setVisible(isFailed() && m_params.onRetry);
    m_card->setVisible(m_audioShown);
}

void RecordingPendingDetail::refreshCard()
{
    // The whole set is handed over each time, so the card never mixes old and new flags.
    // totalDuration is taken as milliseconds; an upload task has no such figure and passes 0.
    m_card->setParams({
        .fallbackDuration = std::chrono::milliseconds(m_params.meeting ? m_params.meeting->totalDuration : 0),
        // The pane's controls wait for its preloaded recording.
        .hasAudio = m_ready,
        .state = m_player->value(),
        .isPreparing = m_loading,
        .errorMessage = m_audioError,
        .onToggle = [this] { _toggleAudio(); },
        .onRetry = [this] { _retryAudio(); },
        .onSeek =
            [this](std::chrono::milliseconds position) {
                spawn(u"RecordingPendingDetail", u"seek"_s, m_player->seek(position));
            },
        .compact = true,
    });
}

// The id, offline flag and status must be read before the move replaces them. A progress update
// keeps the id and so ends in a plain refresh(), without disturbing the audio. Likewise a meeting
// going from "Transcribing" to "Analyzing" reloads only while no source has been found; once
// m_ready is set, listening goes on.
void RecordingPendingDetail::setParams(RecordingPendingDetailParams params)
{
    const QString oldId = itemId();
    const bool wasOffline = m_params.offline;
    const QString oldStatus = m_params.meeting ? m_params.meeting->status : QString();
    m_params = std::move(params);
    const QString newStatus = m_params.meeting ? m_params.meeting->status : QString();
    // Coming back online matters only if no card is showing, since a shown one already has a
    // recording behind it.
    const bool reconnected = wasOffline && !m_params.offline && !m_audioShown;
    if (itemId() != oldId || reconnected || (!m_ready && newStatus != oldStatus)) {
        reload();
        return;
    }
    refresh();
}

// Pauses the old recording first, so it does not play on under the new item, then clears the flags
// and refreshes to hide the card until the new load finds something.
void RecordingPendingDetail::reload()
{
    spawn(u"RecordingPendingDetail", u"pause"_s, m_player->pause());
    m_ready = false;
    m_audioError.reset();
    m_audioShown = false;
    refresh();
    spawn(u"RecordingPendingDetail", u"load audio"_s, _loadAudioSource());
}

// Tries the local file first: the task's own path, or the one the upload lock has for the meeting.
// Failing that, it asks detailLoader for the meeting's reference and audioUrlResolver for a
// playable URL. Each co_await may let setParams() or the destructor run, so stale() has to be
// checked after it before any member is touched.
QCoro::Task<> RecordingPendingDetail::_loadAudioSource()
{
    const quint64 generation = ++m_loadGeneration;
    const QPointer<RecordingPendingDetail> guard(this);
    // guard is tested first, so the generation is not read from a widget that is gone. If load 1
    // is suspended and reload() starts load 2, the member holds 2 and load 1 sees itself as stale.
    const std::function<bool()> stale = [guard, generation] { return !guard || guard->m_loadGeneration != generation; };
    m_loading = true;
    m_audioError.reset();
    m_audioShown = false;
    refreshCard();
    refresh();

    QString source;
    bool isPcm = false;
    bool present = false;
    // A copy, because setParams() may replace m_params while the coroutine is suspended.
    const std::optional<MeetingListItem> meeting = m_params.meeting;
    std::optional<QString> localPath;
    if (m_params.uploadTask)
        localPath = m_params.uploadTask->filePath;
    else if (meeting)
        localPath = MeetingRecordingUploadLock::filePathForMeeting(meeting->meetingId);
    // A remembered path whose file has been deleted fails this test, and a meeting then falls back
    // to the server. An upload task has no meeting to fall back on, so it ends without audio.
    if (localPath && QFileInfo(*localPath).isFile()) {
        source = QUrl::fromLocalFile(*localPath).toString();
        isPcm = isPcmMeetingAudioSource(*localPath);
        present = true;
    } else if (meeting && m_params.detailLoader) {
        QCoro::Task<MeetingDetailResult> loading = m_params.detailLoader(meeting->meetingId);
        const MeetingDetailResult detail = co_await std::move(loading);
        if (stale())
            co_return;
        const QString reference = detail.detail ? detail.detail->ossUrl : QString();
        // present means that a recording exists, not that it can be played. If the reference is
        // there but resolving it gives no URL, the card still appears, with the error and its
        // retry; with no reference the card stays hidden.
        present = !reference.isEmpty();
        if (reference.isEmpty() || !m_params.audioUrlResolver) {
            if (detail.resMessage)
                m_audioError = detail.resMessage;
        } else {
            QCoro::Task<AudioUrlResult> resolving = m_params.audioUrlResolver(reference);
            const AudioUrlResult resolved = co_await std::move(resolving);
            if (stale())
                co_return;
            source = resolved.url.trimmed();
            // Either the reference or the resolved URL may identify the audio as PCM; one match is
            // enough.
            isPcm = isPcmMeetingAudioSource(reference) || isPcmMeetingAudioSource(source);
            if (source.isEmpty())
                m_audioError = resolved.resMessage.value_or(S::of(this).meetingAudioUrlFailed());
        }
    }
    if (!source.isEmpty()) {
        // The card appears before the player has finished loading, and m_loading is still true, so
        // it shows as preparing in the meantime.
        m_audioShown = true;
        m_ready = true;
        refreshCard();
        refresh();
        QCoro::Task<> loading = m_player->load(source, isPcm);
        co_await std::move(loading);
        if (stale())
            co_return;
        if (m_player->value().phase == MeetingAudioPhase::error)
            m_audioError = S::of(this).meetingPlaybackFailedMessage();
    }
    // Only a load that is still current gets here. A superseded one returns earlier, leaves the
    // flags to its successor and emits no audioLoadFinished.
    m_audioShown = present;
    m_loading = false;
    refreshCard();
    refresh();
    Q_EMIT audioLoadFinished();
}

// An error recorded by the load means that the source or its URL may be at fault, so the whole
// lookup runs again. Without one, the player already has its source and retries on its own.
void RecordingPendingDetail::_retryAudio()
{
    if (!m_audioError) {
        spawn(u"RecordingPendingDetail", u"retry"_s, m_player->retry());
        return;
    }
    spawn(u"RecordingPendingDetail", u"load audio"_s, _loadAudioSource());
}

// Any phase other than playing, an error included, leads to play().
void RecordingPendingDetail::_toggleAudio()
{
    if (m_player->value().phase == MeetingAudioPhase::playing)
        spawn(u"RecordingPendingDetail", u"pause"_s, m_player->pause());
    else
        spawn(u"RecordingPendingDetail", u"play"_s, m_player->play());
}

void RecordingPendingDetail::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace nolk
