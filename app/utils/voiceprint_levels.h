#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

namespace nolk {

// How a level meter moves: new levels enter at the right and move left, or
// one fixed shape is scaled by the current level.
enum class NolkVoiceprintMotionMode { scrollLeft, bounce };

// The 17 bar levels of a voice level meter (0..1 each) that a recording
// screen feeds from the recorder's frame volumes; every set is announced.
class VoiceprintLevelsNotifier final : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarCount = 17;
    static constexpr double kFloorLevel = 0.15;

    explicit VoiceprintLevelsNotifier(QObject *parent = nullptr);

    const QList<double> &levels() const { return m_levels; }
    void setLevels(QList<double> levels);

Q_SIGNALS:
    void changed();

private:
    QList<double> m_levels;
};

// Seventeen floor levels: the rest state.
QList<double> voiceprintFloorLevels();
// The bars' fixed shape, normalised to the tallest (a 20-pixel box).
const QList<double> &voiceprintNormalizedShape();
std::shared_ptr<VoiceprintLevelsNotifier> createVoiceprintLevelsNotifier();
// volume 0..100 (outside is clamped) as a level of sqrt(volume / 100).
void pushVoiceprintVolumeSample(VoiceprintLevelsNotifier &notifier, int volume, NolkVoiceprintMotionMode mode);
void resetVoiceprintLevels(VoiceprintLevelsNotifier &notifier);

} // namespace nolk
