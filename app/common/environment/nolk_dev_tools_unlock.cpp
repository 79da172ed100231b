/*
 * Holds the process-wide unlock flag and the tap counter that sets it. The sixth tap in an
 * unbroken series calls unlock(), which goes through setUnlocked() so that listeners are told.
 */
#include "app/common/environment/nolk_dev_tools_unlock.h"

#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {

NolkDevToolsUnlock &NolkDevToolsUnlock::listenable()
{
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static NolkDevToolsUnlock *const instance = new NolkDevToolsUnlock;
    return *instance;
}

namespace {
constexpr QStringView kDevToolsTag = u"DevTools";
} // namespace

void NolkDevToolsUnlock::unlock()
{
    if (isUnlocked())
        return;
    listenable().setUnlocked(true);
    Log::debug(kDevToolsTag, u"[DevTools] unlocked via about-panel version gesture"_s);
}

bool NolkDevToolsUnlockTapSeries::tap()
{
    if (NolkDevToolsUnlock::isUnlocked())
        return false;
    const qint64 nowUs = Clock::current().now().toMSecsSinceEpoch() * 1000;
    // A gap exactly the interval keeps the series.
    if (!m_lastTapUs || nowUs - *m_lastTapUs > kIntervalUs)
        m_count = 0;
    m_lastTapUs = nowUs;
    // After a gap of 2001 ms the count restarts and this tap becomes 1; after 2000 ms it goes on.
    if (++m_count < kTapCount)
        return false;
    m_count = 0;
    NolkDevToolsUnlock::unlock();
    return true;
}

void NolkDevToolsUnlock::setUnlocked(bool unlocked)
{
    if (m_unlocked == unlocked)
        return;
    // Stored before the signal, so slots that read the flag see the new value.
    m_unlocked = unlocked;
    Q_EMIT changed(unlocked);
}

} // namespace nolk
