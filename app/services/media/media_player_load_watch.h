#pragma once

#include "runtime/async/signal_latch.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QMediaPlayer;

namespace nolk {

// Watches a Qt Multimedia player from before its source is set until the
// source has loaded (or is playing) or was refused, or `owner` went.
class MediaPlayerLoadWatch final {
public:
    MediaPlayerLoadWatch(QMediaPlayer *player, QObject *owner);

    // None once loaded; else the refusal's name ("InvalidMedia", an error
    // kind, or "player released" when the owner went).
    [[nodiscard]] QCoro::Task<std::optional<QString>> wait();

    // The error's kind only: the player's own text may quote a signed URL.
    static QString errorName(int error);

private:
    SignalLatch m_latch;
    std::optional<QString> m_failure;
    bool m_ownerGone = false;
};

} // namespace nolk
