#pragma once

#include <QtCore/QObject>

#include <optional>

namespace nolk {

// Developer mode of this engine: false at start, switched on by the hidden
// gesture, never stored. The environment rules and the auth service read it.
class NolkDevToolsUnlock final : public QObject {
    Q_OBJECT
public:
    static NolkDevToolsUnlock &listenable();
    static bool isUnlocked() { return listenable().m_unlocked; }

    // Turns developer mode on for the rest of the run, once.
    static void unlock();
    void setUnlocked(bool unlocked);
    bool value() const { return m_unlocked; }

Q_SIGNALS:
    void changed(bool unlocked);

private:
    NolkDevToolsUnlock() = default;
    bool m_unlocked = false;
};

// The hidden gesture: a series of taps, each at most `kIntervalUs` after the
// one before, turns developer mode on at the `kTapCount`th. The About panel
// feeds it the taps on its version line.
class NolkDevToolsUnlockTapSeries final {
public:
    static constexpr int kTapCount = 6;
    static constexpr qint64 kIntervalUs = 2000000;

    // True when this tap unlocked.
    bool tap();
    int count() const { return m_count; }

private:
    int m_count = 0;
    std::optional<qint64> m_lastTapUs;
};

} // namespace nolk
