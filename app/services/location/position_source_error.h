#pragma once

#include <QtCore/QMetaEnum>
#include <QtCore/QString>
#include <QtPositioning/QGeoPositionInfoSource>

namespace nolk {

// A position source's error as Qt names it, for the log and the caller's answer.
inline QString positionSourceErrorName(QGeoPositionInfoSource::Error error)
{
    const char *name = QMetaEnum::fromType<QGeoPositionInfoSource::Error>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

} // namespace nolk
