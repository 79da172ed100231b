#pragma once

#include "app/services/audio/audio_serial_queue.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class PcmStreamPlayer;
struct CommonTtsFlagData;

// Between a speech socket's PCM and flags and the shared PCM player: opens a
// player session at the first audio or start flag of an utterance, holds
// early audio until then, and ignores whatever carries the generation of an
// utterance that was interrupted or replaced.
class GeneralTtsPlaybackBridge final : public QObject {
    Q_OBJECT
public:
    explicit GeneralTtsPlaybackBridge(PcmStreamPlayer &player, QObject *parent = nullptr);
    ~GeneralTtsPlaybackBridge() override;

    // A new utterance; its generation.
    int beginPlaybackSession(const QString &displayId);
    void onBinaryPcm(const QByteArray &bytes, int generation);
    void onTtsFlag(const CommonTtsFlagData &flag, int generation);
    // Queued: the current utterance is dropped and the player stopped.
    [[nodiscard]] QCoro::Task<> interrupt();

    int generation() const { return m_generation; }
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    // The player session of this generation could not be opened: nothing will be heard.
    void openFailed(int generation);

private:
    void scheduleOpen();
    [[nodiscard]] QCoro::Task<> openStreamIfNeeded(int generation);
    [[nodiscard]] QCoro::Task<> interruptStep();

    PcmStreamPlayer &m_player;
    int m_generation = 0;
    int m_utteranceCounter = 0;
    std::optional<QString> m_streamId;
    bool m_open = false;
    bool m_openScheduled = false;
    // The finish came while the opening was still under way: it follows the opening.
    bool m_finishPending = false;
    QList<QByteArray> m_pendingPieces;
    AudioSerialQueue m_serial;
};

} // namespace nolk
