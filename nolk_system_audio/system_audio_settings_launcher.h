#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

struct SoundSettingsCommand {
    QString program;
    QStringList arguments;

    friend bool operator==(const SoundSettingsCommand &, const SoundSettingsCommand &) = default;
};

// pavucontrol first, then the sound panel of the desktop that
// XDG_CURRENT_DESKTOP names (a colon-separated list).
QList<SoundSettingsCommand> soundSettingsCommands(const QString &currentDesktop);

// Starts the first command that starts, detached; false when none did.
bool openSoundSettings();

} // namespace nolk
