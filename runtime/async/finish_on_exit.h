#pragma once

#include <memory>
#include <utility>

namespace nolk {

// Calls finish() on a shared state when the scope ends, however a coroutine
// leaves it: the clean-up of a flow whose every return path must run it.
template<typename State>
class FinishOnExit final {
public:
    explicit FinishOnExit(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    ~FinishOnExit() { m_state->finish(); }
    FinishOnExit(const FinishOnExit &) = delete;
    FinishOnExit &operator=(const FinishOnExit &) = delete;

private:
    std::shared_ptr<State> m_state;
};

} // namespace nolk
