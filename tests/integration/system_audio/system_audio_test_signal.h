#pragma once

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace nolk::test {

struct ToneMeasure {
    double frequency = 0;
    // The median of the cycles' peaks: the tone's amplitude.
    double amplitude = 0;
    int peak = 0;
};

// The first sample from `from` on above a tenth of full scale.
inline std::optional<size_t> firstLoudSample(const std::vector<qint16> &samples, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) > 3277)
            return i;
    }
    return std::nullopt;
}

// Frequency and amplitude from the median cycle (rising zero crossing to
// the next) over `count` samples from `from`, so that a short gap in the
// playback of a loaded machine does not count.
inline ToneMeasure measureTone(const std::vector<qint16> &samples, size_t from, size_t count, int sampleRate)
{
    ToneMeasure measure;
    std::vector<double> periods;
    std::vector<int> cyclePeaks;
    std::optional<size_t> lastRise;
    int cyclePeak = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i) {
        const int s = samples[i];
        measure.peak = std::max(measure.peak, std::abs(s));
        cyclePeak = std::max(cyclePeak, std::abs(s));
        if (i > from && samples[i - 1] < 0 && s >= 0) {
            if (lastRise) {
                periods.push_back(double(i - *lastRise));
                cyclePeaks.push_back(cyclePeak);
            }
            lastRise = i;
            cyclePeak = 0;
        }
    }
    if (periods.empty())
        return measure;
    std::sort(periods.begin(), periods.end());
    std::sort(cyclePeaks.begin(), cyclePeaks.end());
    // The mean of the middle half: a single period is only whole samples long.
    double sum = 0;
    const size_t lo = periods.size() / 4;
    const size_t hi = std::max(lo + 1, periods.size() - periods.size() / 4);
    for (size_t i = lo; i < hi; ++i)
        sum += periods[i];
    measure.frequency = double(sampleRate) / (sum / double(hi - lo));
    measure.amplitude = cyclePeaks[cyclePeaks.size() / 2];
    return measure;
}

template<typename T>
T median(std::vector<T> values)
{
    if (values.empty())
        return T {};
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace nolk::test
