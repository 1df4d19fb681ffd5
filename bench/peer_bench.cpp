// The libraries a user could pick instead, on the same sizes and in the same
// run: OpenCV (one thread) and pixman.  Built only when ./bench.sh has
// installed them; they are never a dependency of the library or its tests.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <pixman.h>

#include "bench_support.h"

namespace {

using kobench::kHeight;
using kobench::kWidth;

// Measures comparable OpenCV and pixman operations under names that the ratio report looks up as
// peers. Each benchmark prepares its pictures first and hands a lambda to Run, which times just
// that step and counts the output pixels. The names must match the strings in PeerOf in
// bench_main.cpp exactly, or the peer column stays blank.
cv::Mat RandomPicture(int width, int height) {
    cv::Mat picture(height, width, CV_8UC4);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    return picture;
}

// Runs during static initialization, so the limit is in place before main starts any benchmark.
const bool oneThread = [] {
    cv::setNumThreads(1);
    return true;
}();

// The step captures its pictures by reference, so the caller must keep them alive until Run
// returns. Allocation and random filling stay in the caller, outside the timing.
template <typename Step>
void Run(benchmark::State &state, int width, int height, Step step) {
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, width, height);
}

void Add(benchmark::State &state) {
    cv::Mat picture = RandomPicture(kWidth, kHeight);
    // Adds in place and saturates, so 240 + 40 gives 255, not a wrapped 24. The fourth value of 0
    // leaves the fourth channel as it is.
    Run(state, kWidth, kHeight, [&] { cv::add(picture, cv::Scalar(40, 40, 40, 0), picture); });
}
// The "Peer/" prefix is exactly five characters, which the report skips when it prints the peer's
// name.
BENCHMARK(Add)->Name("Peer/OpenCV add");

void Lut(benchmark::State &state) {
    cv::Mat picture = RandomPicture(kWidth, kHeight), table(1, 256, CV_8UC1);
    // An inverting table, 10 becoming 245 for example. It has one channel, so the same table
    // serves all four channels of the picture.
    for (int v = 0; v < 256; ++v) table.at<uint8_t>(v) = static_cast<uint8_t>(255 - v);
    Run(state, kWidth, kHeight, [&] { cv::LUT(picture, table, picture); });
}
BENCHMARK(Lut)->Name("Peer/OpenCV LUT");

void GreyRoundTrip(benchmark::State &state) {
    // The grey picture is allocated by the first conversion and reused afterwards, since its size
    // and type no longer change.
    cv::Mat picture = RandomPicture(kWidth, kHeight), grey;
    Run(state, kWidth, kHeight, [&] {
        cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGRA);
    });
}
BENCHMARK(GreyRoundTrip)->Name("Peer/OpenCV grey round trip");

void AddWeighted(benchmark::State &state) {
    cv::Mat a = RandomPicture(kWidth, kHeight), b = RandomPicture(kWidth, kHeight);
    // The result goes back into b: with a = 200 and b = 100 the first run gives 80 + 60 = 140, and
    // later runs move b further towards a.
    Run(state, kWidth, kHeight, [&] { cv::addWeighted(a, 0.4, b, 0.6, 0.0, b); });
}
BENCHMARK(AddWeighted)->Name("Peer/OpenCV addWeighted");

void Blur(benchmark::State &state) {
    // The output is separate and already has the right size and type, so OpenCV doesn't allocate
    // inside the timed loop.
    cv::Mat picture = RandomPicture(kWidth, kHeight), out(kHeight, kWidth, CV_8UC4);
    Run(state, kWidth, kHeight, [&] { cv::blur(picture, out, cv::Size(3, 3)); });
}
BENCHMARK(Blur)->Name("Peer/OpenCV blur 3x3");

void Filter2D(benchmark::State &state) {
    cv::Mat picture = RandomPicture(kWidth, kHeight), out(kHeight, kWidth, CV_8UC4);
    // The weights sum to 1, so a flat area keeps its value while edges along the diagonal stand
    // out.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << -1, -1, 0, -1, 1, 1, 0, 1, 1);
    Run(state, kWidth, kHeight, [&] { cv::filter2D(picture, out, -1, kernel); });
}
BENCHMARK(Filter2D)->Name("Peer/OpenCV filter2D 3x3");

