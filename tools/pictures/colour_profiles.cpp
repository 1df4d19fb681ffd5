/*
 * Converts pixels from the colours of an embedded profile to sRGB through Little CMS. ToSrgb works
 * in place, by the quicker MatrixShaper tables where the profile allows them and by a general
 * transform otherwise; when neither can be built it drops the profile and says so in the note.
 * After a conversion the picture carries an sRGB profile in place of its own. CmykThroughProfile
 * does the like for CMYK inks, writing into a separate array of words. Converted words leave both
 * with the byte above red cleared.
 */
#include "colour_profiles.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <lcms2.h>

namespace kotool {

namespace {

struct ProfileCloser {
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
struct TransformCloser {
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformCloser>;

// Our words in memory: B, G, R and a fourth byte that is no channel.
constexpr cmsUInt32Number kWords = TYPE_BGRA_8;

// The first save, given no buffer, only reports the size; the second fills a buffer of that size.
// Any failure returns no bytes, which leaves the converted picture without a profile.
std::vector<uint8_t> SrgbProfileBytes() {
    const Profile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size)) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size)) return {};
    return bytes;
}

// A matrix-shaper profile (most cameras' and editors' RGB profiles: sRGB,
// Adobe RGB, ProPhoto) into sRGB by tables, as Little CMS builds the same
// transform but some five times faster on our words: each channel's curve
// sampled at its 256 values, the 3 x 3 matrix from the source's colorants to
// sRGB's (both adapted to D50 in the profiles), and sRGB's curve inverted
// over 16384 steps of light.
class MatrixShaper {
public:
    // False where the profile lacks a colorant or a curve.
    bool Build(cmsHPROFILE source, cmsHPROFILE srgb) {
        double from[3][3], to[3][3];
        if (!Colorants(source, from) || !Colorants(srgb, to)) return false;
        double inverse[3][3];
        if (!Inverted(to, inverse)) return false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double sum = 0;
                // Colorants take linear RGB to XYZ, so applying the inverse of sRGB's after the
                // source's leads from source light through XYZ to sRGB light. A source with sRGB's
                // own colorants gives about the identity.
                for (int k = 0; k < 3; ++k) sum += inverse[i][k] * from[k][j];
                matrix_[i][j] = static_cast<float>(sum);
            }
        const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int c = 0; c < 3; ++c) {
            // The curve belongs to the profile and is not freed here, unlike the reversed one
            // below.
            const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(source, curves[c]));
            if (!curve) return false;
            for (int v = 0; v < 256; ++v)
                light_[c][v] = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0));
        }
        // sRGB has one curve for all three channels, so red's serves for green and blue.
        const auto *srgbCurve = static_cast<const cmsToneCurve *>(cmsReadTag(srgb, cmsSigRedTRCTag));
        if (!srgbCurve) return false;
        std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve *)> reverse(cmsReverseToneCurve(srgbCurve), cmsFreeToneCurve);
        if (!reverse) return false;
        for (int i = 0; i < kSteps; ++i) {
            const float v = cmsEvalToneCurveFloat(reverse.get(), static_cast<cmsFloat32Number>(i) / (kSteps - 1));
            // Adding 0.5 rounds to the nearest value: v = 0.5 gives 128. The clamp keeps the
            // conversion to a byte in range.
            encoded_[i] = static_cast<uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
        }
        return true;
    }

    void Run(uint32_t *words, size_t count) const {
        const float top = kSteps - 1;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t w = words[i];
            const float r = light_[0][(w >> 16) & 0xFF], g = light_[1][(w >> 8) & 0xFF], b = light_[2][w & 0xFF];
            uint32_t out = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = matrix_[c][0] * r + matrix_[c][1] * g + matrix_[c][2] * b;
                // Light outside sRGB's range is cut to 0 or 1 first, which keeps the index inside
                // the table: 0.5 becomes 8192, and 1 becomes 16383.5, cut to 16383, the last step.
                const float at = std::clamp(v, 0.0f, 1.0f) * top + 0.5f;
                out = out << 8 | encoded_[static_cast<int>(at)];
            }
            words[i] = out;
        }
    }

private:
    static constexpr int kSteps = 16384;

    static bool Colorants(cmsHPROFILE profile, double m[3][3]) {
        const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        for (int c = 0; c < 3; ++c) {
            const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tags[c]));
            if (!xyz) return false;
            // One colorant per column, with rows X, Y and Z, so the matrix multiplies a column of
            // r, g, b.
            m[0][c] = xyz->X, m[1][c] = xyz->Y, m[2][c] = xyz->Z;
        }
        return true;
    }
    static bool Inverted(const double m[3][3], double out[3][3]) {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (std::abs(det) < 1e-9) return false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Taking the indices in a cycle gives each cofactor its sign without a separate
                // factor. Rows come from j and columns from i, the transpose an inverse needs.
                const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
                out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
            }
        return true;
    }

    float matrix_[3][3];
    float light_[3][256];
    uint8_t encoded_[kSteps];
};

}  // namespace

void ToSrgb(Picture &picture, std::string &note) {
    note.clear();
    if (picture.iccProfile.empty()) return;
    const Profile source(cmsOpenProfileFromMem(picture.iccProfile.data(),
                                               static_cast<cmsUInt32Number>(picture.iccProfile.size())));
    const Profile srgb(cmsCreate_sRGBProfile());
    if (source && srgb && cmsGetColorSpace(source.get()) == cmsSigRgbData &&
        cmsIsMatrixShaper(source.get())) {
        auto tables = std::make_unique<MatrixShaper>();
        // Build finishes before any pixel changes, so when it refuses, the transform below still
        // starts from the original words.
        if (tables->Build(source.get(), srgb.get())) {
            tables->Run(picture.pixels.data(), picture.pixels.size());
            picture.iccProfile = SrgbProfileBytes();
            return;
        }
    }
    const Transform transform(source && srgb && cmsGetColorSpace(source.get()) == cmsSigRgbData
                                  ? cmsCreateTransform(source.get(), kWords, srgb.get(), kWords,
                                                       INTENT_PERCEPTUAL, 0)
                                  : nullptr);
    if (!transform) {
        note = "its colour profile cannot be read: dropped, the pixels taken as sRGB";
        picture.iccProfile.clear();
        return;
    }
    const size_t width = static_cast<size_t>(picture.width);
    for (int y = 0; y < picture.height; ++y) {
        uint32_t *row = picture.pixels.data() + static_cast<size_t>(y) * width;
        cmsDoTransform(transform.get(), row, row, static_cast<cmsUInt32Number>(width));
    }
    for (uint32_t &word : picture.pixels) word &= 0x00FFFFFF;
    picture.iccProfile = SrgbProfileBytes();
}

// Reads four bytes of ink per pixel for `count` pixels. On false, `words` is untouched, so the
// caller can still convert the inks another way.
bool CmykThroughProfile(const std::vector<uint8_t> &profile, const uint8_t *inks, uint32_t *words, size_t count,
                        bool inverted) {
    const Profile source(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!source || !srgb || cmsGetColorSpace(source.get()) != cmsSigCmykData) return false;
    // Adobe's inverted inks are CMYK with each value flipped.
    const Transform transform(cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(),
                                                 kWords, INTENT_PERCEPTUAL, 0));
    if (!transform) return false;
    cmsDoTransform(transform.get(), inks, words, static_cast<cmsUInt32Number>(count));
    // The transform treats the fourth byte as an extra channel and does not set it, so whatever
    // `words` held there before is removed.
    for (size_t i = 0; i < count; ++i) words[i] &= 0x00FFFFFF;
    return true;
}

}  // namespace kotool
