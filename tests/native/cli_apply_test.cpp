// `ko apply` gives exactly what a direct call of the export gives on the
// same pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bands.h"
#include "codecs.h"
#include "ko.h"
#include "picture_io.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// The process id keeps test runs that go side by side out of each other's files. Within one
// process the same name gives the same path, and the caller removes the file.
std::string Scratch(const std::string &name) {
    return (std::filesystem::temp_directory_path() / ("ko_cli_" + std::to_string(::getpid()) + "_" + name)).string();
}

kotool::Picture PictureOf(const TestSurface &surface) {
    kotool::Picture picture(surface.Width(), surface.Height());
    const std::vector<uint32_t> words = surface.Snapshot();
    std::copy(words.begin(), words.end(), picture.pixels.begin());
    return picture;
}

// The reverse of PictureOf. The surface must be at least as large as the picture, whose pixels lie
// row after row.
void Load(TestSurface &surface, const kotool::Picture &picture) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            surface.SetPixelWord(x, y, picture.pixels[static_cast<size_t>(y) * picture.width + x]);
}

// direct must make the call that arguments describes, with the tool's defaults spelled out for
// each option the command line leaves off, such as the 200 and 20 of the light case. With over
// set, the tool is given the background through --over and dest starts from it; otherwise dest
// starts as a copy of the source.
struct Case {
    const char *arguments;
    std::function<int(HDC dest, HDC source, int w, int h)> direct;
    bool over;
};

