#pragma once

#include "app/models/chat/chat_attachment.h"
#include "app/providers/chat/chat_session_notifier.h"
#include "app/services/chat/chat_dictation_session.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class QHBoxLayout;

namespace nolk {

class AuthService;
class ChatAttachmentHorizontalScroll;
class ChatInput;
class ComposerAttachmentMenu;
class NolkIconButton;
class NolkVoiceprintWaveform;
class ProviderContainer;
class Timer;
class VoiceprintLevelsNotifier;
class UploadService;

// The page's handle on its mounted composer; without one every call does nothing.
class ChatInputController final {
public:
    // A sent message to edit: its uploaded attachments, server id and text.
    void setEditContent(const QList<Attachment> &attachments, const QString &messageId, const QString &text);
    void cancelActiveVoiceInput();
    // Text the session could not send (a reply was generated) goes back into the field.
    void keepUnsentText(const QString &text);
    ChatInput *attached() const { return m_state; }

private:
    friend class ChatInput;
    QPointer<ChatInput> m_state;
};

// The composer's round control: a circle of the compact control size in its
// fill, the caller's mark in the middle, dimmed a little while hovered or
// pressed. Without an action it is disabled and keeps full opacity. Changes
// of fill and opacity fade over 180 ms on the runtime clock.
class ChatComposerCircleButton : public NolkPressable {
    Q_OBJECT
public:
    using PaintMark = std::function<void(QPainter &painter, const QRectF &circle)>;
    static constexpr std::chrono::milliseconds kFadeDuration {180};

    explicit ChatComposerCircleButton(QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    void setFill(const QColor &fill);
    void setPaintMark(PaintMark paintMark);
    bool isEnabledButton() const { return hasOnPressed(); }
    // What the state asks for; the shown values fade towards them.
    QColor fill() const { return m_fill; }
    qreal currentOpacity() const;
    QColor shownFill() const;
    qreal shownOpacity() const;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    // Leaving clears the press as well as the hover.
    void leaveEvent(QEvent *event) override;

private:
    void fadeTowardsState();
    qreal fadeProgress() const;

    QColor m_fill;
    PaintMark m_paintMark;
    Timer *m_fade = nullptr;
    QColor m_fillFrom;
    QColor m_fillTo;
    qreal m_opacityFrom = 1;
    qreal m_opacityTo = 1;
    std::chrono::milliseconds m_fadeStartedAt {0};
};

// The composer's toolbar while it records: cancel, the level meter, the
// elapsed time, stop and send.
class RecordingInputBar final : public QWidget {
    Q_OBJECT
public:
    RecordingInputBar(std::shared_ptr<VoiceprintLevelsNotifier> levels, std::function<void()> onCancel,
                      std::function<void()> onStop, std::function<void()> onSend, QWidget *parent = nullptr);

    void setElapsed(std::chrono::seconds elapsed);
    void setActions(std::function<void()> onCancel, std::function<void()> onStop, std::function<void()> onSend);
    QString elapsedText() const;
    ChatComposerCircleButton *cancelButton() const { return m_cancel; }
    ChatComposerCircleButton *stopButton() const { return m_stop; }
    ChatComposerCircleButton *sendButton() const { return m_send; }
    NolkVoiceprintWaveform *waveform() const { return m_waveform; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    std::shared_ptr<VoiceprintLevelsNotifier> m_levels;
    ChatComposerCircleButton *m_cancel;
    NolkVoiceprintWaveform *m_waveform;
    QWidget *m_elapsed;
    ChatComposerCircleButton *m_stop;
    ChatComposerCircleButton *m_send;
    std::chrono::seconds m_elapsedValue {0};
};

// mm:ss of a recording's time (minutes within the hour).
QString formatChatRecordingElapsed(std::chrono::seconds elapsed);

// One attachment of the composer with the temporary files it made for it.
struct ChatInputAttachment {
    Attachment attachment;
    // Files of our own (pasted image data, re-encoded pictures) removed once
    // uploaded or when the attachment goes.
    QStringList ownedFiles;
    bool uploading = false;
    // Left the composer while its upload ran: the upload ends silently.
    bool removed = false;
};

struct ChatInputParams {
    // The session's send: the text and the options of the message.
    std::function<void(const QString &text, ChatSendOptions options)> onSend;
    std::shared_ptr<UploadService> uploadService;
    std::shared_ptr<AuthService> authService;
    bool useBottomSafeArea = false;
    bool isGenerating = false;
    std::function<void()> onStop;
    QString hintText;
    std::shared_ptr<ChatInputController> controller;
    // The page's state container (the add menu's connectors and navigation).
    ProviderContainer *container = nullptr;
};

// The message composer: a multi-line field where Enter sends and Shift+Enter
// breaks the line, page-wide paste of text or pictures, the edit-mode banner,
// the attachments' strip and the toolbar (add menu, microphone, send or stop).
class ChatInput final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinSurfaceHeight = 124;
    static constexpr int kMinFieldHeight = 54;
    static constexpr int kMaxVisibleLines = 10;
    static constexpr qreal kLineHeight = 1.55;
    static constexpr qint64 kMaxPastedImageBytes = 10485760;
    static constexpr std::chrono::milliseconds kSpaceHoldDelay {1000};

