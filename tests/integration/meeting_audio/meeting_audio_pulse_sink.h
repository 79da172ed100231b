#pragma once

#include <QtCore/QStringView>

namespace nolk::test {

// The sink of every sound server this executable starts, one after another:
// Qt reads its list of output devices from the first server the process meets
// and keeps that server's sink names, so a later server without the name gets
// a player that says playing and plays nothing.
inline constexpr QStringView kMeetingAudioPulseSink = u"nolk_meeting_sink";

} // namespace nolk::test
