// The bare pass of a batch: each JPEG read, decoded to 4-byte pixels,
// encoded again at quality 90 and written, by N threads taking the files in
// turn, with libjpeg-turbo and nothing else.  What this gets from N threads
// is what the machine gives a batch; `ko apply ... -j N` is read against it.
//
//     ko_bare_batch JOBS OUT_DIR FILE...      prints the seconds taken
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

std::vector<unsigned char> ReadFile(const char *path) {
    std::vector<unsigned char> bytes;
    if (FILE *file = std::fopen(path, "rb")) {
        unsigned char chunk[1 << 16];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    return bytes;
}

// libjpeg's own error handling (a message and exit) is enough here: the
// inputs are the benchmark's own pictures.
void Decode(const std::vector<unsigned char> &jpeg, std::vector<unsigned char> &pixels, int &width, int &height) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    pixels.resize(static_cast<size_t>(width) * height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(info.output_scanline) * width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void EncodeAndWrite(const std::vector<unsigned char> &pixels, int width, int height, const std::string &path) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(pixels.data()) + static_cast<size_t>(info.next_scanline) * width * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(out, 1, size, file);
        std::fclose(file);
    }
    std::free(out);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ko_bare_batch JOBS OUT_DIR FILE...\n");
        return 1;
    }
    const int jobs = std::max(1, std::atoi(argv[1]));
    const std::string folder = argv[2];
    const int first = 3, count = argc - first;
    std::atomic<int> next{0};
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        std::vector<unsigned char> pixels;
        for (int i; (i = next.fetch_add(1)) < count;) {
            int width = 0, height = 0;
            Decode(ReadFile(argv[first + i]), pixels, width, height);
            EncodeAndWrite(pixels, width, height, folder + "/bare" + std::to_string(i) + ".jpg");
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < jobs; ++i) threads.emplace_back(work);
    work();
    for (std::thread &thread : threads) thread.join();
    std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
