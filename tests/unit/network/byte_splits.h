#pragma once

#include <QtCore/QByteArray>

#include <vector>

namespace nolk::test {

// `bytes` whole, cut in two at every offset, and byte by byte. With
// `emptyEnds` the cuts at 0 and at the end are kept too, so a reader also
// meets an empty read before and after the bytes.
inline std::vector<std::vector<QByteArray>> everySplit(const QByteArray &bytes, bool emptyEnds)
{
    std::vector<std::vector<QByteArray>> splits {{bytes}};
    const qsizetype first = emptyEnds ? 0 : 1;
    const qsizetype last = emptyEnds ? bytes.size() : bytes.size() - 1;
    for (qsizetype at = first; at <= last; ++at)
        splits.push_back({bytes.first(at), bytes.sliced(at)});
    std::vector<QByteArray> single;
    for (const char c : bytes)
        single.emplace_back(1, c);
    splits.push_back(single);
    return splits;
}

} // namespace nolk::test
