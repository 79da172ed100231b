#pragma once

#include "runtime/channels/cbor_codec.h"
#include "runtime/log/log.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <type_traits>
#include <utility>

namespace nolk {

namespace async_detail {

// What a finished task says about itself: a false or an error is a failure.
inline std::optional<QString> failureOf(bool done)
{
    return done ? std::nullopt : std::optional<QString>(QStringLiteral("false"));
}
inline std::optional<QString> failureOf(const MethodResult &result)
{
    if (result.isSuccess())
        return std::nullopt;
    return result.isError() ? result.error().code + QStringLiteral(": ") + result.error().message
                            : QStringLiteral("not implemented");
}

template<typename T>
[[nodiscard]] QCoro::Task<> runDetached(QString tag, QString what, QCoro::Task<T> task)
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, MethodResult>) {
        const T result = co_await std::move(task);
        if (const std::optional<QString> failure = failureOf(result))
            Log::warning(tag, what + QStringLiteral(" failed: ") + *failure);
    } else {
        co_await std::move(task);
    }
}

} // namespace async_detail

// Starts work that nobody awaits. It runs on by itself on the event loop; a
// result that reports a failure (false, an error) is logged under the
// caller's tag as "<what> failed: <reason>". Work with another result (or
// none) reports its own failures.
template<typename T>
void spawn(QStringView tag, QString what, QCoro::Task<T> task)
{
    // Left to run: the frame ends itself when the work does.
    static_cast<void>(async_detail::runDetached<T>(tag.toString(), std::move(what), std::move(task)));
}

} // namespace nolk
