#include "app/common/environment/nolk_dev_tools_unlock.h"

namespace nolk {

NolkDevToolsUnlock &NolkDevToolsUnlock::listenable()
{
    static NolkDevToolsUnlock *const instance = new NolkDevToolsUnlock;
    return *instance;
}

void NolkDevToolsUnlock::setUnlocked(bool unlocked)
{
    if (m_unlocked == unlocked)
        return;
    m_unlocked = unlocked;
    Q_EMIT changed(unlocked);
}

} // namespace nolk
