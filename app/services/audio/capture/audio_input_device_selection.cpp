/*
 * Chooses among listed input devices by comparing ids, with no state of its own. Only the wanted
 * id is trimmed before the comparison: " usb-1 " finds a device listed as "usb-1", while "USB-1"
 * does not, as case counts.
 */
#include "app/services/audio/capture/audio_input_device_selection.h"

using namespace Qt::StringLiterals;

namespace nolk {

std::optional<InputDevice> pickInputDevice(const QList<InputDevice> &devices, const std::optional<QString> &preferredId)
{
    if (devices.isEmpty() || !preferredId)
        return std::nullopt;
    const QString id = preferredId->trimmed();
    if (id.isEmpty())
        return std::nullopt;
    for (const InputDevice &device : devices) {
        if (device.id == id)
            return device;
    }
    return std::nullopt;
}

QList<InputDevice> filterUserSelectableInputDevices(const QList<InputDevice> &devices)
{
    static constexpr auto aggregate = u"CADefaultDeviceAggregate";
    QList<InputDevice> selectable;
    for (const InputDevice &device : devices) {
        if (device.label.trimmed().startsWith(aggregate) || device.id.trimmed().startsWith(aggregate))
            continue;
        selectable.append(device);
    }
    return selectable;
}

// The result is taken from the list, not from `current`, so a changed label shows up. With devices
// a and b, current b gives b; once b is unplugged, a preferred id of a gives a, and without a
// match the first entry is used. Only an empty list gives none.
std::optional<InputDevice> resolveDisplayInputDevice(const QList<InputDevice> &devices,
                                                     const std::optional<InputDevice> &current,
                                                     const std::optional<QString> &preferredId)
{
    if (devices.isEmpty())
        return std::nullopt;
    if (current) {
        const QString id = current->id.trimmed();
        if (!id.isEmpty()) {
            for (const InputDevice &device : devices) {
                if (device.id == id)
                    return device;
            }
        }
    }
    if (std::optional<InputDevice> preferred = pickInputDevice(devices, preferredId))
        return preferred;
    return devices.first();
}

} // namespace nolk
