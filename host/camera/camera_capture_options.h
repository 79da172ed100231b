#pragma once

#include <QtCore/QString>

#include <optional>

class QVariant;

namespace nolk {

// The limits and JPEG quality of one photo.
struct CaptureOptions {
    std::optional<int> maxWidth; // > 0 when set; largest width in pixels
    std::optional<int> maxHeight; // > 0 when set; largest height in pixels
    int quality = 90; // 1 ... 100

    // Arguments that are not a map count as an empty map; a value that is not
    // a number counts as absent, a fractional one is cut to its integer part.
    static CaptureOptions fromArguments(const QVariant &arguments);

    friend bool operator==(const CaptureOptions &, const CaptureOptions &) = default;
};

// How one capture ended.
struct CaptureOutcome {
    enum class Kind { captured, failed, cancelled };

    Kind kind = Kind::cancelled;
    // The JPEG file's absolute path when captured; the user's message when failed.
    QString text;

    static CaptureOutcome captured(QString path) { return {Kind::captured, std::move(path)}; }
    static CaptureOutcome failed(QString message) { return {Kind::failed, std::move(message)}; }
    static CaptureOutcome cancelled() { return {}; }

    friend bool operator==(const CaptureOutcome &, const CaptureOutcome &) = default;
};

} // namespace nolk
