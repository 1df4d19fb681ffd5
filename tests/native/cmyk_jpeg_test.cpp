// CMYK JPEGs, as print workflows and Photoshop write them: read as RGB
// through their own profile, or by the plain formula without one, Adobe's
// inverted inks told from its marker, and the CMYK profile not carried onto
// the RGB pixels.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

#include "codecs.h"

namespace {

// A CMYK JPEG of 16 x 8 pixels, its left half one ink set and its right
// half another, at quality 100, with or without Adobe's marker.
std::vector<uint8_t> CmykJpeg(const uint8_t left[4], const uint8_t right[4], bool adobe, bool profile,
                              const std::vector<uint8_t> &icc = std::vector<uint8_t>(200, 7)) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = adobe;
    jpeg_start_compress(&info, TRUE);
    if (profile) jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned int>(icc.size()));
    uint8_t row[16 * 4];
    for (int x = 0; x < 16; ++x)
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = (x < 8 ? left : right)[c];
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(CmykJpeg, ReadAsRgbByThePlainFormula) {
    const uint8_t cyan[4] = {255, 0, 0, 0}, grey[4] = {0, 0, 0, 128};
    const struct {
        bool adobe;
        uint32_t left, right;  // 0x00RRGGBB
    } cases[] = {
        // Inks as they are: full cyan leaves no red; half black leaves half of white.
        {false, 0x00FFFF, 0x7F7F7F},
        // Adobe's inverted: 255 means no ink, so "cyan 255, black 0" is full black...
        {true, 0x000000, 0x000000},
    };
    for (const auto &c : cases) {
        for (const bool profile : {false, true}) {
            const kotool::Picture picture = kotool::DecodeJpeg(CmykJpeg(cyan, grey, c.adobe, profile));
            ASSERT_EQ(picture.width, 16);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint32_t got = picture.pixels[static_cast<size_t>(y) * 16 + x], want = x < 8 ? c.left : c.right;
                    for (int shift = 0; shift <= 16; shift += 8)
                        EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF), 2)
                            << (c.adobe ? "Adobe " : "") << x << "," << y;
                }
            EXPECT_TRUE(picture.iccProfile.empty()) << "a CMYK profile on RGB pixels";
            EXPECT_NE(picture.note.find("CMYK"), std::string::npos);
            // The profile here is no profile Little CMS can read.
            EXPECT_EQ(picture.note.find("cannot be used") != std::string::npos, profile);
        }
    }
    // ...and Adobe's "no ink anywhere" (all 255) is white.
    const uint8_t none[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255};
    const kotool::Picture adobe = kotool::DecodeJpeg(CmykJpeg(none, red, true, false));
    EXPECT_NEAR(static_cast<int>(adobe.pixels[0] & 0xFF), 255, 2);
    EXPECT_NEAR(static_cast<int>(adobe.pixels[8] >> 16 & 0xFF), 255, 2);  // inverted magenta, yellow: red
    EXPECT_NEAR(static_cast<int>(adobe.pixels[8] >> 8 & 0xFF), 0, 2);
}

// A CMYK profile that shows cyan ink as red and every other ink as nothing
// (no formula gives that), its lookup table sampled from sRGB.
int CyanAsRed(const cmsUInt16Number in[], cmsUInt16Number out[], void *toLab) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(in[0] >> 8), 0, 0};
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

std::vector<uint8_t> CyanAsRedProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *lookUp = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage *table = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    EXPECT_TRUE(cmsStageSampleCLut16bit(table, CyanAsRed, toLab, 0));
    cmsPipelineInsertStage(lookUp, cmsAT_BEGIN, table);
    EXPECT_TRUE(cmsWriteTag(profile, cmsSigAToB0Tag, lookUp));
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsPipelineFree(lookUp);
    cmsCloseProfile(profile);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return bytes;
}

TEST(CmykJpeg, ReadThroughItsOwnProfile) {
    // Cyan ink on the left, magenta on the right: through the profile red
    // and black, where the plain formula gives cyan and magenta.  Adobe's
    // inverted inks go through it the same once turned back.
    const std::vector<uint8_t> profile = CyanAsRedProfile();
    for (const bool adobe : {false, true}) {
        const uint8_t cyan[4] = {255, 0, 0, 0}, magenta[4] = {0, 255, 0, 0};
        uint8_t left[4], right[4];
        for (int c = 0; c < 4; ++c) {
            left[c] = adobe ? static_cast<uint8_t>(255 - cyan[c]) : cyan[c];
            right[c] = adobe ? static_cast<uint8_t>(255 - magenta[c]) : magenta[c];
        }
        const kotool::Picture picture = kotool::DecodeJpeg(CmykJpeg(left, right, adobe, true, profile));
        EXPECT_EQ(picture.note, "a CMYK JPEG is turned into RGB through its colour profile");
        for (const auto &[x, want] : {std::pair{2, 0xFF0000u}, {12, 0x000000u}}) {
            const uint32_t got = picture.pixels[static_cast<size_t>(3) * 16 + x];
            for (int shift = 0; shift <= 16; shift += 8)
                EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF), 3)
                    << (adobe ? "Adobe " : "") << x;
        }
        EXPECT_TRUE(picture.iccProfile.empty()) << "a CMYK profile on RGB pixels";
    }
}

}  // namespace
