#pragma once

#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// The platform's audio file player, as the timbre preview uses it.
class PreviewAudioFilePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Plays a local file from its start; done once playback began, else the player's error.
    [[nodiscard]] virtual QCoro::Task<Result<void, QString>> playFile(QString path, QString mimeType) = 0;
    virtual void stop() = 0;
    virtual bool isCompleted() const = 0;
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;

Q_SIGNALS:
    // The file played to its end.
    void completed();
};

// Over Qt Multimedia in the media library; without it a player whose every play fails.
std::unique_ptr<PreviewAudioFilePlayer> createDefaultPreviewAudioFilePlayer();

// Plays a byte buffer through a temporary file in the app's private
// temporary folder. A file lives until the next play or the player's end.
class LocalWavPreviewPlayer final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMinimumBytes = 1000;

    explicit LocalWavPreviewPlayer(QString name, std::unique_ptr<PreviewAudioFilePlayer> player = {},
                                   QObject *parent = nullptr);
    ~LocalWavPreviewPlayer() override;

    void setChangeCallback(std::function<void()> callback) { m_changeCallback = std::move(callback); }
    bool isPlaying() const { return m_playing; }
    bool isPreparing() const { return m_preparing; }
    const std::optional<QString> &temporaryFile() const { return m_temporaryFile; }

    // Fails with "audio too small (n)" under 1000 bytes and with "player
    // completed immediately (n bytes)" when nothing could be heard.
    [[nodiscard]] QCoro::Task<Result<void, QString>> playBytes(QByteArray bytes, QString name);
    [[nodiscard]] QCoro::Task<> stop();

private:
    void notify();
    void onCompleted();
    void removeTemporaryFile();

    QString m_name;
    std::unique_ptr<PreviewAudioFilePlayer> m_player;
    std::optional<QString> m_temporaryFile;
    bool m_suppressCompletion = false;
    std::function<void()> m_changeCallback;
    bool m_playing = false;
    bool m_preparing = false;
};

} // namespace nolk
