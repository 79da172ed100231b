#pragma once

namespace nolk {

// A service of this engine, created on first use and kept until the process
// ends (never destroyed after the application object). Tests drop it to start
// afresh. T befriends EngineSingleton<T> when its constructor is private.
template<typename T>
class EngineSingleton final {
public:
    static T &instance()
    {
        T *&held = slot();
        if (!held)
            held = new T();
        return *held;
    }
    static void reset()
    {
        T *&held = slot();
        delete held;
        held = nullptr;
    }

private:
    static T *&slot()
    {
        static T *held = nullptr;
        return held;
    }
};

} // namespace nolk
