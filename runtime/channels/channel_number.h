#pragma once

#include <QtCore/QVariant>

namespace nolk {

// Whether a value that came over a channel is a number, integer or real.
inline bool isChannelNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

} // namespace nolk
