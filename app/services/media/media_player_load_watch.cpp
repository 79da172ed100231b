/*
 * Turns a player's status, error and owner signals into one awaitable outcome. Whichever decisive
 * signal comes first fires the latch, and wait() then reads what the handlers noted. The latch is
 * also the context object of the connections, so they end with the watch and no handler runs on a
 * destroyed one.
 */
#include "app/services/media/media_player_load_watch.h"

#include <QtCore/QMetaEnum>
#include <QtMultimedia/QMediaPlayer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {

MediaPlayerLoadWatch::MediaPlayerLoadWatch(QMediaPlayer *player, QObject *owner)
{
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, &m_latch, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia: m_latch.fire(); break;
        case QMediaPlayer::InvalidMedia:
            // An error kind noted earlier is kept, while errorOccurred overwrites this general
            // name, so the more precise one wins in either order.
            if (!m_failure)
                m_failure = u"InvalidMedia"_s;
            m_latch.fire();
            break;
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::LoadingMedia:
        case QMediaPlayer::StalledMedia: break;
        }
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, &m_latch, [this](QMediaPlayer::Error error) {
        m_failure = errorName(error);
        m_latch.fire();
    });
    QObject::connect(owner, &QObject::destroyed, &m_latch, [this] {
        m_ownerGone = true;
        m_latch.fire();
    });
}

QCoro::Task<std::optional<QString>> MediaPlayerLoadWatch::wait()
{
    // The outcome may already be in before anyone waits; awaiting the signal then would miss it.
    if (!m_latch.isFired()) {
        auto fired = qCoro(&m_latch, &SignalLatch::fired);
        co_await std::move(fired);
    }
    // Outranks a noted failure and also a finished load.
    if (m_ownerGone)
        co_return u"player released"_s;
    co_return m_failure;
}

QString MediaPlayerLoadWatch::errorName(int error)
{
    const char *name = QMetaEnum::fromType<QMediaPlayer::Error>().valueToKey(error);
    return name ? QString::fromLatin1(name) : u"UnknownError"_s;
}

} // namespace nolk