void WarpAffine(benchmark::State &state) {
    constexpr int kSide = 1024;
    cv::Mat picture = RandomPicture(kSide, kSide), out(kSide, kSide, CV_8UC4);
    // Turns by 30 degrees about the centre (512, 512) at scale 1, the same angle and size as the
    // koRotate benchmark.
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(kSide / 2.0f, kSide / 2.0f), 30.0, 1.0);
    Run(state, kSide, kSide, [&] { cv::warpAffine(picture, out, turn, out.size(), cv::INTER_NEAREST); });
}
BENCHMARK(WarpAffine)->Name("Peer/OpenCV warpAffine nearest 1024");

void ResizeArea(benchmark::State &state) {
    // The source is 3840 x 2160, so each output pixel averages a 2 x 2 block: 10, 20, 30 and 40
    // give 25.
    cv::Mat picture = RandomPicture(2 * kWidth, 2 * kHeight), out(kHeight, kWidth, CV_8UC4);
    Run(state, kWidth, kHeight, [&] { cv::resize(picture, out, out.size(), 0, 0, cv::INTER_AREA); });
}
BENCHMARK(ResizeArea)->Name("Peer/OpenCV resize area 2:1");

// From 1920 x 1080, as the device layer's resampling benchmarks.
void Resize(benchmark::State &state, int width, int height, int interpolation) {
    // cv::Mat takes rows before columns, hence height first, whereas RandomPicture takes width
    // first.
    cv::Mat picture = RandomPicture(kWidth, kHeight), out(height, width, CV_8UC4);
    Run(state, width, height, [&] { cv::resize(picture, out, out.size(), 0, 0, interpolation); });
}
BENCHMARK_CAPTURE(Resize, area 1366, 1366, 768, cv::INTER_AREA)->Name("Peer/OpenCV area to 1366x768");
// PeerOf has no entry for this figure, so it appears only as a row of its own; the same holds for
// the area enlargement to 2880x1620 below.
BENCHMARK_CAPTURE(Resize, linear 1366, 1366, 768, cv::INTER_LINEAR)->Name("Peer/OpenCV linear to 1366x768");
BENCHMARK_CAPTURE(Resize, area 1280, 1280, 720, cv::INTER_AREA)->Name("Peer/OpenCV area to 1280x720");
BENCHMARK_CAPTURE(Resize, area 640, 640, 360, cv::INTER_AREA)->Name("Peer/OpenCV area to 640x360");
BENCHMARK_CAPTURE(Resize, linear 2880, 2880, 1620, cv::INTER_LINEAR)->Name("Peer/OpenCV linear to 2880x1620");
BENCHMARK_CAPTURE(Resize, area 2880, 2880, 1620, cv::INTER_AREA)->Name("Peer/OpenCV area to 2880x1620");
BENCHMARK_CAPTURE(Resize, linear 2560, 2560, 1440, cv::INTER_LINEAR)->Name("Peer/OpenCV linear to 2560x1440");

// pixman OVER of a picture through a constant-alpha mask, as koAlphaBlend.
void PixmanOver(benchmark::State &state) {
    cv::Mat source = RandomPicture(kWidth, kHeight), dest = RandomPicture(kWidth, kHeight);
    // pixman uses the matrix's memory without owning it, so the matrices must outlive both images.
    // The stride is in bytes: 1920 * 4 = 7680.
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                                   reinterpret_cast<uint32_t *>(source.data), kWidth * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                                   reinterpret_cast<uint32_t *>(dest.data), kWidth * 4);
    // pixman colours have 16 bits per channel, so 0x6400 is 100 * 256, an 8-bit alpha of 100 like
    // the one in the koAlphaBlend benchmark. Only the mask's alpha matters here.
    const pixman_color_t alpha{0, 0, 0, 0x6400};
    pixman_image_t *mask = pixman_image_create_solid_fill(&alpha);
    Run(state, kWidth, kHeight, [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    });
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    pixman_image_unref(src);
}
BENCHMARK(PixmanOver)->Name("Peer/pixman OVER constant alpha");

}  // namespace
