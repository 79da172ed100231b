/*
 * Gives the location tests a geolocation facility whose answers they set and whose calls they
 * count. The scope object owns the shared state and registers a factory for its lifetime;
 * facilities made by that factory all read and write the same state. Counts therefore run on when
 * a service is reset and makes a new facility.
 */
#include "tests/unit/desktop_services/fake_geolocation.h"

namespace nolk::test {
namespace {

class FakeGeolocation final : public DesktopGeolocation {
public:
    explicit FakeGeolocation(std::shared_ptr<FakeGeolocationState> state)
        : m_state(std::move(state))
    {
    }

    Permission checkPermission() override { return m_state->permission; }
    std::optional<bool> isLocationServiceEnabled(QString *error) override
    {
        // No value means the question got no answer, which differs from a service that is switched
        // off; an error text goes with the former alone.
        if (!m_state->serviceEnabled && error)
            *error = QStringLiteral("no answer");
        return m_state->serviceEnabled;
    }
    GeolocationAnswer lastKnownPosition() override
    {
        ++m_state->lastKnownQuestions;
        return {m_state->lastKnown, {}};
    }
    QCoro::Task<GeolocationAnswer> currentPosition(std::chrono::milliseconds) override
    {
        // Answers at once and ignores the timeout: the default "timed out" text is a result, not a
        // wait.
        ++m_state->currentQuestions;
        const GeolocationAnswer answer = m_state->current;
        co_return answer;
    }
    bool startUpdates(std::function<void(const PositionFix &)> onFix, std::function<void(const QString &)> onError,
                      std::chrono::milliseconds) override
    {
        ++m_state->streamsStarted;
        m_state->streaming = true;
        m_state->onFix = std::move(onFix);
        m_state->onError = std::move(onError);
        return true;
    }
    void stopUpdates() override
    {
        ++m_state->streamsStopped;
        m_state->streaming = false;
        // Calling an empty std::function throws, so a fix sent after the stop does not pass
        // unnoticed.
        m_state->onFix = {};
    }

private:
    std::shared_ptr<FakeGeolocationState> m_state;
};

} // namespace

ScopedFakeGeolocation::ScopedFakeGeolocation()
{
    // The factory copies the shared pointer, so a facility still alive after the scope keeps valid
    // state.
    DesktopGeolocation::setFactoryForTesting([state = m_state] { return std::make_unique<FakeGeolocation>(state); });
}

ScopedFakeGeolocation::~ScopedFakeGeolocation()
{
    DesktopGeolocation::setFactoryForTesting({});
}

// Takes longitude first, while PositionFix is filled latitude first.
PositionFix fixAt(double longitude, double latitude)
{
    return PositionFix {latitude, longitude, QDateTime::currentDateTimeUtc(), 65};
}

} // namespace nolk::test
