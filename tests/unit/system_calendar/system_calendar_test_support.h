#pragma once

#include <QtCore/QByteArray>

#include <ctime>

namespace nolk {

// Local time is Berlin's, with its change to summer time on 2026-03-29.
inline void useBerlinTime()
{
    qputenv("TZ", QByteArrayLiteral("Europe/Berlin"));
    tzset();
}

} // namespace nolk
