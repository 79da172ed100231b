/*
 * Forwards each timer timeout to the callback given at construction; a sync that is not due leaves
 * the timer stopped.
 */
#include "app/providers/meeting/recording_processing_poll.h"

#include <utility>

namespace nolk {

RecordingProcessingPoll::RecordingProcessingPoll(std::function<void()> onTick, QObject *parent)
    : QObject(parent)
    , m_onTick(std::move(onTick))
{
    connect(&m_timer, &Timer::timeout, this, [this] { m_onTick(); });
}

void RecordingProcessingPoll::sync(bool due)
{
    m_timer.stop();
    if (due)
        m_timer.start(kInterval);
}

} // namespace nolk
