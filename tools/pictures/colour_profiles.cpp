#include "colour_profiles.h"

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

std::vector<uint8_t> SrgbProfileBytes() {
    const Profile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size)) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size)) return {};
    return bytes;
}

}  // namespace

void ToSrgb(Picture &picture, std::string &note) {
    note.clear();
    if (picture.iccProfile.empty()) return;
    const Profile source(cmsOpenProfileFromMem(picture.iccProfile.data(),
                                               static_cast<cmsUInt32Number>(picture.iccProfile.size())));
    const Profile srgb(cmsCreate_sRGBProfile());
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
    for (size_t i = 0; i < count; ++i) words[i] &= 0x00FFFFFF;
    return true;
}

}  // namespace kotool
