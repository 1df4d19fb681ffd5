// Runs the benchmarks, then prints every figure as ratios to the references
// of the same run: "Memcpy" (a memcpy of one 1920 x 1080 buffer) and the
// bare pass (FilterPass, or CompositePass for benchmarks with the counter
// "composite"), each with an empty pixel routine.  With repetitions the
// fastest repetition of each benchmark counts: on a shared machine the
// slower ones measure the neighbours.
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
            const std::string name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            if (!fastest_.count(name)) order_.push_back(name);
            if (!fastest_.count(name) || time < fastest_[name]) fastest_[name] = time;
            if (run.counters.count("composite")) composite_[name] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        const auto reference = [&](const char *name) {
            const auto found = fastest_.find(name);
            return found == fastest_.end() ? 0.0 : found->second;
        };
        const double memcpyTime = reference("Memcpy");
        const double memcpySquare = reference("Memcpy/1024");
        const double memcpyZoomed = reference("Memcpy/2048");
        const double bareText = reference("CompositePass/bare 400x40");
        const double bareFilter = reference("FilterPass/bare");
        const double bareComposite = reference("CompositePass/bare");
        std::printf("\n%-44s %12s %12s\n", "benchmark", "x memcpy", "x bare pass");
        for (const std::string &name : order_) {
            const double time = fastest_.at(name);
            const double bare = composite_.count(name) ? bareComposite : bareFilter;
            // Figures on the 1024 x 1024 square compare with its own memcpy.
            const double copy = name.find("2048") != std::string::npos ? memcpyZoomed
                                : name.find("1024") != std::string::npos || name.rfind("koRotate", 0) == 0 ||
                                        name.rfind("koRender", 0) == 0
                                    ? memcpySquare
                                    : memcpyTime;
            std::printf("%-44s %12.2f", name.c_str(), copy > 0 ? time / copy : 0.0);
            if (name.find("/call") != std::string::npos && bare > 0) {
                std::printf(" %12.2f", time / bare);
            } else if (name.rfind("koDrawText", 0) == 0 && bareText > 0) {
                std::printf(" %12.2f", time / bareText);  // beside the bare pass of its own size
            }
            std::printf("\n");
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> fastest_;
    std::map<std::string, bool> composite_;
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
