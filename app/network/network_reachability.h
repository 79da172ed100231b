#pragma once

#include <QtCore/QtGlobal>

namespace nolk {

// Evidence that the backend answers. Until the connectivity monitor lands it
// only counts the answers and keeps the time of the last one.
class NetworkReachability final {
public:
    // Any HTTP answer, error statuses included.
    static void reportHttpSuccessEvidence();
    static quint64 httpSuccessEvidenceCount();
    // Milliseconds since the epoch on the runtime clock; 0 before the first answer.
    static qint64 lastHttpSuccessEvidenceMs();
};

} // namespace nolk
