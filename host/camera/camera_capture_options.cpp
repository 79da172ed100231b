/*
 * Turns the loosely typed arguments of a capture call into bounded limits and a quality. Each
 * value goes through the same integer reading; a limit is then dropped unless it is positive,
 * while the quality is pulled into its range. Unusable input raises no error and leaves the
 * defaults in place.
 */
#include "host/camera/camera_capture_options.h"

#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Integers and reals only: a text or a bool is no number here, nor is a
// real that has no integer part to cut to.
std::optional<int> integerOf(const QVariant &value)
{
    qint64 integer = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: integer = value.toLongLong(); break;
    case QMetaType::ULong:
    // Capped while still unsigned: a value beyond the qint64 range would turn negative in the
    // cast, and a huge limit would then count as none.
    case QMetaType::ULongLong: integer = qint64(std::min<qulonglong>(value.toULongLong(), qulonglong(INT_MAX))); break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        if (!std::isfinite(real))
            return std::nullopt;
        // Clamped before the cast, because converting a double outside the integer's range is
        // undefined. 1e12 becomes INT_MAX, 99.9 becomes 99.
        integer = qint64(std::clamp(std::trunc(real), double(INT_MIN), double(INT_MAX)));
        break;
    }
    default: return std::nullopt;
    }
    return int(std::clamp<qint64>(integer, INT_MIN, INT_MAX));
}

std::optional<int> limitOf(const QVariant &value)
{
    const std::optional<int> integer = integerOf(value);
    // Tested after the cut, so 0.5 becomes 0 and sets no limit.
    if (integer && *integer > 0)
        return integer;
    return std::nullopt;
}

} // namespace

CaptureOptions CaptureOptions::fromArguments(const QVariant &arguments)
{
    CaptureOptions options;
    if (arguments.typeId() != QMetaType::QVariantMap)
        return options;
    const QVariantMap map = arguments.toMap();
    options.maxWidth = limitOf(map.value(u"maxWidth"_s));
    options.maxHeight = limitOf(map.value(u"maxHeight"_s));
    // Out of range is clamped, not ignored: 0 gives 1 and 250 gives 100, while a missing value
    // keeps 90.
    if (const std::optional<int> quality = integerOf(map.value(u"imageQuality"_s)))
        options.quality = std::clamp(*quality, 1, 100);
    return options;
}

} // namespace nolk
