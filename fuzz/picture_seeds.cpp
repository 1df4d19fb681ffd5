// Writes a small picture in each format the decoders read into a folder, as
// the starting corpus of the decoders' fuzz run.
#include <cstdio>
#include <string>
#include <vector>

#include "codecs.h"
#include "picture_io.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_seeds DIR\n");
        return 2;
    }
    kotool::Picture picture(5, 3);
    for (int i = 0; i < 15; ++i) {
        picture.pixels[i] = uint32_t(i * 0x110F07);
        picture.alpha.push_back(uint8_t(i * 17));
    }
    kotool::Picture opaque = picture;
    opaque.alpha.clear();
    // Two frames or pages each where the format holds many.
    kotool::Frames two;
    two.pictures = {picture, opaque};
    two.pictures[1].delay = 70;
    two.animation = true;
    const std::string folder = argv[1];
    try {
        kotool::WriteWholeFile(folder + "/seed.png", kotool::EncodePng(picture));
        kotool::WriteWholeFile(folder + "/seed.jpg", kotool::EncodeJpeg(opaque, 80));
        kotool::WriteWholeFile(folder + "/seed.bmp", kotool::EncodeBmp(opaque));
        kotool::WriteWholeFile(folder + "/seed.tif", kotool::EncodeTiff(two));
        kotool::WriteWholeFile(folder + "/seed.webp", kotool::EncodeWebp(two, 80));
        kotool::WriteWholeFile(folder + "/seed.gif", kotool::EncodeGif(two));
    } catch (const kotool::Failure &failure) {
        std::fprintf(stderr, "picture_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}
