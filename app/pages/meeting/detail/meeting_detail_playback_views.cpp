/*
 * Builds the recording card, the transcript tab and the real-time tab of a meeting from the page
 * state, and keeps them current in place. A builder fills the widget's parameters once, then
 * connects change signals that push fresh values into that same widget. User actions travel the
 * other way, through callbacks that reach the playback or, for a speaker edit, the page state. The
 * two signature functions condense a detail into a string, so that two details can be compared by
 * what the tabs take from them.
 */
#include "app/pages/meeting/detail/meeting_detail_playback_views.h"

#include "app/pages/meeting/detail/meeting_detail_audio_card.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_realtime_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_transcript_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_speaker_dialog.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/meeting/meeting_detail_playback.h"
#include "runtime/async/spawn.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace nolk {
namespace {

constexpr QStringView kMeetingPlaybackViewsTag = u"MeetingDetailPlayback";

// Takes a full snapshot of the page state, callbacks included. The card is built from it and
// refreshed with it, so a field added here reaches both paths.
MeetingDetailAudioCardParams audioCardParams(MeetingDetailPageState *state)
{
    MeetingDetailPlayback *playback = state->playback();
    MeetingDetailAudioCardParams params;
    if (const std::optional<MeetingDetail> &detail = state->detail())
        params.fallbackDuration = detail->duration();
    params.hasAudio = playback->hasAudio();
    params.state = playback->controller()->value();
    params.isPreparing = playback->audioPreparing();
    params.isBusy = playback->transportBusy();
    params.errorMessage = playback->cardErrorMessage();
    // The card keeps these callbacks and may run them after the playback is gone; the pointer is
    // then null and the press does nothing.
    const QPointer<MeetingDetailPlayback> guarded(playback);
    params.onToggle = [guarded] {
        if (guarded)
            spawn(kMeetingPlaybackViewsTag, u"toggle"_s, guarded->_toggleAudio());
    };
    params.onRetry = [guarded] {
        if (guarded)
            guarded->_retryAudio();
    };
    params.onSeek = [guarded](milliseconds position) {
        if (guarded)
            spawn(kMeetingPlaybackViewsTag, u"seek"_s, guarded->_seekAudio(position));
    };
    return params;
}

// The parameters are taken by value because the coroutine outlives the call that starts it: a
// reference to the segment could dangle while the dialog is open.
QCoro::Task<> editMeetingSpeaker(QPointer<QWidget> context, QPointer<MeetingDetailPageState> state,
                                 MeetingTranscriptSegment segment)
{
    if (!context || !state)
        co_return;
    QCoro::Task<std::optional<MeetingSpeakerEditResult>> showing = showMeetingSpeakerDialog(
        context, state->meetingId(), segment, meetingSpeakerDialogServices(state->meetingService()));
    // The page may be destroyed while the dialog is open, so the state is tested again after the
    // wait. An empty result applies nothing.
    const std::optional<MeetingSpeakerEditResult> result = co_await std::move(showing);
    if (result && state)
        state->_applySpeakerEdit(segment, *result);
}

} // namespace

QWidget *buildMeetingDetailAudioCard(MeetingDetailPageState *state)
{
    auto *card = new MeetingDetailAudioCard(audioCardParams(state));
    // Reads the state without a guard, so the state has to be alive whenever one of the three
    // signals below fires. The card is the context object of the connections, which end when it is
    // destroyed.
    const auto refresh = [card, state] { card->setParams(audioCardParams(state)); };
    QObject::connect(state->playback(), &MeetingDetailPlayback::changed, card, refresh);
    QObject::connect(state->playback()->controller(), &MeetingAudioPlayerController::changed, card, refresh);
    QObject::connect(state, &MeetingDetailPageState::changed, card, refresh);
    return card;
}

