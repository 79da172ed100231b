#pragma once

#include <QtCore/QString>

#include <optional>

namespace nolk {

// How a flag reads in a log line.
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The trimmed text, or an empty one when there is none.
inline QString trimmedOrEmpty(const std::optional<QString> &value)
{
    return value ? value->trimmed() : QString();
}

} // namespace nolk