    explicit ChatInput(ChatInputParams params, QWidget *parent = nullptr);
    ~ChatInput() override;

    void setGenerating(bool generating);
    void setOnStop(std::function<void()> onStop);
    void setHintText(const QString &hint);
    void setController(std::shared_ptr<ChatInputController> controller);
    // The shell's safe area below; the top inset never applies.
    void setUseBottomSafeArea(bool use);

    QPlainTextEdit *textField() const;
    QString text() const;
    QList<Attachment> attachments() const;
    std::optional<QString> editingMessageId() const { return m_editingMessageId; }
    bool isGenerating() const { return m_params.isGenerating; }
    int imageCount() const;
    int fileCount() const;
    bool hasUploadingAttachments() const;
    bool hasFailedAttachments() const;
    bool isPasting() const { return m_isPasting; }
    // The toolbar's end control: none when neither send nor stop shows.
    ChatComposerCircleButton *sendButton() const { return m_send; }
    ChatComposerCircleButton *stopButton() const { return m_stop; }
    NolkIconButton *micButton() const { return m_mic; }
    ComposerAttachmentMenu *attachmentMenu() const { return m_menu; }
    QWidget *editTipRow() const { return m_editTip; }
    ChatAttachmentHorizontalScroll *attachmentStrip() const { return m_strip; }
    QWidget *surface() const { return m_surface; }

    void send();
    void setEditContent(const QList<Attachment> &attachments, const QString &messageId, const QString &text);
    void clearEdit();
    void keepUnsentText(const QString &text);
    void cancelActiveVoiceInput();

    // Voice input: the microphone button starts a recording (tap mode);
    // Space held for a second starts hold-to-talk.
    void startRecording();
    void stopRecording();
    void sendRecognizedText();
    void cancelRecording();
    bool isRecording() const { return m_dictation->isRecording(); }
    bool isStartingRecording() const { return m_dictation->isStartingRecording(); }
    bool isAsrFinalizing() const { return m_dictation->isAsrFinalizing(); }
    bool isHoldToTalk() const { return m_dictation->isHoldToTalk(); }
    bool isSpaceHeld() const { return m_isSpaceHeld; }
    bool isVoiceBusy() const { return m_dictation->isVoiceBusy(); }
    std::chrono::seconds recordingElapsed() const { return m_dictation->recordingElapsed(); }
    std::chrono::seconds holdElapsed() const { return m_dictation->holdElapsed(); }
    QString recognizedText() const { return m_dictation->recognizedText(); }
    RecordingInputBar *recordingBar() const { return m_recordingBar; }
    QWidget *finalizingBar() const { return m_finalizingBar; }
    VoiceprintLevelsNotifier *voiceLevels() const { return m_dictation->levels().get(); }

    // Opens the file picker and adds what it may take.
    void pickFiles();
    // Attaches the clipboard's picture files or picture; else runs pasteText.
    void pasteClipboardImage(std::function<void()> pasteText);
    void capturePasteUndoSnapshot();
    void retryUpload(int index);
    void removeAttachment(int index);

Q_SIGNALS:
    // A voice flag changed (starting, recording, finalizing, hold, busy).
    void voiceStateChanged();
    // Any change of the attachments: added, removed, progress, status.
    void attachmentsChanged();
    // A pick or paste run has ended (tests wait on it).
    void attachRunFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class ChatInputField;
    class Field;

