/*
 * Imports memories from a picked file, a voice recording or pasted text and lets the user choose
 * which found items to keep. The body shows the sources or the preview; dialogs are built as a
 * separate overlay and handed to the host through onOverlayChanged. Imports run as static
 * coroutines that upload where needed, start a job, poll it in awaitImportResult() and end in
 * _applyPreview(). They share m_generation, raised when a run starts or is abandoned, so that a
 * late answer is dropped. changed() brings the body in line with the state at once and the overlay
 * a turn of the event loop later.
 */
#include "app/pages/settings/memory/memory_import_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/memory/memory_import_preview_list.h"
#include "app/pages/settings/memory/memory_import_views.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/private_wav_upload.h"
#include "app/services/media/upload_service.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/composite/nolk_share_sheet.h"
#include "app/widgets/composite/nolk_voice_recording_sheet.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kMemoryImportTag = u"MemoryImportPanel";
constexpr qreal kMemoryImportPasteHeight = 480;

QString memoryImportFilterKey(MemoryImportFilter filter)
{
    switch (filter) {
    case MemoryImportFilter::added: return u"new"_s;
    case MemoryImportFilter::duplicate: return u"duplicate"_s;
    case MemoryImportFilter::sensitive: return u"sensitive"_s;
    }
    // Reached only by a value outside the three enumerators; without a default the compiler can
    // warn when a new filter has no case.
    return {};
}

QString memoryImportChipLabel(const S &s, MemoryImportFilter filter, qint64 count)
{
    switch (filter) {
    case MemoryImportFilter::added: return s.settingsMemoryImportFilterNew(count);
    case MemoryImportFilter::duplicate: return s.settingsMemoryImportFilterDuplicate(count);
    case MemoryImportFilter::sensitive: return s.settingsMemoryImportFilterSensitive(count);
    }
    return {};
}

// An item without a title shows its field name, and one with neither shows the localised generic
// type. An empty title with the field name "City" gives "City".
QString memoryImportRowTitle(const S &s, const MemoryImportPreviewItem &item)
{
    if (!item.title.isEmpty())
        return item.title;
    if (item.memoryFieldName && !item.memoryFieldName->isEmpty())
        return *item.memoryFieldName;
    return s.settingsMemoryFallbackType();
}

NolkText *memoryImportText(const QString &text, NolkTextVariant variant, NolkTextTone tone, QStringView key = {})
{
    auto *label = new NolkText(text, variant, tone, NolkTextWeight::regular);
    if (!key.isEmpty())
        label->setObjectName(key.toString());
    return label;
}

// Lists the controls Tab can reach, in the order of findChildren, which need not be the tab order.
// publishOverlay() takes a position from the old overlay and memoryImportFocusOverlay() looks it
// up in the new one, so both must use this same list.
QList<QWidget *> memoryImportFocusChain(QWidget *overlay)
{
    QList<QWidget *> chain;
    for (QWidget *child : overlay->findChildren<QWidget *>()) {
        // isVisibleTo asks whether the child would show once the overlay does; isVisible is false
        // for everything in an overlay that is not on screen yet.
        if (child->isVisibleTo(overlay) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
            chain.append(child);
    }
    return chain;
}

// The keyboard goes into a new overlay: to the control at the same place as
// before (the sheet is rebuilt every second while it records), else to the
// preferred one, else to its first control.
void memoryImportFocusOverlay(QWidget *overlay, qsizetype focusedAt, QStringView preferred)
{
    const QList<QWidget *> chain = memoryImportFocusChain(overlay);
    // A position counts only if it fits the new chain: with three controls, 2 picks the last one,
    // while 3, or the -1 for no earlier focus, falls through to the next choice.
    QWidget *target = focusedAt >= 0 && focusedAt < chain.size() ? chain.at(focusedAt) : nullptr;
    if (!target && !preferred.isEmpty())
        target = overlay->findChild<QWidget *>(preferred.toString());
    if (!target && !chain.isEmpty())
        target = chain.first();
    (target ? target : overlay)->setFocus(Qt::OtherFocusReason);
}

} // namespace

// m_recorder is initialised from m_params because params has been moved from by then, so m_params
// has to be declared ahead of it in the class. Without a recorder in the params the shared
// instance is used.
MemoryImportPanel::MemoryImportPanel(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_recorder(m_params.recorder ? *m_params.recorder : AudioRecorderService::instance())
    , m_voiceState(NolkVoiceRecordingState::ready)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(kMemoryImportPanelKey.toString());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_voiceTimer.setInterval(std::chrono::seconds(1));
    connect(&m_voiceTimer, &Timer::timeout, this, &MemoryImportPanel::tick);
    rebuild();
}

MemoryImportPanel::~MemoryImportPanel()
{
    // A running upload, job or poll no longer reaches the panel.
    ++m_generation;
    if (m_overlay && m_params.onOverlayChanged)
        m_params.onOverlayChanged(nullptr);
    m_voiceTimer.stop();
    // Read before releaseFrames(), which clears m_ownsFrames. The ownership test matters because
    // the recorder may be recording for someone else, and that recording must go on.
    const bool recording = m_ownsFrames && m_recorder.state() == AudioRecorderState::recording;
    releaseFrames();
    // Not awaited: the recorder is the process's and stops by itself.
    if (recording)
        spawn(kMemoryImportTag, u"stopRecording"_s, m_recorder.stopRecording());
}

// True during a process or confirm request and while the voice or paste overlay is open; a shown
// preview alone does not count. The open methods, _backToSources() and _confirmImport() return
// early while it holds.
bool MemoryImportPanel::busy() const
{
    return m_phase.has_value() || m_confirming || m_voiceOpen || m_pasteOpen;
}

// Without a container each call makes a new repository. The coroutines fetch it once and hold the
// shared pointer across their awaits, so it stays alive even if the panel goes.
std::shared_ptr<SettingsExtrasRepository> MemoryImportPanel::repository() const
{
    if (m_params.container)
        return m_params.container->read(settingsExtrasRepositoryProvider);
    return std::make_shared<SettingsExtrasRepository>();
}

