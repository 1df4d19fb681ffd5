// Runs the benchmarks, then prints every figure as ratios to the references
// of the same run: "Memcpy" (a memcpy of one 1920 x 1080 buffer) and
// "FilterPass/bare" (the pass with an empty pixel routine).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            times_.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::map<std::string, double> byName(times_.begin(), times_.end());
        const auto reference = [&](const char *name) {
            const auto found = byName.find(name);
            return found == byName.end() ? 0.0 : found->second;
        };
        const double memcpyTime = reference("Memcpy");
        const double bareFilter = reference("FilterPass/bare");
        const double bareComposite = reference("CompositePass/bare");
        std::printf("\n%-44s %12s %12s\n", "benchmark", "x memcpy", "x bare pass");
        for (const auto &[name, time] : times_) {
            const double bare = name.rfind("Composite", 0) == 0 || name.find("/composite") != std::string::npos
                                    ? bareComposite
                                    : bareFilter;
            std::printf("%-44s %12.2f", name.c_str(), memcpyTime > 0 ? time / memcpyTime : 0.0);
            if (name.find("/call") != std::string::npos && bare > 0) {
                std::printf(" %12.2f", time / bare);
            }
            std::printf("\n");
        }
    }

private:
    std::vector<std::pair<std::string, double>> times_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
