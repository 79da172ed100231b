#pragma once

#include "runtime/async/result.h"
#include "runtime/channels/cbor_codec.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <utility>

namespace nolk {

// One window the multi-window layer knows: its id (unique in the session)
// and the argument string it was created with (empty for the main window).
struct WindowDefinition {
    QString windowId;
    QString arguments;

    friend bool operator==(const WindowDefinition &, const WindowDefinition &) = default;
};

enum class WindowVisibility { Hidden, Shown };

// What the layer's own operations do to a window of any engine.
enum class WindowAction { Show, Hide, Focus, Close };

// The failures of the layer, as codes of MethodError.
namespace window_errors {
inline constexpr QStringView kUnknownWindow = u"unknown_window";
inline constexpr QStringView kWindowUnavailable = u"window_unavailable";
inline constexpr QStringView kNoWindow = u"no_window";
inline constexpr QStringView kCreateFailed = u"create_failed";
inline constexpr QStringView kChannelTaken = u"channel_taken";
inline constexpr QStringView kNoChannelReceiver = u"no_channel_receiver";
inline constexpr QStringView kConnectionLost = u"connection_lost";
inline constexpr QStringView kBadRequest = u"bad_request";

// The answer to a call whose arguments do not fit.
inline MethodResult badRequest(const QString &message)
{
    return MethodResult::error(kBadRequest.toString(), message);
}
} // namespace window_errors

// A value of the layer or the error that kept it from coming.
template<typename T>
using LayerResult = Result<T, MethodError>;

} // namespace nolk
