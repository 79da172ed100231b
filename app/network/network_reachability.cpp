/*
 * Keeps one process-wide tally and time of reported answers, never reset, for the getters to read.
 */
#include "app/network/network_reachability.h"

#include "runtime/clock/clock.h"

namespace nolk {
namespace {

quint64 g_evidenceCount = 0;
qint64 g_lastEvidenceMs = 0;

} // namespace

void NetworkReachability::reportHttpSuccessEvidence()
{
    ++g_evidenceCount;
    // Stored without comparison, so a clock set back lowers it.
    g_lastEvidenceMs = Clock::current().nowMs();
}

quint64 NetworkReachability::httpSuccessEvidenceCount()
{
    return g_evidenceCount;
}

qint64 NetworkReachability::lastHttpSuccessEvidenceMs()
{
    return g_lastEvidenceMs;
}

} // namespace nolk
