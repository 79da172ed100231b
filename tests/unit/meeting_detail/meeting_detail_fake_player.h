/*
 * Stands in for the audio file player and plays nothing. Calls are recorded in public lists and
 * counters, while the test sets duration, loadFails and holdSeeks beforehand to choose the
 * answers. A held seek waits on its own latch, so seeks can finish in whatever order the test
 * releases them, and the emit methods send the player's signals by hand.
 */
#pragma once

#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "runtime/async/signal_latch.h"

#include <qcoro/qcorosignal.h>

#include <memory>
#include <vector>

namespace nolk::test {

// A file player that answers loads with a duration (or a failure) and whose
// seeks can be held until the test lets each one through.
class MeetingDetailFakePlayer final : public MeetingAudioFilePlayer {
public:
    struct Step {
        std::chrono::milliseconds position {0};
        SignalLatch released;
    };

    // The address is recorded before the outcome is chosen, so refused loads are listed too, and
    // file paths land in the same list.
    [[nodiscard]] QCoro::Task<Result<Duration, QString>> setUrl(QString url) override
    {
        urls.push_back(url);
        if (loadFails)
            co_return Result<Duration, QString>::failure(QStringLiteral("refused"));
        co_return Result<Duration, QString>(Duration(duration));
    }
    [[nodiscard]] QCoro::Task<Result<Duration, QString>> setFilePath(QString path) override
    {
        return setUrl(std::move(path));
    }
    [[nodiscard]] QCoro::Task<Result<void, QString>> play() override
    {
        ++plays;
        co_return Result<void, QString>::success();
    }
    [[nodiscard]] QCoro::Task<Result<void, QString>> pause() override
    {
        ++pauses;
        co_return Result<void, QString>::success();
    }
    [[nodiscard]] QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds position) override
    {
        // Stored before the wait, so a test can read the position of a seek still in progress.
        // Shared ownership keeps the latch alive for the suspended coroutine.
        auto step = std::make_shared<Step>();
        step->position = position;
        seeks.push_back(step);
        if (holdSeeks && !step->released.isFired()) {
            auto released = qCoro(&step->released, &SignalLatch::fired);
            co_await std::move(released);
        }
        co_return Result<void, QString>::success();
    }
    void dispose() override { ++disposals; }

    // The index counts seek calls from zero; one not made yet throws std::out_of_range.
    void releaseSeek(size_t index) { seeks.at(index)->released.fire(); }
    std::vector<std::chrono::milliseconds> seekPositions() const
    {
        std::vector<std::chrono::milliseconds> positions;
        for (const auto &step : seeks)
            positions.push_back(step->position);
        return positions;
    }
    void emitPosition(std::chrono::milliseconds position) { Q_EMIT positionChanged(position); }
    void emitError() { Q_EMIT errorOccurred(QStringLiteral("decoder")); }

    std::chrono::milliseconds duration {600000};
    bool loadFails = false;
    bool holdSeeks = false;
    std::vector<QString> urls;
    std::vector<std::shared_ptr<Step>> seeks;
    int plays = 0;
    int pauses = 0;
    int disposals = 0;
};

} // namespace nolk::test
