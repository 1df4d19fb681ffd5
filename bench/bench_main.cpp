// Runs the benchmarks, then prints every figure as ratios to the references
// of the same run: "Memcpy" (a memcpy of one 1920 x 1080 buffer) and the
// bare pass (FilterPass, or CompositePass for benchmarks with the counter
// "composite"), each with an empty pixel routine.  With repetitions the
// fastest repetition of each benchmark counts: on a shared machine the
// slower ones measure the neighbours.
#include <benchmark/benchmark.h>

#include "cpu_tiers.h"
#include "tier_choice.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The peer each routine is read against (when ./bench.sh built the peers).
const char *PeerOf(const std::string &name) {
    static const std::pair<const char *, const char *> peers[] = {
        {"koBrightness", "Peer/OpenCV add"},        {"koAmbientLight", "Peer/OpenCV add"},
        {"koHue", "Peer/OpenCV add"},               {"koInversion", "Peer/OpenCV add"},
        {"koInvert", "Peer/OpenCV add"},            {"koReplaceColors", "Peer/OpenCV add"},
        {"koReplaceColor", "Peer/OpenCV add"},      {"koTone", "Peer/OpenCV addWeighted"},
        {"koGreyscale", "Peer/OpenCV grey round trip"}, {"koSaturation", "Peer/OpenCV grey round trip"},
        {"koReduceColors", "Peer/OpenCV LUT"},      {"koGamma", "Peer/OpenCV LUT"},
        {"koBlur", "Peer/OpenCV blur 3x3"},         {"koAntiAlias", "Peer/OpenCV filter2D 3x3"},
        {"koEmboss", "Peer/OpenCV filter2D 3x3"},   {"koEngrave", "Peer/OpenCV filter2D 3x3"},
        {"koRelief", "Peer/OpenCV filter2D 3x3"},   {"koMosaic", "Peer/OpenCV add"},
        {"koTransparentBlt", "Peer/pixman OVER constant alpha"},
        {"koSemitransparentBlt", "Peer/pixman OVER constant alpha"},
        {"koAlphaBlend", "Peer/pixman OVER constant alpha"},
        {"koRotate", "Peer/OpenCV warpAffine nearest 1024"}, {"koRender", "Peer/OpenCV warpAffine nearest 1024"},
        {"koGridelines", "Peer/OpenCV add"},        {"koScanlines", "Peer/OpenCV add"},
        {"StretchBlt/halftone 2:1", "Peer/OpenCV resize area 2:1"},
        // Shrinks against OpenCV's area average, enlargements against its bilinear.
        {"Resample/HALFTONE shrink to 1366x768", "Peer/OpenCV area to 1366x768"},
        {"Resample/HALFTONE shrink to 1280x720", "Peer/OpenCV area to 1280x720"},
        {"Resample/HALFTONE shrink to 640x360", "Peer/OpenCV area to 640x360"},
        {"Resample/HALFTONE enlarge to 2880x1620", "Peer/OpenCV linear to 2880x1620"},
        {"Resample/HALFTONE enlarge to 2560x1440", "Peer/OpenCV linear to 2560x1440"},
        // A row stretched into a column against its mirror: at most 10x.
        {"Resample/HALFTONE 65535x1 to 1x65535", "Resample/HALFTONE 1x65535 to 65535x1"},
        {"Resample/HALFTONE 16384x1 to 1x16384", "Resample/HALFTONE 1x16384 to 16384x1"},
        {"Resample/HALFTONE 20000x100 to 100x20000", "Resample/HALFTONE 100x20000 to 20000x100"},
        {"Resample/HALFTONE 8000x500 to 500x8000", "Resample/HALFTONE 500x8000 to 8000x500"},
        {"Resample/BLACKONWHITE 65535x1 to 1x65535", "Resample/BLACKONWHITE 1x65535 to 65535x1"},
        {"Resample/BLACKONWHITE 20000x100 to 100x20000", "Resample/BLACKONWHITE 100x20000 to 20000x100"},
        {"Resample/WHITEONBLACK 65535x1 to 1x65535", "Resample/WHITEONBLACK 1x65535 to 65535x1"},
    };
    for (const auto &[prefix, peer] : peers)
        if (name.rfind(prefix, 0) == 0) return peer;
    return nullptr;
}

// "CompositePass/bare WxH" for a name that mentions WxH.
template <typename Reference>
double BareOfSize(const std::string &name, Reference reference) {
    for (const char *size : {"400x40", "1920x200"})
        if (name.find(size) != std::string::npos) return reference((std::string("CompositePass/bare ") + size).c_str());
    return 0.0;
}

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
        const double bareFilter = reference("FilterPass/bare");
        const double bareComposite = reference("CompositePass/bare");
        std::printf("\nCPU tier of the pixel routines: %s\n", ko::CpuTierName(ko::ActiveCpuTier()));
        std::printf("%-44s %12s %12s %12s\n", "benchmark", "x memcpy", "x bare pass", "x peer");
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
            } else if (name.rfind("koDrawText", 0) == 0 && BareOfSize(name, reference) > 0) {
                std::printf(" %12.2f", time / BareOfSize(name, reference));  // beside the bare pass of its own size
            } else {
                std::printf(" %12s", "");
            }
            const char *peer = PeerOf(name);
            const bool whole = name.rfind("Resample/", 0) == 0 || name.rfind("StretchBlt/", 0) == 0;
            if (peer && (whole || name.find("/routine") != std::string::npos) && reference(peer) > 0)
                std::printf(" %12.2f  (%s)", time / reference(peer),
                            std::string(peer).rfind("Peer/", 0) == 0 ? peer + 5 : peer);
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
    // KO_CPU lowers the pixel routines' tier for this run (the library reads
    // no environment itself).
    kotest::ChooseCpuTierFromEnvironment();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