TEST(CliApply, ReproducesTheExportOnTheSamePixels) {
    // Both sides are odd, so the centres round down to (18, 11), and the 23 x 23 square starts at
    // column (37 - 23) / 2 = 7.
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
        // Without this, a run that wrote nothing could pass on the output of the case before.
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

// A picture of many bands through `ko apply` gives what the export gives on
// the whole picture, in PNG (with and without alpha) and in JPEG, whose
// encoder is then given the same pixels as the tool would give it whole.
TEST(CliApply, PicturesOfManyBandsGiveTheWholeCallsResult) {
    // BandRows allows 2^18 = 262144 pixels a band: 262144 / 1500 gives 174 rows, four bands make
    // 696, and 4 rows remain.
    constexpr int kW = 1500, kH = 700;  // bands of 174 rows: four and a part
    std::mt19937 random(3);
    kotool::Picture picture(kW, kH);
    // In each nine rows four are noise and five a ramp along the row. The ramp tops out at
    // 0x204060 + 1499 = 0x20463B, so the top byte stays 0.
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = (i / kW) % 9 < 4 ? random() & 0xFFFFFF : 0x204060 + static_cast<uint32_t>(i % kW);
    kotool::Picture withAlpha = picture;
    withAlpha.alpha.resize(picture.pixels.size());
    for (uint8_t &a : withAlpha.alpha) a = static_cast<uint8_t>(random());
    const std::string png = Scratch("tall.png"), alphaPng = Scratch("alpha.png"), jpeg = Scratch("tall.jpg"),
                      out = Scratch("tall-out");
    kotool::WritePicture(png, picture);
    kotool::WritePicture(alphaPng, withAlpha);
    kotool::WritePicture(jpeg, picture, {kotool::Format::Jpeg, 90});
    // JPEG loses detail, so the tool starts from the decoded pixels, not from picture; the
    // expected result must start there too.
    const kotool::Picture decodedJpeg = kotool::ReadPicture(jpeg);
    // The values are chosen against the band height: with blocks of 7, a cut at row 174 would fall
    // inside a block, since 24 * 7 = 168.
    const std::pair<const char *, std::map<std::string, std::string>> effects[] = {
        {"emboss", {{"depth", "2"}}}, {"relief", {}}, {"antialias", {}}, {"mosaic", {{"blockSize", "7"}}},
        {"gridelines", {{"spacing", "10"}}}, {"saturation", {}}, {"replacecolors", {{"tolerance", "90"}}},
    };
    for (const auto &[name, values] : effects) {
        const kotool::Effect &effect = *kotool::FindEffect(name);
        std::string arguments = name;
        for (const auto &[param, value] : values) arguments += " --" + param + " " + value;
        for (const std::string &in : {png, alphaPng, jpeg}) {
            const bool isJpeg = in == jpeg;
            const std::string result = out + (isJpeg ? ".jpg" : ".png");
            const std::string command = std::string(KO_TOOL_PATH) + " apply " + arguments + " " + in + " " + result;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const kotool::Picture &source = isJpeg ? decodedJpeg : in == png ? picture : withAlpha;
            kotool::PixelBuffer whole = source.pixels;
            kotool::ApplyInPlace(effect, values, whole, kW, kH);
            if (isJpeg) {
                kotool::Picture expected(kW, kH);
                expected.pixels = whole;
                // Decoding would not give back the pixels encoded, so the files are compared byte
                // by byte. That holds only while the tool writes JPEG at quality 90 when no option
                // says otherwise.
                EXPECT_TRUE(kotool::ReadWholeFile(result) == kotool::EncodeJpeg(expected, 90)) << arguments;
                continue;
            }
            const kotool::Picture back = kotool::ReadPicture(result);
            EXPECT_TRUE(back.pixels == whole) << arguments << " " << in;
            EXPECT_EQ(back.alpha, source.alpha) << arguments << " " << in;
        }
    }
    for (const std::string &file : {png, alphaPng, jpeg, out + ".png", out + ".jpg"}) std::filesystem::remove(file);
}

// A large PNG whose one run of image data ends at IEND is read but for that
// run, which its rows then take from the file; any other layout is left to
// the reader of whole files.  Either way the rows are the picture's.
TEST(CliApply, ALargePngIsReadAroundItsImageData) {
    constexpr int kW = 1500, kH = 700;
    std::mt19937 random(5);
    kotool::Picture picture(kW, kH);
    // Noise hardly compresses, so the image data stays long enough to be left in the file; its
    // length is checked against kLeastLeftInFile below.
    for (uint32_t &word : picture.pixels) word = random() & 0xFFFFFF;
    const std::vector<uint8_t> png = kotool::EncodePng(picture, 1);
    // Builds a PNG chunk: length, type, data and CRC, with the numbers in big-endian order. The
    // CRC covers type and data but not the length.
    auto chunk = [](const std::string &type, const std::string &data) {
        std::string whole = type + data;
        const uLong check = crc32(0, reinterpret_cast<const Bytef *>(whole.data()), static_cast<uInt>(whole.size()));
        std::string out;
        // The length is written once whatever its value: the first pass writes it, even 0, as out
        // is still empty, and the second pass breaks off. For 10 bytes of data it is 00 00 00 0A.
        for (const uint64_t value : {uint64_t{data.size()}, uint64_t{0}}) {
            if (value == 0 && out.size()) break;
            for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
        }
        out += whole;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(check >> shift);
        return out;
    };
    const std::string file(png.begin(), png.end());
    // IEND holds no data, so it is the last 12 bytes: length, type and CRC, four each.
    const size_t iend = file.size() - 12;
    ASSERT_EQ(file.substr(iend + 4, 4), "IEND");
    auto bytesOf = [](const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    auto beforeEnd = [&](const std::string &extra) { return bytesOf(file.substr(0, iend) + extra + file.substr(iend)); };
    // The run cut in two by a text chunk: its second part a run of its own
    // (no valid PNG, whose IDAT chunks follow each other).
    auto lengthAt = [&](size_t at) {
        return static_cast<size_t>(png[at]) << 24 | static_cast<size_t>(png[at + 1]) << 16 |
               static_cast<size_t>(png[at + 2]) << 8 | png[at + 3];
    };
    // Chunks start after the 8-byte signature, and each takes 12 bytes beside its data: after IHDR
    // with its 13 the next is at 8 + 25 = 33.
    size_t run = 8;
    while (file.substr(run + 4, 4) != "IDAT") run += 12 + lengthAt(run);
    const size_t runLength = lengthAt(run);
    const std::string data = file.substr(run + 8, runLength);
    // Each half gets a length and CRC of its own, so the chunks are sound and just their order is
    // wrong. The explicit length 3 keeps the zero byte in the text, where a plain literal would
    // end.
    const std::vector<uint8_t> twoRuns =
        bytesOf(file.substr(0, run) + chunk("IDAT", data.substr(0, runLength / 2)) + chunk("tEXt", std::string("a\0b", 3)) +
                chunk("IDAT", data.substr(runLength / 2)) + file.substr(run + 12 + runLength));
    const std::vector<uint8_t> trailing = bytesOf(file + std::string(1, '\0'));
    const std::vector<uint8_t> cut = bytesOf(file.substr(0, file.size() / 2));
    kotool::Picture small(64, 64);
    // The two flags are independent: a file refused by ReadPngAroundImageData can still give rows
    // from its whole bytes (small, a byte after IEND), and one read around can be refused by
    // PngRowSource (EXIF after the image data).
    const struct Layout {
        const char *name;
        std::vector<uint8_t> bytes;
        bool around, streams;  // read around its image data; rows read from it
    } layouts[] = {
        {"plain", png, true, true},
        {"text after the image data", beforeEnd(chunk("tEXt", std::string("k\0v", 3))), true, true},
        {"EXIF after the image data", beforeEnd(chunk("eXIf", std::string("MM\0*\0\0\0\x08\0\0", 10))), true, false},
        {"two runs of image data", twoRuns, false, false},
        {"a byte after IEND", trailing, false, true},
        {"cut off", cut, false, false},
        {"small", kotool::EncodePng(small, 1), false, true},
    };
    const std::string in = Scratch("around.png");
    for (const Layout &layout : layouts) {
        kotool::WriteWholeFile(in, layout.bytes);
        std::vector<uint8_t> bytes;
        kotool::LeftInFile left;
        ASSERT_EQ(kotool::ReadPngAroundImageData(in, bytes, left), layout.around) << layout.name;
        if (layout.around) {
            // What is read is the file less the run left out, plus 12 bytes, the size of a chunk
            // without data.
            EXPECT_EQ(bytes.size(), layout.bytes.size() - left.length + 12) << layout.name;
            EXPECT_GE(left.length, kotool::kLeastLeftInFile) << layout.name;
        } else {
            // After a refusal the whole file is used and nothing counts as left in it; whatever
            // the call put in either variable is dropped.
            left = {};
            bytes = layout.bytes;
        }
        if (!layout.streams) {
            if (layout.around) {
                EXPECT_FALSE(kotool::PngRowSource(std::make_shared<const std::vector<uint8_t>>(bytes), left)) << layout.name;
            }
            continue;
        }
        std::optional<kotool::RowSource> rows = kotool::PngRowSource(std::make_shared<const std::vector<uint8_t>>(bytes), left);
        ASSERT_TRUE(rows) << layout.name;
        // Tells the two pictures apart by file size: 64 x 64 pixels take some 12 KB uncompressed,
        // while the noise runs to megabytes.
        const kotool::Picture &expected = layout.bytes.size() < 100000 ? small : picture;
        std::vector<uint32_t> read(expected.pixels.size());
        // 700 rows are read as 300, 300 and 100; std::min keeps the last read inside the picture
        // and gives the small one its 64 rows in one go.
        for (int y = 0; y < expected.height; y += 300)  // in bands, as the tool reads
            rows->read(read.data() + static_cast<size_t>(y) * expected.width, nullptr, std::min(300, expected.height - y));
        EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.pixels.begin())) << layout.name;
    }
    // A file that changes after it was read around fails, and says so.
    kotool::WriteWholeFile(in, png);
    std::vector<uint8_t> bytes;
    kotool::LeftInFile left;
    ASSERT_TRUE(kotool::ReadPngAroundImageData(in, bytes, left));
    // The cut comes after the read, so bytes and left describe a file that is no longer there. The
    // failure must come when the rows are set up, before any is asked for.
    std::filesystem::resize_file(in, png.size() / 2);
    EXPECT_THROW(kotool::PngRowSource(std::make_shared<const std::vector<uint8_t>>(bytes), left), kotool::Failure);
    std::filesystem::remove(in);
}

