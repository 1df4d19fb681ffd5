// `ko apply` gives exactly what a direct call of the export gives on the
// same pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ko.h"
#include "picture_io.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

std::string Scratch(const std::string &name) {
    return (std::filesystem::temp_directory_path() / ("ko_cli_" + std::to_string(::getpid()) + "_" + name)).string();
}

kotool::Picture PictureOf(const TestSurface &surface) {
    kotool::Picture picture(surface.Width(), surface.Height());
    const std::vector<uint32_t> words = surface.Snapshot();
    std::copy(words.begin(), words.end(), picture.pixels.begin());
    return picture;
}

void Load(TestSurface &surface, const kotool::Picture &picture) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            surface.SetPixelWord(x, y, picture.pixels[static_cast<size_t>(y) * picture.width + x]);
}

struct Case {
    const char *arguments;
    std::function<int(HDC dest, HDC source, int w, int h)> direct;
    bool over;
};

TEST(CliApply, ReproducesTheExportOnTheSamePixels) {
    constexpr int kW = 37, kH = 23;
    TestSurface source(kW, kH), background(kW, kH);
    source.FillPattern(31);
    background.FillPattern(32);
    const std::string in = Scratch("in.png"), over = Scratch("over.png"), out = Scratch("out.png");
    kotool::WritePicture(in, PictureOf(source));
    kotool::WritePicture(over, PictureOf(background));
    const Case cases[] = {
        {"hue --hueShift 0.3", [](HDC d, HDC s, int w, int h) { return koHue(d, 0, 0, w, h, s, 0, 0, w, h, 0.3, 0); }, false},
        {"gamma --gamma 2.2", [](HDC d, HDC s, int w, int h) { return koGamma(d, 0, 0, w, h, s, 0, 0, w, h, 2.2, 0); }, false},
        {"emboss --depth 1.5", [](HDC d, HDC s, int w, int h) { return koEmboss(d, 0, 0, w, h, s, 0, 0, w, h, 1.5, 0); }, false},
        {"blur", [](HDC d, HDC s, int w, int h) { return koBlur(d, 0, 0, w, h, s, 0, 0, w, h, 0); }, false},
        {"tone --toneColor 112,66,20 --level 100",
         [](HDC d, HDC s, int w, int h) { return koTone(d, 0, 0, w, h, s, 0, 0, w, h, RGB(112, 66, 20), 100, 0); }, false},
        {"alphablend --alpha 77 --keyColor -1",
         [](HDC d, HDC s, int w, int h) { return koAlphaBlend(d, 0, 0, w, h, s, 0, 0, w, h, 77, -1, 0); }, true},
        // The turning effects take the largest square centred in the picture.
        {"rotate --angle 30 --keyColor -1",
         [](HDC d, HDC s, int w, int h) { return koRotate(d, w / 2, h / 2, s, (w - h) / 2, 0, h, h, 30.0, -1, 0); }, true},
        {"render --angle -20 --scale 1.5 --alpha 150",
         [](HDC d, HDC s, int w, int h) {
             return koRender(d, w / 2, h / 2, s, (w - h) / 2, 0, h, h, 150, -20.0, 1.5, -1, 0);
         }, true},
        {"light --radius 9 --mode 3 --lightColor 255,128,0",
         [](HDC d, HDC, int w, int h) { return koLight(d, w / 2, h / 2, RGB(255, 128, 0), 9, 200, 20, 3); }, false},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(out);
        const std::string command = std::string(KO_TOOL_PATH) + " apply " + c.arguments + (c.over ? " --over " + over : "") +
                                    " " + in + " " + out;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const kotool::Picture result = kotool::ReadPicture(out);
        TestSurface dest(kW, kH);
        Load(dest, PictureOf(c.over ? background : source));
        ASSERT_EQ(c.direct(dest.Dc(), source.Dc(), kW, kH), 1) << c.arguments;
        EXPECT_EQ(std::vector<uint32_t>(result.pixels.begin(), result.pixels.end()), dest.Snapshot()) << c.arguments;
    }
    std::filesystem::remove(in);
    std::filesystem::remove(over);
    std::filesystem::remove(out);
}

}  // namespace