// Made at the first upload and then kept, so later uploads of this panel share one service.
std::shared_ptr<UploadService> MemoryImportPanel::uploadService()
{
    if (!m_uploadService)
        m_uploadService = std::make_shared<UploadService>(m_params.authService);
    return m_uploadService;
}

// Filters without items get no chip; the others keep the order added, duplicate, sensitive. Counts
// of 0, 3 and 1 give duplicate and sensitive. An empty list makes buildPreview() show its empty
// view.
QList<MemoryImportFilter> MemoryImportPanel::visiblePreviewFilters(const MemoryImportProcessResult &result)
{
    QList<MemoryImportFilter> filters;
    for (MemoryImportFilter filter :
         {MemoryImportFilter::added, MemoryImportFilter::duplicate, MemoryImportFilter::sensitive}) {
        if (result.countOf(filter) > 0)
            filters.append(filter);
    }
    return filters;
}

// The first filter that has items, so a preview does not open on an empty one: with counts of 0, 3
// and 1 it is duplicate.
MemoryImportFilter MemoryImportPanel::defaultPreviewFilter(const MemoryImportProcessResult &result)
{
    const QList<MemoryImportFilter> filters = visiblePreviewFilters(result);
    return filters.isEmpty() ? MemoryImportFilter::added : filters.first();
}

// Goes by the lower-cased ending, not by the content: "Notes.MD" gives text/markdown. Anything not
// recognised, .txt included, counts as plain text, so an extension added in _pickFileAfterReady()
// may need a case here.
QString MemoryImportPanel::contentTypeForFileName(const QString &fileName)
{
    const QString lower = fileName.toLower();
    if (lower.endsWith(u".pdf"_s))
        return u"application/pdf"_s;
    if (lower.endsWith(u".md"_s) || lower.endsWith(u".markdown"_s))
        return u"text/markdown"_s;
    return u"text/plain"_s;
}