    struct Snapshot {
        QString text;
        int anchor = 0;
        int position = 0;
    };

    void buildLayout();
    void applyMetrics();
    void refreshToolbar();
    void refreshEditTip();
    void refreshAttachments();
    void updateTile(const std::shared_ptr<ChatInputAttachment> &item);
    QWidget *buildAttachmentTile(const std::shared_ptr<ChatInputAttachment> &item, int index);
    QString attachmentMeta(const Attachment &attachment) const;
    void onTextChanged();
    void updateFieldHeight();
    // Enter sends; Shift+Enter breaks the line; an input method's composition keeps Enter.
    bool handleInputKeyEvent(QKeyEvent *event);
    void insertNewlineAtSelection();
    // The field's paste and undo keys.
    void composerPaste();
    void composerUndo();
    bool restorePasteUndoSnapshotIfNeeded();
    void pastePageText();
    bool handlePageWidePasteKeyEvent(QKeyEvent *event);
    bool hasForeignEditableTextFocus() const;
    bool fieldIsComposing() const;
    // The user has placed a caret in the field (it had the focus once).
    bool fieldHadCaret() const;
    void showFieldContextMenu(const QPoint &globalPos);

    // Voice input: the session's bars, its notices and the Space key.
    void buildVoiceBars();
    void refreshVoiceBars();
    void showDictationNotice(ChatDictationNotice notice);
    void applyRecognizedTextToInput(const QString &text);
    bool handlePageWideSpaceHoldKeyEvent(QKeyEvent *event);
    bool handleSpaceHoldKeyEvent(QKeyEvent *event);
    void insertSpaceAtCaret();
    void replaySpaceTo(QWidget *focus);
    [[nodiscard]] static QCoro::Task<> promptOpenMicrophoneSettings(QPointer<ChatInput> self);

    int addAttachment(std::shared_ptr<ChatInputAttachment> item);
    void startUpload(const std::shared_ptr<ChatInputAttachment> &item);
    void showUploadError(const QString &name);
    void showToast(const QString &text, bool danger = false);
    void dropOwnedFiles(ChatInputAttachment &item);
    int indexOf(const ChatInputAttachment *item) const;

    [[nodiscard]] static QCoro::Task<> pickFilesIn(QPointer<ChatInput> self);
    [[nodiscard]] static QCoro::Task<> pasteIn(QPointer<ChatInput> self, std::function<void()> pasteText);
    [[nodiscard]] static QCoro::Task<> attachPastedImage(QPointer<ChatInput> self, QString path, qint64 size,
                                                         QStringList ownedFiles);
    [[nodiscard]] static QCoro::Task<> uploadIn(QPointer<ChatInput> self, std::shared_ptr<ChatInputAttachment> item,
                                                std::shared_ptr<UploadService> service);

    ChatInputParams m_params;
    Field *m_field = nullptr;
    QWidget *m_root = nullptr;
    QWidget *m_surface = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_editTip = nullptr;
    QWidget *m_stripSlot = nullptr;
    ChatAttachmentHorizontalScroll *m_strip = nullptr;
    QWidget *m_fieldBlock = nullptr;
    QWidget *m_toolbar = nullptr;
    QHBoxLayout *m_endRow = nullptr;
    ComposerAttachmentMenu *m_menu = nullptr;
    NolkIconButton *m_mic = nullptr;
    ChatComposerCircleButton *m_send = nullptr;
    ChatComposerCircleButton *m_stop = nullptr;

    bool m_hasText = false;
    std::optional<Snapshot> m_pasteUndoSnapshot;
    bool m_isPasting = false;
    QList<std::shared_ptr<ChatInputAttachment>> m_attachments;
    std::optional<QString> m_editingMessageId;
    Qt::LayoutDirection m_textDirection = Qt::LeftToRight;
    // The text colour the field was last styled with, to catch a theme that
    // came in while the composer was polished outside the window.
    QColor m_styledText;

    std::unique_ptr<ChatDictationSession> m_dictation;
    bool m_isSpaceHeld = false;
    bool m_replayingSpace = false;
    Timer *m_spaceHoldTimer = nullptr;
    RecordingInputBar *m_recordingBar = nullptr;
    QWidget *m_finalizingBar = nullptr;
};

} // namespace nolk
