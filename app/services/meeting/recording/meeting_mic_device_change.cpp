/*
 * Works out what a changed input list means for a recording by comparing it with the list seen
 * before; nothing is stored or switched here. Loss of the active input is tested first, so the
 * return of an earlier lost one is reported only when the active input did not just go. A separate
 * check tells whether the system default moved.
 */
#include "app/services/meeting/recording/meeting_mic_device_change.h"

#include <algorithm>

namespace nolk {
namespace {

bool micDeviceListHas(const QList<InputDevice> &devices, const QString &id)
{
    return std::any_of(devices.begin(), devices.end(), [&](const InputDevice &device) { return device.id == id; });
}

} // namespace

MeetingMicDeviceChangeDecision decideMeetingMicDeviceChange(const std::optional<QString> &lostDeviceId,
                                                            const QList<InputDevice> &devices,
                                                            const QList<InputDevice> &previous,
                                                            const std::optional<InputDevice> &active,
                                                            const std::optional<QString> &defaultId)
{
    // The previous list must have held the active input, so one that was never listed causes no
    // fallback. With previous {A, B}, devices {B} and active A, the answer is a switch to B.
    if (active && micDeviceListHas(previous, active->id) && !micDeviceListHas(devices, active->id)) {
        if (devices.isEmpty())
            return {.action = MeetingMicDeviceChangeAction::noDeviceAvailable, .lostDeviceLabel = active->label};
        std::optional<InputDevice> fallback;
        if (defaultId) {
            const auto it = std::find_if(devices.begin(), devices.end(),
                                         [&](const InputDevice &device) { return device.id == *defaultId; });
            if (it != devices.end())
                fallback = *it;
        }
        // Reached when the default is unset or not listed; first() needs the empty list ruled out
        // above.
        if (!fallback)
            fallback = devices.first();
        return {.action = MeetingMicDeviceChangeAction::switchedToFallback,
                .fallbackDevice = fallback,
                .lostDeviceLabel = active->label};
    }
    const QString lost = lostDeviceId.value_or(QString()).trimmed();
    // Absence from the previous list is what makes this a return, so later changes do not report
    // it again.
    if (lost.isEmpty() || micDeviceListHas(previous, lost) || !micDeviceListHas(devices, lost))
        return {};
    const auto back
        = std::find_if(devices.begin(), devices.end(), [&](const InputDevice &device) { return device.id == lost; });
    return {.action = MeetingMicDeviceChangeAction::previousDeviceReappeared, .reappearedDevice = *back};
}

bool shouldReassertPinnedInputOnSystemDefaultChange(const std::optional<QString> &systemDefaultId,
                                                    const std::optional<QString> &previousDefaultId)
{
    // A blank id counts as unset, so a default that only now becomes known is no move.
    const QString now = systemDefaultId.value_or(QString()).trimmed();
    const QString before = previousDefaultId.value_or(QString()).trimmed();
    return !now.isEmpty() && !before.isEmpty() && now != before;
}

} // namespace nolk