// A file that breaks off or is damaged part way down fails in one line,
// leaving the old output as it was and no file beside it.
TEST(CliApply, APictureDamagedPartWayLeavesNoOutput) {
    constexpr int kW = 1500, kH = 700;
    std::mt19937 random(4);
    kotool::Picture picture(kW, kH);
    for (uint32_t &word : picture.pixels) word = random() & 0xFFFFFF;
    // The output gets a folder to itself, so the count of files below sees what the tool leaves;
    // the input and the captured messages are kept elsewhere.
    const std::string folder = Scratch("damaged");
    std::filesystem::create_directories(folder);
    const std::string out = folder + "/out.png";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    const std::string said = Scratch("damaged_said");  // this process's own: the tiers' runs go side by side
    for (const kotool::Format format : {kotool::Format::Png, kotool::Format::Jpeg}) {
        const std::string whole = Scratch(format == kotool::Format::Png ? "whole.png" : "whole.jpg");
        kotool::WritePicture(whole, picture, {format, 90});
        std::vector<uint8_t> bytes = kotool::ReadWholeFile(whole);
        for (const int damage : {0, 1}) {
            std::vector<uint8_t> broken = bytes;
            // Three fifths keep the header and part of the image data. In the other case the file
            // keeps its length, and XOR with a value other than 0 changes each of the 64 bytes.
            if (damage == 0) broken.resize(bytes.size() * 3 / 5);  // cut off
            else for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) broken[i] ^= 0x5A;
            const std::string in = Scratch("broken");
            kotool::WriteWholeFile(in, broken);
            kotool::WriteWholeFile(out, old);
            const std::string command = std::string(KO_TOOL_PATH) + " apply emboss " + in + " " + out + " 2>" + said;
            EXPECT_NE(std::system(command.c_str()), 0) << command;
            EXPECT_EQ(kotool::ReadWholeFile(out), old) << damage;
            size_t files = 0;
            // The one file allowed is out.png itself; a temporary file left behind would make it
            // two.
            for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++files;
            EXPECT_EQ(files, 1u) << "a file is left beside the output";
            const std::vector<uint8_t> lines = kotool::ReadWholeFile(said);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << std::string(lines.begin(), lines.end());
            std::filesystem::remove(in);
        }
        std::filesystem::remove(whole);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(said);
}

}  // namespace
