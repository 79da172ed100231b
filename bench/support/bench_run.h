#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace nolk::bench {

// The reporter --benchmark_format asks for, noting whether a run ended in an
// error (SkipWithError): a benchmark that could not measure fails its executable.
class ErrorNoticingReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &context) override { return m_reporter->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            m_failed = m_failed || run.error_occurred;
        m_reporter->ReportRuns(runs);
    }
    void Finalize() override { m_reporter->Finalize(); }
    bool failed() const { return m_failed; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_reporter {benchmark::CreateDefaultDisplayReporter()};
    bool m_failed = false;
};

// Runs what the command line selected; the exit code, 1 when a run failed.
inline int runSelectedBenchmarks()
{
    ErrorNoticingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

} // namespace nolk::bench