// Pads minutes and seconds to two digits: 75 gives "01:15". Two is a minimum width and minutes do
// not roll over into hours, so 6000 gives "100:00".
QString MemoryImportPanel::elapsedLabel(int seconds)
{
    return u"%1:%2"_s.arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

// Counts over the whole result, not just the filter in view, because _confirmImport() sends the
// selected items of every filter.
int MemoryImportPanel::selectedCount() const
{
    if (!m_result)
        return 0;
    int count = 0;
    for (const MemoryImportPreviewItem &item : m_result->items)
        count += m_selectedIds.contains(item.id) ? 1 : 0;
    return count;
}

// Starting a phase closes the paste and voice overlays, since buildHostOverlay() looks at those
// two flags first and would go on showing them. Clearing the phase leaves both flags as they are.
void MemoryImportPanel::setProcessPhase(std::optional<ProcessPhase> phase)
{
    m_phase = phase;
    if (phase) {
        m_pasteOpen = false;
        m_voiceOpen = false;
    }
    changed();
}

// State and reason are set together, so passing nullopt clears the reason of an earlier failure.
void MemoryImportPanel::setVoiceState(NolkVoiceRecordingState state, std::optional<NolkVoiceRecordingErrorReason> error)
{
    m_voiceState = state;
    m_voiceError = error;
    changed();
}

void MemoryImportPanel::_openFileReady()
{
    if (busy())
        return;
    setProcessPhase(ProcessPhase::fileReady);
}

void MemoryImportPanel::_openPaste()
{
    if (busy())
        return;
    m_phase.reset();
    m_voiceOpen = false;
    m_pasteOpen = true;
    changed();
}

// m_pasteText is kept, so the draft is there again when the dialog is reopened.
void MemoryImportPanel::_closePaste()
{
    m_pasteOpen = false;
    changed();
}

// Serves the file dialog and the processing dialog. The raised generation makes a pending run stop
// at its next isProcessActive() check, so another import can start without waiting for the old
// answer.
void MemoryImportPanel::_dismissProcessOverlay()
{
    // Abandoned on this side only: the server is not told.
    ++m_generation;
    setProcessPhase(std::nullopt);
}

// Static and on a guarded pointer, because the panel can be deleted during an await; self is
// tested again before the panel is used. The steps are pick, upload, start the job, poll, and
// finishProcess() for the outcome.
QCoro::Task<> MemoryImportPanel::_pickFileAfterReady(QPointer<MemoryImportPanel> self)
{
    // Another phase means that the dialog is gone or a file is already on its way. The same test
    // after the picker drops the answer of a second picker once the first has led to an upload.
    if (!self || self->m_phase != ProcessPhase::fileReady)
        co_return;
    DesktopFilePicker::Options options;
    options.type = DesktopFileType::custom;
    options.allowedExtensions = QStringList {u"md"_s, u"markdown"_s, u"pdf"_s, u"txt"_s};
    QCoro::Task<std::optional<DesktopFilePickerResult>> picking = DesktopFilePicker::pickFiles(std::move(options));
    const std::optional<DesktopFilePickerResult> picked = co_await std::move(picking);
    // Closed meanwhile, or cancelled: the file overlay stays as it is.
    if (!self || self->m_phase != ProcessPhase::fileReady || !picked)
        co_return;
    std::optional<DesktopPickedFile> file;
    // The first entry with a path is taken and the rest are ignored, as the upload reads from a
    // path. If no entry has one, the dialog stays open for another try.
    for (const DesktopPickedFile &candidate : picked->files) {
        if (!candidate.path.isEmpty()) {
            file = candidate;
            break;
        }
    }
    if (!file)
        co_return;
    const QString contentType = contentTypeForFileName(file->name);
    // Raised only once a file is settled; from here on a dismissal raises it again and so makes
    // this run inactive.
    const quint64 generation = ++self->m_generation;
    self->setProcessPhase(ProcessPhase::fileUploading);
    const std::shared_ptr<UploadService> service = self->uploadService();
    const std::shared_ptr<SettingsExtrasRepository> repository = self->repository();
    UploadFileOptions upload;
    upload.ossPrefix = kOssPrefix.toString();
    QCoro::Task<std::optional<PresignResult>> uploading
        = service->uploadFile(contentType, file->name, file->path, std::move(upload));
    const std::optional<PresignResult> uploaded = co_await std::move(uploading);
    if (!self || !self->isProcessActive(generation))
        co_return;
    // A missing answer and an empty address both count as failure: result stays empty and
    // finishProcess() shows the failure tip.
    const QString url = uploaded ? uploaded->storageUrl() : QString();
    std::optional<MemoryImportProcessResult> result;
    if (!url.isEmpty()) {
        self->setProcessPhase(ProcessPhase::fileProcessing);
        SettingsExtrasRepository::MemoryImportSource source;
        source.fileUrl = url;
        source.fileName = file->name;
        source.contentType = contentType;
        QCoro::Task<std::optional<MemoryImportProcessResult>> processing
            = repository->importMemoryProcess(u"file"_s, std::move(source));
        std::optional<MemoryImportProcessResult> first = co_await std::move(processing);
        QCoro::Task<std::optional<MemoryImportProcessResult>> waiting
            = awaitImportResult(self, generation, std::move(first));
        result = co_await std::move(waiting);
    }
    if (self)
        self->finishProcess(generation, std::move(result));
}

// The open paste dialog itself makes busy() true, so that case is let through; with the dialog
// closed, a running import blocks the call.
QCoro::Task<> MemoryImportPanel::_recognizePaste(QPointer<MemoryImportPanel> self)
{
    if (!self || (self->busy() && !self->m_pasteOpen))
        co_return;
    // Only the copy is trimmed. m_pasteText stays as typed, so after a failed run the dialog
    // reopens with it. Blank text ends the call and leaves the dialog open.
    const QString text = self->m_pasteText.trimmed();
    if (text.isEmpty())
        co_return;
    const quint64 generation = ++self->m_generation;
    self->m_pasteOpen = false;
    self->setProcessPhase(ProcessPhase::pasteProcessing);
    const std::shared_ptr<SettingsExtrasRepository> repository = self->repository();
    SettingsExtrasRepository::MemoryImportSource source;
    source.text = text;
    QCoro::Task<std::optional<MemoryImportProcessResult>> processing
        = repository->importMemoryProcess(u"paste"_s, std::move(source));
    std::optional<MemoryImportProcessResult> first = co_await std::move(processing);
    QCoro::Task<std::optional<MemoryImportProcessResult>> waiting
        = awaitImportResult(self, generation, std::move(first));
    std::optional<MemoryImportProcessResult> result = co_await std::move(waiting);
    if (self)
        self->finishProcess(generation, std::move(result));
}

// Polls while the job runs, for as long as it stays the panel's job; a status
// request without answer is asked again at the next interval.
QCoro::Task<std::optional<MemoryImportProcessResult>>
MemoryImportPanel::awaitImportResult(QPointer<MemoryImportPanel> self, quint64 generation,
                                     std::optional<MemoryImportProcessResult> first)
{
    // A session id is required even of a finished job, because _confirmImport() sends it back with
    // the chosen ids. The empty return covers failure and abandonment alike, so callers test the
    // generation before they report an error.
    if (!self || !self->isProcessActive(generation) || !first || first->sessionId.isEmpty())
        co_return std::nullopt;
    if (first->status == MemoryImportJobStatus::success)
        co_return first;
    if (first->status == MemoryImportJobStatus::failed)
        co_return std::nullopt;
    const QString sessionId = first->sessionId;
    const std::shared_ptr<SettingsExtrasRepository> repository = self->repository();
    for (;;) {
        QCoro::Task<> waiting = sleepFor(kStatusInterval, self.data());
        co_await std::move(waiting);
        // Tested after the sleep and again after the request, since a dismissal can fall into
        // either wait: the first test saves a request, the second drops a late answer.
        if (!self || !self->isProcessActive(generation))
            co_return std::nullopt;
        QCoro::Task<std::optional<MemoryImportProcessResult>> asking = repository->importMemoryStatus(sessionId);
        std::optional<MemoryImportProcessResult> status = co_await std::move(asking);
        if (!self || !self->isProcessActive(generation))
            co_return std::nullopt;
        if (!status)
            continue;
        if (status->status == MemoryImportJobStatus::success)
            co_return status;
        if (status->status == MemoryImportJobStatus::failed)
            co_return std::nullopt;
    }
}

// Ends a file or paste run; a voice run ends by itself, as its errors appear in the sheet. A stale
// generation returns before the phase is touched, because that phase may belong to a newer run.
void MemoryImportPanel::finishProcess(quint64 generation, std::optional<MemoryImportProcessResult> result)
{
    if (!isProcessActive(generation))
        return;
    // Cleared first, so that the finished run no longer counts as busy when the preview is built.
    setProcessPhase(std::nullopt);
    if (!result) {
        showSettingsTip(this, S::of(this).settingsMemoryImportFailedToast());
        return;
    }
    const bool empty = result->items.isEmpty();
    _applyPreview(std::move(*result));
    if (empty)
        showSettingsTip(this, S::of(this).settingsMemoryImportEmptyPreview());
}

// Resets the whole recording state, so that audio, time and error of an earlier session do not
// carry over. The microphone is not touched yet; _startVoice() does that from the sheet's start
// action.
void MemoryImportPanel::_openVoice()
{
    if (busy())
        return;
    m_phase.reset();
    m_pasteOpen = false;
    m_voiceOpen = true;
    m_voiceState = NolkVoiceRecordingState::ready;
    m_voiceError.reset();
    m_elapsedText = elapsedLabel(0);
    m_elapsedSeconds = 0;
    m_pcm.clear();
    m_pcmBytes = 0;
    changed();
}

// Decoded frames collect in m_pcm as separate chunks until the upload, with their total size in
// m_pcmBytes. The guarded pointer covers a frame that comes in after the panel is gone.
void MemoryImportPanel::installFrameCallback()
{
    const QPointer<MemoryImportPanel> self(this);
    m_recorder.setOnAudioFrame([self](const QString &base64, int) {
        if (!self)
            return;
        // A frame that does not decode is left out; the level is not used here.
        QByteArray::FromBase64Result decoded
            = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return;
        // Added before the append, which moves the bytes out of decoded.
        self->m_pcmBytes += decoded.decoded.size();
        self->m_pcm.append(std::move(decoded.decoded));
    });
    m_ownsFrames = true;
}

// Acts only if this panel set the callback; otherwise closing a panel that did not record would
// remove one set by another user of the recorder. A second call does nothing, so the stop, close
// and destroy paths can each make it.
void MemoryImportPanel::releaseFrames()
{
    if (!m_ownsFrames)
        return;
    m_recorder.setOnAudioFrame({});
    m_ownsFrames = false;
}

// Serves a first recording and a repeat alike, so it drops the held audio before it starts.
QCoro::Task<> MemoryImportPanel::_startVoice(QPointer<MemoryImportPanel> self)
{
    if (!self)
        co_return;
    AudioRecorderService &recorder = self->m_recorder;
    self->m_pcm.clear();
    self->m_pcmBytes = 0;
    self->m_elapsedSeconds = 0;
    self->m_elapsedText = elapsedLabel(0);
    // Installed before the start, so that the first frames are not lost.
    self->installFrameCallback();
    QCoro::Task<bool> starting = recorder.startStreamRecording();
    const bool started = co_await std::move(starting);
    if (!self) {
        // Gone while the microphone started: the capture stops here.
        if (started && recorder.state() == AudioRecorderState::recording) {
            QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
            co_await std::move(stopping);
        }
        co_return;
    }
    // A failed start gives the callback back and does not start the timer, so no time runs while
    // the sheet shows the error.
    if (!started) {
        self->releaseFrames();
        self->setVoiceState(NolkVoiceRecordingState::captureError, NolkVoiceRecordingErrorReason::interrupted);
        co_return;
    }
    // Started only after the recorder, so the wait for the microphone does not count as recording
    // time.
    self->m_voiceTimer.start();
    self->setVoiceState(NolkVoiceRecordingState::recording, std::nullopt);
}

// The body does not show the time, so the overlay is scheduled directly, without changed().
void MemoryImportPanel::tick()
{
    ++m_elapsedSeconds;
    m_elapsedText = elapsedLabel(m_elapsedSeconds);
    schedulePublishOverlay();
}

// The timer stops and the callback goes before the recorder is stopped, so no tick or frame
// changes the length or the audio during that wait.
QCoro::Task<> MemoryImportPanel::_stopVoiceAndProcess(QPointer<MemoryImportPanel> self)
{
    if (!self)
        co_return;
    AudioRecorderService &recorder = self->m_recorder;
    self->m_voiceTimer.stop();
    self->releaseFrames();
    if (recorder.state() == AudioRecorderState::recording) {
        QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    // m_elapsedSeconds counts full timer ticks, so a stop between two ticks is judged by the lower
    // number. A recording below the minimum is reported as no speech and not uploaded.
    if (self->m_elapsedSeconds < kMinimumVoiceSeconds) {
        self->setVoiceState(NolkVoiceRecordingState::captureError, NolkVoiceRecordingErrorReason::noSpeech);
        co_return;
    }
    self->setVoiceState(NolkVoiceRecordingState::processing, std::nullopt);
    QCoro::Task<> organising = _uploadVoiceAndProcess(self);
    co_await std::move(organising);
}

QCoro::Task<> MemoryImportPanel::_closeVoice(QPointer<MemoryImportPanel> self)
{
    if (!self)
        co_return;
    AudioRecorderService &recorder = self->m_recorder;
    // Raised before the wait below, so that an upload or poll already under way cannot open a
    // preview after the sheet was closed.
    ++self->m_generation;
    self->m_voiceTimer.stop();
    // Kept in a local because releaseFrames() clears the flag; a recording that is not this
    // panel's goes on.
    const bool owned = self->m_ownsFrames;
    self->releaseFrames();
    if (owned && recorder.state() == AudioRecorderState::recording) {
        QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    self->m_voiceOpen = false;
    self->setVoiceState(NolkVoiceRecordingState::ready, std::nullopt);
}

// The held recording goes up again each time, under new names; the file
// written for it is gone again whatever the outcome.
QCoro::Task<> MemoryImportPanel::_uploadVoiceAndProcess(QPointer<MemoryImportPanel> self)
{
    if (!self)
        co_return;
    const quint64 generation = ++self->m_generation;
    // Qt shares the list's data, so the copy is cheap, and it keeps this upload's audio intact if
    // m_pcm is cleared for a new recording meanwhile.
    const QList<QByteArray> pcm = self->m_pcm;
    if (self->m_pcmBytes == 0) {
        self->setVoiceState(NolkVoiceRecordingState::processingError, NolkVoiceRecordingErrorReason::network);
        co_return;
    }
    // After _stopVoiceAndProcess() the state is already processing; a retry from the error sheet
    // still has to switch to it.
    if (self->m_voiceState != NolkVoiceRecordingState::processing)
        self->setVoiceState(NolkVoiceRecordingState::processing, std::nullopt);
    const std::shared_ptr<UploadService> service = self->uploadService();
    const std::shared_ptr<SettingsExtrasRepository> repository = self->repository();
    const QString name = u"memory_voice_"_s + QString::number(Clock::current().nowMs()) + u".wav"_s;
    QCoro::Task<std::optional<PresignResult>> uploading
        = uploadPcmAsPrivateWav(service, pcm, name, kOssPrefix.toString());
    const std::optional<PresignResult> uploaded = co_await std::move(uploading);
    if (!self || !self->isProcessActive(generation))
        co_return;
    const QString url = uploaded ? uploaded->storageUrl() : QString();
    if (url.isEmpty()) {
        self->setVoiceState(NolkVoiceRecordingState::processingError, NolkVoiceRecordingErrorReason::network);
        co_return;
    }
    SettingsExtrasRepository::MemoryImportSource source;
    source.audioUrl = url;
    QCoro::Task<std::optional<MemoryImportProcessResult>> processing
        = repository->importMemoryProcess(u"voice"_s, std::move(source));
    std::optional<MemoryImportProcessResult> first = co_await std::move(processing);
    QCoro::Task<std::optional<MemoryImportProcessResult>> waiting
        = awaitImportResult(self, generation, std::move(first));
    std::optional<MemoryImportProcessResult> result = co_await std::move(waiting);
    // An empty result can also mean that the run was abandoned, so this test has to come before
    // the error is shown.
    if (!self || !self->isProcessActive(generation))
        co_return;
    if (!result) {
        self->setVoiceState(NolkVoiceRecordingState::processingError, NolkVoiceRecordingErrorReason::network);
        co_return;
    }
    const bool empty = result->items.isEmpty();
    // Set directly rather than through setVoiceState(), because _applyPreview() rebuilds the body
    // and schedules the overlay itself. Closing the sheet first keeps it from counting as busy
    // when the preview is built.
    self->m_voiceOpen = false;
    self->m_voiceState = NolkVoiceRecordingState::ready;
    self->m_voiceError.reset();
    self->_applyPreview(std::move(*result));
    if (empty)
        showSettingsTip(self, S::of(self).settingsMemoryImportEmptyPreview());
}

// Replaces the result together with what hangs on it: selection, filter and rows. It calls
// rebuild() itself, since changed() would only sync a preview that is already on screen and so
// keep the old rows.
void MemoryImportPanel::_applyPreview(MemoryImportProcessResult result)
{
    m_selectedIds.clear();
    for (const MemoryImportPreviewItem &item : result.items) {
        // A duplicate is never chosen, whatever the server preselected.
        if (item.selected && item.filter != MemoryImportFilter::duplicate)
            m_selectedIds.insert(item.id);
    }
    m_filter = defaultPreviewFilter(result);
    m_result = std::move(result);
    m_previewShown = true;
    // A new result: new rows.
    rebuild();
    schedulePublishOverlay();
}

// The selection is left alone, so items chosen under another filter stay chosen and are still
// counted on the confirm button.
void MemoryImportPanel::_selectFilter(MemoryImportFilter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    syncPreview();
}

// An unknown id runs through the loop without effect, and a duplicate cannot be switched on here
// even if the list reports it.
void MemoryImportPanel::_toggleItem(const QString &id)
{
    if (!m_result)
        return;
    for (const MemoryImportPreviewItem &item : m_result->items) {
        if (item.id != id)
            continue;
        if (item.filter == MemoryImportFilter::duplicate)
            return;
        // remove() returns false when the id was not in the set, which is the case where it has to
        // be added.
        if (!m_selectedIds.remove(id))
            m_selectedIds.insert(id);
        syncPreview();
        return;
    }
}

// Refused while busy, so the preview cannot vanish under a running confirm request.
void MemoryImportPanel::_backToSources()
{
    if (busy())
        return;
    m_previewShown = false;
    m_result.reset();
    m_selectedIds.clear();
    m_filter = MemoryImportFilter::added;
    m_confirming = false;
    changed();
}

QCoro::Task<> MemoryImportPanel::_confirmImport(QPointer<MemoryImportPanel> self)
{
    if (!self || !self->m_result || self->busy())
        co_return;
    // Collected from the items rather than from the set, so the ids go out in the order of the
    // result.
    QStringList ids;
    for (const MemoryImportPreviewItem &item : self->m_result->items) {
        if (self->m_selectedIds.contains(item.id))
            ids.append(item.id);
    }
    if (ids.isEmpty())
        co_return;
    // Set before the request, so that busy() blocks a second confirm and the button shows its
    // loading state.
    self->m_confirming = true;
    self->changed();
    const std::shared_ptr<SettingsExtrasRepository> repository = self->repository();
    QCoro::Task<std::optional<MemoryImportConfirmResult>> confirming
        = repository->importMemoryConfirm(ids, self->m_result->sessionId);
    const std::optional<MemoryImportConfirmResult> answer = co_await std::move(confirming);
    if (!self)
        co_return;
    // Lifted on failure as well. Result and selection are still there, so the user can confirm
    // again.
    self->m_confirming = false;
    self->changed();
    if (!answer) {
        showSettingsTip(self, S::of(self).settingsMemoryImportFailedToast());
        co_return;
    }
    showSettingsTip(self, S::of(self).settingsMemoryImportImportedToast());
    // A copy: the memory panel replaces this panel from inside it.
    if (const std::function<void()> onImported = self->m_params.onImported)
        onImported();
}

// Texts are fetched when the widgets are built, so a new language needs a rebuild; syncPreview()
// would leave most of them as they were.
void MemoryImportPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        rebuild();
        if (m_overlay)
            schedulePublishOverlay();
    }
}

// The sources go inert while busy; the preview follows in place.
void MemoryImportPanel::changed()
{
    // Opening the paste dialog turns busy() from false to true, so the source tiles are rebuilt
    // inert; going from uploading to processing leaves it true and changes the overlay alone. A
    // preview is built here only when it replaces the sources.
    if (m_bodyIsPreview != m_previewShown || (!m_previewShown && m_bodyBusy != busy()))
        rebuild();
    else if (m_previewShown)
        syncPreview();
    schedulePublishOverlay();
}

// Deletes the body, builds a new one and returns the focus to the widget with the same object
// name, or to the body if none matches. The name is read before the delete, as the focused widget
// goes with it. Focus outside the body is left alone, so named controls must keep their names
// between builds.
void MemoryImportPanel::rebuild()
{
    QString focused;
    bool hadFocus = false;
    if (QWidget *focus = QApplication::focusWidget(); focus && m_body && m_body->isAncestorOf(focus)) {
        focused = focus->objectName();
        hadFocus = true;
    }
    delete m_body.data();
    m_chips.clear();
    // Records what is being built, for changed() to compare with the state later.
    m_bodyIsPreview = m_previewShown;
    m_bodyBusy = busy();
    QWidget *body = m_previewShown ? buildPreview() : buildSources();
    m_body = body;
    m_layout->addWidget(body);
    body->show();
    if (m_previewShown)
        syncPreview();
    if (!hadFocus)
        return;
    QWidget *again = focused.isEmpty() ? nullptr : body->findChild<QWidget *>(focused);
    (again ? again : body)->setFocus(Qt::OtherFocusReason);
}

// Uses the busy state of this moment: inert tiles get neither a handler nor keyboard focus.
// Nothing updates them afterwards, so changed() has to rebuild them when busy() changes.
QWidget *MemoryImportPanel::buildSources()
{
    const S s = S::of(this);
    const QPointer<MemoryImportPanel> self(this);
    const bool inert = busy();
    const auto tile = [&](const QString &key, const QString &title, const QString &description, const QString &icon,
                          std::function<void()> onTap) -> QWidget * {
        auto *pressable = new MemoryImportSourceTile(title, description, icon, inert ? nullptr : std::move(onTap));
        pressable->setObjectName(kMemoryImportSourceKey + key);
        pressable->setFocusPolicy(inert ? Qt::NoFocus : Qt::StrongFocus);
        auto *card = new NolkSurface(NolkSurfaceVariant::card, pressable);
        card->setPadding(QMargins());
        card->setClip(true);
        return card;
    };
    QList<QWidget *> children;
    children.append(tile(u"file"_s, s.settingsMemoryImportFile(), s.settingsMemoryImportFileDesc(),
                         u"assets/icons/nolk/filetype-file.svg"_s, [self] {
                             if (self)
                                 self->_openFileReady();
                         }));
    children.append(tile(u"voice"_s, s.settingsMemoryImportVoice(), s.settingsMemoryImportVoiceDesc(),
                         u"assets/icons/nolk/mic.svg"_s, [self] {
                             if (self)
                                 self->_openVoice();
                         }));
    children.append(tile(u"paste"_s, s.settingsMemoryImportPaste(), s.settingsMemoryImportPasteDesc(),
                         u"assets/icons/nolk/chat-bubble.svg"_s, [self] {
                             if (self)
                                 self->_openPaste();
                         }));
    NolkText *footnote = memoryImportText(s.settingsMemoryImportFootnote(), NolkTextVariant::caption,
                                          NolkTextTone::tertiary, u"memory-import-footnote");
    footnote->setMaxLines(std::nullopt);
    children.append(footnote);
    auto *view = new SettingsPanelScrollView(children);
    view->column()->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    return view;
}

// Builds the widgets; rebuild() then calls syncPreview() to put in the filter, the selection and
// the state of the button.
QWidget *MemoryImportPanel::buildPreview()
{
    const S s = S::of(this);
    const QPointer<MemoryImportPanel> self(this);
    if (!m_result)
        return new QWidget;
    const QList<MemoryImportFilter> filters = visiblePreviewFilters(*m_result);
    // A result with nothing to show gets a message and a way back to the sources. The list, card
    // and actions are not built on this path, which is why syncPreview() tests them before use.
    if (filters.isEmpty()) {
        auto *empty = new QWidget;
        auto *layout = new QVBoxLayout(empty);
        layout->addStretch(1);
        layout->addWidget(memoryImportText(s.settingsMemoryImportEmptyPreview(), NolkTextVariant::body,
                                           NolkTextTone::secondary, kMemoryImportEmptyPreviewKey),
                          0, Qt::AlignHCenter);
        auto *more = new NolkButton(s.settingsMemoryImportContinueAdd());
        more->setObjectName(kMemoryImportAddMoreKey.toString());
        more->setSize(NolkControlSize::sm);
        more->setUsable(!busy());
        more->setOnPressed([self] {
            if (self)
                self->_backToSources();
        });
        layout->addSpacing(nolkPx(nolkSpace(this).stackRelated()));
        layout->addWidget(more, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        return empty;
    }
    QList<QWidget *> children;
    auto *chipRow = new QWidget;
    auto *chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    for (MemoryImportFilter filter : filters) {
        auto *chip = new NolkChip(memoryImportChipLabel(s, filter, m_result->countOf(filter)), false);
        chip->setObjectName(kMemoryImportChipKey + memoryImportFilterKey(filter));
        chip->setAppearance(NolkChipAppearance::outline);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setOnPressed([self, filter] {
            if (self)
                self->_selectFilter(filter);
        });
        // Ties the chip to its filter, so syncPreview() can tell which one to mark without relying
        // on the order of m_chips.
        chip->setProperty("memoryImportFilter", int(filter));
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    children.append(chipRow);

    // One painted list of every row: a filter switch repaints what is in view.
    QList<MemoryImportPreviewList::Row> rows;
    rows.reserve(m_result->items.size());
    // The last field is false for duplicates, in line with _toggleItem(), which refuses them.
    for (const MemoryImportPreviewItem &item : m_result->items)
        rows.append({item.id, memoryImportRowTitle(s, item), item.description, item.filter, item.sensitive,
                     item.filter != MemoryImportFilter::duplicate});
    m_list = new MemoryImportPreviewList;
    m_list->setRows(std::move(rows));
    m_list->setOnToggle([self](const QString &id) {
        if (self)
            self->_toggleItem(id);
    });
    auto *card = new NolkSurface(NolkSurfaceVariant::card, m_list);
    card->setClip(true);
    m_rowsCard = card;
    children.append(card);
    m_emptyFilter = memoryImportText(s.settingsMemoryImportEmptyFilter(), NolkTextVariant::body,
                                     NolkTextTone::secondary, kMemoryImportEmptyFilterKey);
    m_emptyFilter->setTextAlign(Qt::AlignHCenter);
    children.append(m_emptyFilter);

    NolkDesktopActionGroup::Params actions;
    actions.primaryLabel = s.settingsMemoryImportConfirmCta(selectedCount());
    actions.onPrimary = [self] {
        if (self)
            spawn(kMemoryImportTag, u"confirm"_s, _confirmImport(self));
    };
    m_actions = new NolkDesktopActionGroup(std::move(actions));
    m_actions->primaryButton()->setObjectName(kMemoryImportConfirmKey.toString());
    auto *actionRow = new QWidget;
    auto *actionLayout = new QHBoxLayout(actionRow);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->addStretch(1);
    actionLayout->addWidget(m_actions);
    children.append(actionRow);
    auto *view = new SettingsPanelScrollView(children);
    view->column()->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    return view;
}

// The filter, the check marks and the confirm action, without building anything.
void MemoryImportPanel::syncPreview()
{
    if (!m_result || !m_bodyIsPreview)
        return;
    for (const QPointer<NolkChip> &chip : std::as_const(m_chips)) {
        if (!chip)
            continue;
        const bool selected = chip->property("memoryImportFilter").toInt() == int(m_filter);
        chip->setSelected(selected);
        chip->setSelectedState(selected);
    }
    bool any = false;
    if (m_list) {
        m_list->setFilter(m_filter);
        m_list->setSelectedIds(m_selectedIds);
        m_list->setAccessibleName(memoryImportChipLabel(S::of(this), m_filter, m_result->countOf(m_filter)));
        any = m_list->shownCount() > 0;
    }
    // Card and message trade places: with no row under the filter the card hides and the message
    // shows.
    if (m_rowsCard)
        m_rowsCard->setVisible(any);
    if (m_emptyFilter)
        m_emptyFilter->setVisible(!any);
    if (m_actions) {
        NolkButton *primary = m_actions->primaryButton();
        // Covers the filters out of view too, so the button can be usable while no visible row is
        // checked. At 0, or while busy, it also leaves the Tab order.
        const int selected = selectedCount();
        primary->setLabel(S::of(this).settingsMemoryImportConfirmCta(selected));
        primary->setLoading(busy());
        primary->setUsable(selected > 0 && !busy());
        primary->setFocusPolicy(selected > 0 && !busy() ? Qt::StrongFocus : Qt::NoFocus);
    }
}

// Several changes in one turn lead to a single new overlay. The timer is bound to the panel, so it
// does not fire after the panel is gone, and the flag is cleared before publishing so that a
// change made meanwhile schedules another round.
void MemoryImportPanel::schedulePublishOverlay()
{
    if (m_publishScheduled)
        return;
    m_publishScheduled = true;
    // After the frame the state changed in.
    QTimer::singleShot(0, this, [this] {
        m_publishScheduled = false;
        publishOverlay();
    });
}

// Builds the overlay anew from the current state and hands it to the host, or nullptr to close it.
// The focus position has to be read while the old overlay is still there.
void MemoryImportPanel::publishOverlay()
{
    qsizetype focusedAt = -1;
    if (m_overlay) {
        if (QWidget *focus = m_overlay->focusWidget(); focus && m_overlay->isAncestorOf(focus))
            focusedAt = memoryImportFocusChain(m_overlay).indexOf(focus);
    }
    // The same kind of overlay again keeps the keyboard's place; a new one starts afresh.
    const QString kind = m_overlay ? m_overlay->objectName() : QString();
    QWidget *view = buildHostOverlay();
    if (!view && !m_overlay)
        return;
    m_overlay = view;
    if (m_params.onOverlayChanged)
        m_params.onOverlayChanged(view);
    else
        delete view;
    // From uploading to processing the object name stays the same and the focus keeps its index;
    // from the file dialog to processing the name differs, and -1 sends the focus to the first
    // control.
    if (m_overlay)
        memoryImportFocusOverlay(m_overlay, m_overlay->objectName() == kind ? focusedAt : -1,
                                 m_pasteOpen ? kMemoryImportPasteFieldKey : QStringView());
}

// The order decides what shows: voice, then paste, then the process phase. A voice run sets no
// phase, as the sheet shows its progress.
QWidget *MemoryImportPanel::buildHostOverlay()
{
    if (m_voiceOpen)
        return buildVoiceOverlay();
    if (m_pasteOpen)
        return buildPasteOverlay();
    if (m_phase == ProcessPhase::fileReady)
        return buildFileOverlay();
    if (m_phase)
        return buildProcessingOverlay();
    return nullptr;
}

// The close and later actions dismiss the process. The select action leaves the phase at
// fileReady, so the dialog is still there if the user cancels the picker.
QWidget *MemoryImportPanel::buildFileOverlay()
{
    const S s = S::of(this);
    const QPointer<MemoryImportPanel> self(this);
    const auto dismiss = [self] {
        if (self)
            self->_dismissProcessOverlay();
    };
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(s.settingsMemoryImportFileReadyTitle());
    params.message = s.settingsMemoryImportFileDesc();
    auto *icon = new NolkIcon(u"assets/icons/nolk/filetype-file.svg"_s);
    icon->setColorRole(&NolkColors::actionAccent);
    params.icon = icon;
    params.onClose = dismiss;
    params.closeLabel = s.settingsMemoryImportProcessClose();
    params.width = NolkDesktopDialogWidth::compact;
    params.fitContent = true;
    params.secondaryAction = NolkDesktopDialogAction {
        .label = s.settingsMemoryImportFileLater(),
        .onPressed = dismiss,
        .variant = NolkButtonVariant::secondary,
        .key = u"memory-import-file-later"_s,
    };
    params.primaryAction = NolkDesktopDialogAction {
        .label = s.settingsMemoryImportFileSelect(),
        .onPressed =
            [self] {
                if (self)
                    spawn(kMemoryImportTag, u"pick file"_s, _pickFileAfterReady(self));
            },
        .key = u"memory-import-file-select"_s,
    };
    QWidget *shell = buildMemoryImportOverlayShell(new NolkDesktopDialogPanel(std::move(params)), this, dismiss);
    shell->setObjectName(kMemoryImportOverlayKey + u"file"_s);
    return shell;
}

QWidget *MemoryImportPanel::buildPasteOverlay()
{
    const S s = S::of(this);
    const QPointer<MemoryImportPanel> self(this);
    const auto close = [self] {
        if (self)
            self->_closePaste();
    };
    NolkTextArea::AreaParams area;
    area.label = s.settingsMemoryImportPasteLabel();
    area.hint = s.settingsMemoryImportPasteHint();
    area.minLines = 8;
    area.expands = true;
    // The field must exist before the dialog that takes it as body, yet its handler needs the
    // dialog. This shared holder is filled at the end; until then it is empty and the handler
    // skips the button.
    auto panel = std::make_shared<QPointer<NolkDesktopDialogPanel>>();
    area.onChanged = [self, panel](const QString &text) {
        if (!self)
            return;
        // Typing does not go through changed(), since publishing would replace the field while the
        // user writes in it. The draft is stored and the button updated in place.
        self->m_pasteText = text;
        if (*panel)
            (*panel)->setPrimaryDisabled(text.trimmed().isEmpty());
    };
    auto *field = new NolkTextArea(std::move(area));
    field->setObjectName(kMemoryImportPasteFieldKey.toString());
    field->setText(m_pasteText);
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(s.settingsMemoryImportPasteTitle());
    params.onClose = close;
    params.closeLabel = s.settingsMemoryImportPasteClose();
    params.body = field;
    params.expandBody = true;
    params.width = NolkDesktopDialogWidth::standard;
    params.height = kMemoryImportPasteHeight;
    params.primaryAction = NolkDesktopDialogAction {
        .label = s.settingsMemoryImportRecognize(),
        .onPressed =
            [self] {
                if (self)
                    spawn(kMemoryImportTag, u"process text"_s, _recognizePaste(self));
            },
        .disabled = m_pasteText.trimmed().isEmpty(),
        .key = u"memory-import-recognize"_s,
    };
    *panel = new NolkDesktopDialogPanel(std::move(params));
    QWidget *shell = buildMemoryImportOverlayShell(*panel, this, close);
    shell->setObjectName(kMemoryImportOverlayKey + u"paste"_s);
    return shell;
}

// Needs a phase, as it dereferences m_phase; buildHostOverlay() tests that and sends fileReady to
// its own dialog.
QWidget *MemoryImportPanel::buildProcessingOverlay()
{
    const S s = S::of(this);
    const QPointer<MemoryImportPanel> self(this);
    const auto dismiss = [self] {
        if (self)
            self->_dismissProcessOverlay();
    };
    QString title;
    QString message;
    switch (*m_phase) {
    case ProcessPhase::fileReady:
    case ProcessPhase::fileUploading:
        title = s.settingsMemoryImportFileUploadingTitle();
        message = s.settingsMemoryImportFileUploadingMessage();
        break;
    case ProcessPhase::fileProcessing:
        title = s.settingsMemoryImportFileProcessingTitle();
        message = s.settingsMemoryImportFileProcessingMessage();
        break;
    case ProcessPhase::pasteProcessing:
        title = s.settingsMemoryImportPasteProcessingTitle();
        message = s.settingsMemoryImportPasteProcessingMessage();
        break;
    }
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(title);
    params.message = message;
    auto *spinner = new NolkSpinner;
    spinner->setObjectName(u"memory-import-spinner"_s);
    params.icon = spinner;
    params.onClose = dismiss;
    params.closeLabel = s.settingsMemoryImportProcessClose();
    params.width = NolkDesktopDialogWidth::compact;
    params.fitContent = true;
    QWidget *shell = buildMemoryImportOverlayShell(new NolkDesktopDialogPanel(std::move(params)), this, dismiss);
    shell->setObjectName(kMemoryImportOverlayKey + u"processing"_s);
    return shell;
}

// Runs again with each tick of a recording, so whatever has to outlast the sheet lives in the
// panel's fields.
QWidget *MemoryImportPanel::buildVoiceOverlay()
{
    const S s = S::of(this);
    const QPointer<MemoryImportPanel> self(this);
    // Turns a coroutine into a button handler. A plain function pointer is enough, because these
    // methods are static and take the panel as a guarded pointer.
    const auto run = [self](QCoro::Task<> (*step)(QPointer<MemoryImportPanel>), const QString &name) {
        return [self, step, name] {
            if (self)
                spawn(kMemoryImportTag, name, step(self));
        };
    };
    const std::function<void()> close = run(&MemoryImportPanel::_closeVoice, u"close voice"_s);
    NolkVoiceRecordingSheet::Params params;
    params.visible = true;
    params.state = m_voiceState;
    params.errorReason = m_voiceError;
    params.prompt = s.settingsMemoryImportVoicePrompt();
    params.elapsedText = m_elapsedText;
    params.useLabel = s.settingsMemoryImportVoiceUse();
    params.showScrim = false;
    params.onClose = close;
    params.onUse = close;
    params.onStart = run(&MemoryImportPanel::_startVoice, u"start voice"_s);
    params.onRerecord = params.onStart;
    params.onStop = run(&MemoryImportPanel::_stopVoiceAndProcess, u"stop voice"_s);
    // Uploads the held recording again, whereas onRerecord goes through _startVoice() and discards
    // it.
    params.onReorganize = run(&MemoryImportPanel::_uploadVoiceAndProcess, u"organise voice"_s);
    auto *sheet = new NolkVoiceRecordingSheet(std::move(params));
    QWidget *layer = buildMemoryImportVoiceLayer(sheet, close);
    layer->setObjectName(kMemoryImportOverlayKey + u"voice"_s);
    return layer;
}

} // namespace nolk
