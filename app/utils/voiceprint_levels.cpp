/*
 * Holds the bar levels of a voice meter and computes the next set for each volume sample. A sample
 * becomes a level, which either enters at the right of the current bars or scales the fixed shape.
 * The whole new list then goes through setLevels, which emits changed.
 */
#include "app/utils/voiceprint_levels.h"

#include <algorithm>
#include <cmath>

namespace nolk {

VoiceprintLevelsNotifier::VoiceprintLevelsNotifier(QObject *parent)
    : QObject(parent)
    , m_levels(voiceprintFloorLevels())
{
}

void VoiceprintLevelsNotifier::setLevels(QList<double> levels)
{
    // Neither length nor range is checked, and an equal list is announced too.
    m_levels = std::move(levels);
    Q_EMIT changed();
}

QList<double> voiceprintFloorLevels()
{
    return QList<double>(VoiceprintLevelsNotifier::kBarCount, VoiceprintLevelsNotifier::kFloorLevel);
}

const QList<double> &voiceprintNormalizedShape()
{
    static const QList<double> shape = [] {
        // One entry per bar, so the count must match kBarCount. 3 / 20 = 0.15 is the floor level,
        // so those bars stand still in bounce mode.
        const int pixels[] = {3, 3, 4, 3, 6, 10, 16, 12, 20, 8, 14, 18, 6, 12, 4, 3, 3};
        QList<double> normalized;
        for (const int p : pixels)
            normalized.append(p / 20.0);
        return normalized;
    }();
    return shape;
}

std::shared_ptr<VoiceprintLevelsNotifier> createVoiceprintLevelsNotifier()
{
    return std::make_shared<VoiceprintLevelsNotifier>();
}

void pushVoiceprintVolumeSample(VoiceprintLevelsNotifier &notifier, int volume, NolkVoiceprintMotionMode mode)
{
    // The root lifts quiet input: volume 25 gives 0.5, not 0.25.
    const double level = std::clamp(std::sqrt(std::clamp(volume / 100.0, 0.0, 1.0)), 0.0, 1.0);
    constexpr double floor = VoiceprintLevelsNotifier::kFloorLevel;
    QList<double> next;
    next.reserve(VoiceprintLevelsNotifier::kBarCount);
    if (mode == NolkVoiceprintMotionMode::scrollLeft) {
        const QList<double> &old = notifier.levels();
        // The leftmost bar drops out; a list that is too short is filled up with the floor.
        for (int i = 0; i < VoiceprintLevelsNotifier::kBarCount - 1; ++i)
            next.append(i + 1 < old.size() ? old.at(i + 1) : floor);
        // Maps 0..1 onto 0.15..1, so silence still shows a short bar: level 0.5 gives 0.85 * 0.5 +
        // 0.15 = 0.575.
        next.append((1 - floor) * level + floor);
    } else {
        // A 10-pixel bar has shape 0.5, so level 0.5 gives 0.35 * 0.5 + 0.15 = 0.325.
        for (const double shape : voiceprintNormalizedShape())
            next.append((shape - floor) * level + floor);
    }
    notifier.setLevels(std::move(next));
}

void resetVoiceprintLevels(VoiceprintLevelsNotifier &notifier)
{
    notifier.setLevels(voiceprintFloorLevels());
}

} // namespace nolk
