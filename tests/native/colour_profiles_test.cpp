// A picture turned into sRGB through its own ICC profile, with Little CMS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <lcms2.h>

#include "colour_profiles.h"

namespace {

std::vector<uint8_t> Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

// sRGB's primaries and white with a straight (gamma 1) response: its
// mid grey 128 is sRGB's 188 (1.055 x 0.502^(1/2.4) - 0.055 = 0.735).
std::vector<uint8_t> LinearProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *straight = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve *curves[3] = {straight, straight, straight};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(straight);
    return Saved(profile);
}

kotool::Picture Grey(uint32_t word) {
    kotool::Picture picture(4, 3);
    picture.pixels.fill(word);
    return picture;
}

TEST(ColourProfiles, ToSrgbThroughThePicturesProfile) {
    kotool::Picture linear = Grey(0x808080);
    linear.iccProfile = LinearProfile();
    std::string note;
    kotool::ToSrgb(linear, note);
    EXPECT_EQ(note, "");
    for (const uint32_t word : linear.pixels)
        for (int shift = 0; shift <= 16; shift += 8) EXPECT_NEAR(static_cast<int>(word >> shift & 0xFF), 188, 2);
    // Written with sRGB's profile, which Little CMS reads as RGB.
    ASSERT_FALSE(linear.iccProfile.empty());
    cmsHPROFILE written = cmsOpenProfileFromMem(linear.iccProfile.data(), static_cast<cmsUInt32Number>(linear.iccProfile.size()));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(cmsGetColorSpace(written), cmsSigRgbData);
    cmsCloseProfile(written);

    // sRGB into sRGB changes nothing (within rounding); no profile: as it is.
    kotool::Picture srgb = Grey(0x4080C0);
    srgb.iccProfile = Saved(cmsCreate_sRGBProfile());
    kotool::ToSrgb(srgb, note);
    for (const uint32_t word : srgb.pixels)
        for (int shift = 0; shift <= 16; shift += 8)
            EXPECT_NEAR(static_cast<int>(word >> shift & 0xFF), static_cast<int>(0x4080C0u >> shift & 0xFF), 1);
    kotool::Picture bare = Grey(0x123456);
    kotool::ToSrgb(bare, note);
    EXPECT_EQ(bare.pixels[0], 0x123456u);
    EXPECT_TRUE(bare.iccProfile.empty());

    // A profile Little CMS cannot read: dropped and said, the pixels as they were.
    kotool::Picture lying = Grey(0x808080);
    lying.iccProfile.assign(300, 9);
    kotool::ToSrgb(lying, note);
    EXPECT_NE(note.find("cannot be read"), std::string::npos);
    EXPECT_TRUE(lying.iccProfile.empty());
    EXPECT_EQ(lying.pixels[5], 0x808080u);
}

// Wide-gamut and odd matrix profiles, each against Little CMS's own
// transform of the same pixels: every channel within 1 of it, on pixels
// that reach every value of every channel, red and blue told apart.
TEST(ColourProfiles, ToSrgbAgreesWithLittleCms) {
    struct Case {
        const char *name;
        cmsCIExyY white;
        cmsCIExyYTRIPLE primaries;
        double gamma;
    };
    const Case cases[] = {
        {"ProPhoto", {0.3457, 0.3585, 1.0}, {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}, 1.8},
        {"Adobe RGB", {0.3127, 0.3290, 1.0}, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.2},
        {"swapped", {0.3127, 0.3290, 1.0}, {{0.15, 0.06, 1.0}, {0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}}, 1.0},
    };
    kotool::Picture source(256, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            source.pixels[static_cast<size_t>(y) * 256 + x] =
                static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>((x * 7 + y * 4) & 0xFF) << 8 |
                static_cast<uint32_t>((255 - x + y * 37) & 0xFF);
    for (const Case &c : cases) {
        cmsToneCurve *curve = cmsBuildGamma(nullptr, c.gamma);
        cmsToneCurve *curves[3] = {curve, curve, curve};
        const std::vector<uint8_t> profile = Saved(cmsCreateRGBProfile(&c.white, &c.primaries, curves));
        cmsFreeToneCurve(curve);
        kotool::Picture picture = source;
        picture.iccProfile = profile;
        std::string note;
        kotool::ToSrgb(picture, note);
        EXPECT_EQ(note, "") << c.name;
        cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(transform, nullptr);
        std::vector<uint32_t> theirs(source.pixels.begin(), source.pixels.end());
        cmsDoTransform(transform, theirs.data(), theirs.data(), static_cast<cmsUInt32Number>(theirs.size()));
        cmsDeleteTransform(transform);
        cmsCloseProfile(from);
        cmsCloseProfile(srgb);
        int worst = 0;
        for (size_t i = 0; i < theirs.size(); ++i)
            for (int shift = 0; shift <= 16; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>(picture.pixels[i] >> shift & 0xFF) -
                                                 static_cast<int>(theirs[i] >> shift & 0xFF)));
        EXPECT_LE(worst, 1) << c.name;
        EXPECT_EQ(picture.pixels[0] >> 24, 0u) << c.name;
    }
}

}  // namespace