QWidget *buildMeetingTranscriptContent(MeetingDetailPageState *state, const MeetingDetail &detail, QWidget *feedback)
{
    MeetingDetailPlayback *playback = state->playback();
    MeetingDetailTranscriptTab::Params params;
    params.segments = detail.segments;
    params.speakerOverrides = state->speakerOverrides();
    params.audioController = playback->controller();
    // The first value comes from the detail passed in; after a change signal the flag follows the
    // playback's own hasAudio().
    params.hasAudio = !detail.ossUrl.isEmpty();
    params.isPreparing = playback->audioPreparing();
    // Either a pending segment or a busy transport counts as busy. The flags lambda below repeats
    // this rule, and the two have to stay alike.
    params.isBusy = playback->transcriptPlaybackPending() || playback->transportBusy();
    params.hasAudioError = playback->_hasAudioError();
    params.duration = detail.duration();
    const QPointer<MeetingDetailPlayback> guarded(playback);
    params.onTogglePlayback = [guarded](milliseconds start, milliseconds end) {
        if (guarded)
            spawn(kMeetingPlaybackViewsTag, u"segment"_s, guarded->_toggleTranscriptPlayback(start, end));
    };
    params.feedbackPrompt = feedback;
    auto *tab = new MeetingDetailTranscriptTab(std::move(params));
    const QPointer<MeetingDetailPageState> guardedState(state);
    const QPointer<QWidget> context(tab);
    MeetingDetailTranscriptTab *view = tab;
    const auto flags = [view, playback] {
        view->setPlaybackFlags(playback->hasAudio(), playback->audioPreparing(),
                               playback->transcriptPlaybackPending() || playback->transportBusy(),
                               playback->_hasAudioError());
    };
    QObject::connect(playback, &MeetingDetailPlayback::changed, tab, flags);
    QObject::connect(playback->controller(), &MeetingAudioPlayerController::changed, tab, flags);
    // Only a change of the page state also pushes the speaker overrides; playback and player
    // changes refresh just the flags.
    QObject::connect(state, &MeetingDetailPageState::changed, tab, [view, state, flags] {
        flags();
        view->setSpeakerOverrides(state->speakerOverrides());
    });
    // The editor opens over the tab's window; a save shows on the rows in place.
    view->setOnEditSpeaker([context, guardedState](const MeetingTranscriptSegment &segment) {
        spawn(kMeetingPlaybackViewsTag, u"edit speaker"_s, editMeetingSpeaker(context, guardedState, segment));
    });
    return tab;
}

QWidget *buildMeetingRealtimeContent(MeetingDetailPageState *state, const MeetingDetail &detail, QWidget *feedback)
{
    MeetingDetailPlayback *playback = state->playback();
    MeetingDetailRealtimeTab::Params params;
    params.blocks = detail.realtimeInterpretBlocks;
    params.hasAudio = !detail.ossUrl.isEmpty();
    params.hasAudioError = playback->_hasAudioError();
    params.isPreparing = playback->audioPreparing();
    const QPointer<MeetingDetailPlayback> guarded(playback);
    params.onSeekAndPlay = [guarded](milliseconds position) {
        if (guarded)
            spawn(kMeetingPlaybackViewsTag, u"realtime seek"_s, guarded->_seekAndPlayFromRealtime(position));
    };
    params.feedbackPrompt = feedback;
    auto *tab = new MeetingDetailRealtimeTab(std::move(params));
    // The order here is audio, error, preparing, while the transcript tab's setter takes audio,
    // preparing, busy, error. The lambda reads nothing but the playback, so the page state is not
    // connected.
    const auto flags = [tab, playback] {
        tab->setPlaybackFlags(playback->hasAudio(), playback->_hasAudioError(), playback->audioPreparing());
    };
    QObject::connect(playback, &MeetingDetailPlayback::changed, tab, flags);
    QObject::connect(playback->controller(), &MeetingAudioPlayerController::changed, tab, flags);
    return tab;
}

// Covers the detail's own speaker names, not the overrides held by the page state, so applying a
// speaker edit there leaves the signature as it was.
QString meetingTranscriptContentSignature(const MeetingDetail &detail)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const MeetingTranscriptSegment &segment : detail.segments) {
        for (const QString *text : {&segment.segmentId, &segment.text, &segment.speakerId, &segment.speakerName})
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(text->utf16()), text->size() * 2));
        // Three 8-byte integers have no padding between them, so equal segments add the same 24
        // bytes to the hash.
        const qint64 numbers[] = {segment.startTime, segment.endTime, segment.marked ? 1 : 0};
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(numbers), sizeof numbers));
    }
    // Two segments, a total duration of 90 and a present audio URL give "2:90:0:" followed by the
    // 40 hex digits of the hash.
    return QString::number(detail.segments.size()) + u':' + QString::number(detail.totalDuration) + u':'
        + QString::number(detail.ossUrl.isEmpty()) + u':' + QString::fromLatin1(hash.result().toHex());
}

QString meetingRealtimeContentSignature(const MeetingDetail &detail)
{
    QString content = QString::number(detail.ossUrl.isEmpty());
    // The separators keep neighbouring values apart: offset 1 with start "23" differs from offset
    // 12 with start "3". Without blocks the result is just "0" or "1".
    for (const MeetingRealtimeInterpretationBlock &block : detail.realtimeInterpretBlocks)
        content
            += u'\x1f' + QString::number(block.offsetMs) + u'\x1e' + block.segmentStartTime + u'\x1e' + block.content;
    return content;
}

} // namespace nolk
