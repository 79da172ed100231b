/*
 * Opens the desktop's sound settings by trying external programs in turn: soundSettingsCommands
 * only turns the desktop name into an ordered list of candidates, and openSoundSettings walks that
 * list until one of them starts.
 */
#include "nolk_system_audio/system_audio_settings_launcher.h"

#include "nolk_system_audio/system_audio_log_tag.h"
#include "runtime/log/log.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace nolk {

QList<SoundSettingsCommand> soundSettingsCommands(const QString &currentDesktop)
{
    QList<SoundSettingsCommand> commands {{u"pavucontrol"_s, {}}};
    // Each name in the list adds its own entries, in order and whatever its case: "ubuntu:GNOME"
    // gives pavucontrol and then gnome-control-center, since "ubuntu" matches nothing. An unset
    // variable leaves pavucontrol alone.
    for (const QString &desktop : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const QString d = desktop.toLower();
        if (d == u"gnome" || d == u"unity" || d == u"budgie" || d == u"pantheon") {
            commands.append({u"gnome-control-center"_s, {u"sound"_s}});
        } else if (d == u"kde") {
            commands.append({u"systemsettings"_s, {u"kcm_pulseaudio"_s}});
            commands.append({u"systemsettings5"_s, {u"kcm_pulseaudio"_s}});
        } else if (d == u"x-cinnamon" || d == u"cinnamon") {
            commands.append({u"cinnamon-settings"_s, {u"sound"_s}});
        } else if (d == u"mate") {
            commands.append({u"mate-volume-control"_s, {}});
        } else if (d == u"lxqt") {
            commands.append({u"pavucontrol-qt"_s, {}});
        }
    }
    return commands;
}

bool openSoundSettings()
{
    const QString desktop = QProcessEnvironment::systemEnvironment().value(u"XDG_CURRENT_DESKTOP"_s);
    for (const SoundSettingsCommand &command : soundSettingsCommands(desktop)) {
        // startDetached tells only whether the program could be started, so one that starts and
        // then fails still ends the search.
        if (QProcess::startDetached(command.program, command.arguments)) {
            Log::info(kSystemAudioLogTag, u"[NolkDesktop] sound settings opened with "_s + command.program);
            return true;
        }
    }
    Log::info(kSystemAudioLogTag, u"[NolkDesktop] no sound settings program could be started"_s);
    return false;
}

} // namespace nolk
