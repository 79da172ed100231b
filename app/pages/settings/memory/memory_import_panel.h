#pragma once

#include "app/services/settings/memory_import_models.h"
#include "runtime/clock/timer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

enum class NolkVoiceRecordingState;
enum class NolkVoiceRecordingErrorReason;
class AudioRecorderService;
class AuthService;
class NolkChip;
class NolkDesktopActionGroup;
class NolkDesktopDialogPanel;
class NolkText;
class MemoryImportPreviewList;
class ProviderContainer;
class SettingsExtrasRepository;
class UploadService;

// The add-memory subpage of the memory panel: a file, a voice note or a typed
// text goes through an import job, whose candidate memories the preview
// offers for confirmation. Its sheets are drawn over the whole settings page:
// the panel hands each to `onOverlayChanged` after the frame it changed in,
// and none when it closes or the panel goes. Keyed "memory-import-panel".
class MemoryImportPanel final : public QWidget {
    Q_OBJECT
public:
    enum class ProcessPhase { fileReady, fileUploading, fileProcessing, pasteProcessing };

    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<AuthService> authService;
        std::function<void()> onImported;
        // The view to draw over the settings page, which owns it; none removes it.
        std::function<void(QWidget *)> onOverlayChanged;
        // The process's recorder unless a test gives its own.
        AudioRecorderService *recorder = nullptr;
    };

    static constexpr QStringView kOssPrefix = u"pellax/vaxo/memory";
    static constexpr std::chrono::milliseconds kStatusInterval {3000};
    static constexpr int kMinimumVoiceSeconds = 3;

    explicit MemoryImportPanel(Params params, QWidget *parent = nullptr);
    ~MemoryImportPanel() override;

    bool busy() const;
    bool previewShown() const { return m_previewShown; }
    bool confirming() const { return m_confirming; }
    const std::optional<MemoryImportProcessResult> &previewResult() const { return m_result; }
    MemoryImportFilter currentFilter() const { return m_filter; }
    const QSet<QString> &selectedIds() const { return m_selectedIds; }
    const QString &pasteText() const { return m_pasteText; }
    bool pasteOpen() const { return m_pasteOpen; }
    bool voiceOpen() const { return m_voiceOpen; }
    NolkVoiceRecordingState voiceState() const { return m_voiceState; }
    std::optional<NolkVoiceRecordingErrorReason> voiceError() const { return m_voiceError; }
    const QString &elapsedText() const { return m_elapsedText; }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    qint64 recordedBytes() const { return m_pcmBytes; }
    const QList<QByteArray> &recordedPcm() const { return m_pcm; }
    std::optional<ProcessPhase> processPhase() const { return m_phase; }
    quint64 generation() const { return m_generation; }
    // The overlay last handed over, none when there is none.
    QWidget *overlay() const { return m_overlay; }

    // The preview's derived values.
    static QList<MemoryImportFilter> visiblePreviewFilters(const MemoryImportProcessResult &result);
    static MemoryImportFilter defaultPreviewFilter(const MemoryImportProcessResult &result);
    static QString contentTypeForFileName(const QString &fileName);
    static QString elapsedLabel(int seconds);
    int selectedCount() const;

    void _openFileReady();
    void _openPaste();
    void _closePaste();
    void _openVoice();
    void _dismissProcessOverlay();
    void _selectFilter(MemoryImportFilter filter);
    void _toggleItem(const QString &id);
    void _backToSources();
    void _applyPreview(MemoryImportProcessResult result);
    [[nodiscard]] static QCoro::Task<> _pickFileAfterReady(QPointer<MemoryImportPanel> self);
    [[nodiscard]] static QCoro::Task<> _recognizePaste(QPointer<MemoryImportPanel> self);
    [[nodiscard]] static QCoro::Task<> _startVoice(QPointer<MemoryImportPanel> self);
    [[nodiscard]] static QCoro::Task<> _stopVoiceAndProcess(QPointer<MemoryImportPanel> self);
    [[nodiscard]] static QCoro::Task<> _closeVoice(QPointer<MemoryImportPanel> self);
    [[nodiscard]] static QCoro::Task<> _uploadVoiceAndProcess(QPointer<MemoryImportPanel> self);
    [[nodiscard]] static QCoro::Task<> _confirmImport(QPointer<MemoryImportPanel> self);

protected:
    void changeEvent(QEvent *event) override;

private:
    bool isProcessActive(quint64 generation) const { return m_generation == generation; }
    std::shared_ptr<SettingsExtrasRepository> repository() const;
    std::shared_ptr<UploadService> uploadService();
    void setProcessPhase(std::optional<ProcessPhase> phase);
    void setVoiceState(NolkVoiceRecordingState state, std::optional<NolkVoiceRecordingErrorReason> error);
    void finishProcess(quint64 generation, std::optional<MemoryImportProcessResult> result);
    [[nodiscard]] static QCoro::Task<std::optional<MemoryImportProcessResult>>
    awaitImportResult(QPointer<MemoryImportPanel> self, quint64 generation,
                      std::optional<MemoryImportProcessResult> first);
    void installFrameCallback();
    void releaseFrames();
    void tick();

    // The view: the sources or the preview, rebuilt when what is inert changes.
    void changed();
    void rebuild();
    QWidget *buildSources();
    QWidget *buildPreview();
    void syncPreview();
    void schedulePublishOverlay();
    void publishOverlay();
    QWidget *buildHostOverlay();
    QWidget *buildFileOverlay();
    QWidget *buildPasteOverlay();
    QWidget *buildProcessingOverlay();
    QWidget *buildVoiceOverlay();

    Params m_params;
    AudioRecorderService &m_recorder;
    bool m_previewShown = false;
    bool m_confirming = false;
    std::optional<MemoryImportProcessResult> m_result;
    MemoryImportFilter m_filter = MemoryImportFilter::added;
    QSet<QString> m_selectedIds;
    QString m_pasteText;
    bool m_pasteOpen = false;
    // The recording, frame by frame as it came: held once, written once.
    QList<QByteArray> m_pcm;
    qint64 m_pcmBytes = 0;
    bool m_ownsFrames = false;
    bool m_voiceOpen = false;
    NolkVoiceRecordingState m_voiceState;
    std::optional<NolkVoiceRecordingErrorReason> m_voiceError;
    QString m_elapsedText = QStringLiteral("00:00");
    Timer m_voiceTimer;
    int m_elapsedSeconds = 0;
    std::shared_ptr<UploadService> m_uploadService;
    std::optional<ProcessPhase> m_phase;
    quint64 m_generation = 0;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    bool m_bodyIsPreview = false;
    bool m_bodyBusy = false;
    QPointer<QWidget> m_overlay;
    bool m_publishScheduled = false;
    QList<QPointer<NolkChip>> m_chips;
    QPointer<MemoryImportPreviewList> m_list;
    QPointer<NolkText> m_emptyFilter;
    QPointer<QWidget> m_rowsCard;
    QPointer<NolkDesktopActionGroup> m_actions;
};

} // namespace nolk
