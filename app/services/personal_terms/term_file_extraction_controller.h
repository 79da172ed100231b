#pragma once

#include "app/services/personal_terms/personal_terms_repository.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class ApiHttpCancelToken;
class Timer;

enum class TermExtractPhase { idle, uploading, analyzing, ready };
enum class TermExtractToast { neutral, danger };

// The add-terms dialog's file tab without its views: upload a document,
// start the extraction on the server, follow it by a 3 s poll and by the
// "settings"/"hotword_automaticExtract" push, and hold the terms it found.
// Answers of an older attempt are dropped by a generation; a poll tick is
// skipped while a read is in flight, and a ready answer never replaces a
// list that is ready already (the user may be editing it).
class TermFileExtractionController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval {3000};
    static constexpr qint64 kMinimumPoints = 50;

    struct Hooks {
        // Uploads the file to the terms prefix; its storage address, or none.
        std::function<QCoro::Task<std::optional<QString>>(QString contentType, QString fileName, QString path,
                                                          std::shared_ptr<ApiHttpCancelToken> cancel,
                                                          std::function<void(double fraction)> onProgress)>
            upload;
        // The subscription and points gate: shows its own toasts and purchase entries.
        std::function<QCoro::Task<bool>()> ensureAccess;
        // The points top-up, after an extraction was refused for points.
        std::function<void()> onPointsRequired;
        std::function<void(TermExtractToast kind, QString text)> toast;
    };

    TermFileExtractionController(QString userId, Hooks hooks, QObject *parent = nullptr);
    ~TermFileExtractionController() override;

    TermExtractPhase phase() const { return m_phase; }
    bool isWorking() const { return m_phase == TermExtractPhase::uploading || m_phase == TermExtractPhase::analyzing; }
    std::optional<QString> fileName() const { return m_fileName; }
    int uploadPercent() const { return m_uploadPercent; }
    std::optional<qint64> costPoints() const { return m_costPoints; }
    std::optional<QString> taskId() const { return m_taskId; }
    bool isStopping() const { return m_stopping; }
    bool isPolling() const;
    QStringList results() const { return m_results; }
    // The dialog's edits and removals of the ready list.
    void setResults(QStringList results);

    // A picked file: refused unless supported, then the access gate, then the upload.
    [[nodiscard]] QCoro::Task<> pickedFile(QString fileName, QString path, qint64 sizeBytes);
    [[nodiscard]] QCoro::Task<> start(QString fileName, QString path, QString contentType);
    // Reads the server's state of the user's extraction and applies it.
    [[nodiscard]] QCoro::Task<> restore(bool showOutcomeToast);
    // After the user confirmed the stop.
    void stopUpload();
    [[nodiscard]] QCoro::Task<> stopExtraction();
    // Drops the server's result; false (with a toast) when that failed.
    [[nodiscard]] QCoro::Task<bool> discard();
    void clearDraft();

Q_SIGNALS:
    void changed();
    // A running or finished extraction was found: the dialog shows the file tab.
    void autoTabWanted();

private:
    void apply(const AsrHotwordFileResult &result, bool showOutcomeToast);
    void startPollingIfNeeded();
    void stopPolling();
    void pollTick();
    [[nodiscard]] static QCoro::Task<> pollOnce(QPointer<TermFileExtractionController> owner);
    void onPush();
    void toast(TermExtractToast kind, const QString &text) const;

    QString m_userId;
    Hooks m_hooks;
    PersonalTermsRepository m_repository;
    TermExtractPhase m_phase = TermExtractPhase::idle;
    std::optional<QString> m_fileName;
    int m_uploadPercent = 0;
    std::optional<qint64> m_costPoints;
    std::optional<QString> m_taskId;
    QStringList m_results;
    int m_generation = 0;
    bool m_stopping = false;
    bool m_pollInFlight = false;
    Timer *m_pollTimer = nullptr;
    std::shared_ptr<ApiHttpCancelToken> m_uploadCancel;
    quint64 m_pushListener = 0;
    quint64 m_pushVersion = 0;
};

} // namespace nolk
