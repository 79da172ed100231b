#pragma once

#include <QtCore/QObject>

namespace nolk {

// Developer mode of this engine: false at start, switched on by the hidden
// gesture, never stored. The environment rules and the auth service read it.
class NolkDevToolsUnlock final : public QObject {
    Q_OBJECT
public:
    static NolkDevToolsUnlock &listenable();
    static bool isUnlocked() { return listenable().m_unlocked; }

    void setUnlocked(bool unlocked);
    bool value() const { return m_unlocked; }

Q_SIGNALS:
    void changed(bool unlocked);

private:
    NolkDevToolsUnlock() = default;
    bool m_unlocked = false;
};

} // namespace nolk
