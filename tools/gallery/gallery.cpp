/*
 * Renders each effect over one picture and writes the results, with an HTML page that shows them,
 * into a folder. Gallery settles the source picture first, because the background, the thumbnail
 * size and the effects' inputs follow from its final width and height. It then sorts the effects
 * into sections and runs each at its defaults and once per sweep value, adding to two streams, the
 * contents list and the page body, which are joined at the end. A GalleryFiles object writes the
 * pictures and owns their clean-up: until Keep is called, leaving Gallery by an exception deletes
 * what was written.
 */
#include "gallery.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "effects.h"
#include "orientation.h"
#include "picture_io.h"
#include "sample.h"

namespace kotool {

namespace {

// The page's sections, in order; an effect not named here still has its
// place, under the last.
const std::vector<std::pair<std::string, std::vector<std::string>>> kGroups = {
    {"Tone and colour", {"brightness", "ambientlight", "hue", "inversion", "greyscale", "invert", "saturation", "tone",
                         "reducecolors", "gamma", "replacecolor", "replacecolors"}},
    {"Filters", {"blur", "antialias", "emboss", "engrave", "relief", "mosaic"}},
    {"Keyed and blended blits", {"transparentblt", "semitransparentblt", "alphablend", "bitblt", "stretchblt"}},
    {"Rotation, scaling and scrolling", {"rotate", "render", "zoom", "scroll"}},
    {"Lines, light and text", {"gridelines", "scanlines", "light", "drawtext", "text"}},
    {"The screen and the rest", {"screenshot"}},
};

// Thumbnails are at most this size, the picture's proportions kept.
constexpr int kThumbWidth = 240, kThumbHeight = 180;

// Works byte by byte, which leaves UTF-8 text whole, since no byte of a multi-byte character
// equals one of these four. The apostrophe is not replaced, so attributes filled with this text
// must stay in double quotes.
std::string Html(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// An empty param stands for the run at the defaults, whose caption is the export's name alone;
// value is then ignored.
std::string Caption(const Effect &effect, const std::string &param, const std::string &value) {
    return param.empty() ? effect.exportName : effect.exportName + " " + param + " = " + value;
}

// The mean of the pixels each thumbnail pixel covers.
Picture Thumbnail(const Picture &picture, int width, int height) {
    Picture thumb;
    thumb.width = width;
    thumb.height = height;
    thumb.pixels = PixelBuffer(thumb.width, thumb.height);
    for (int y = 0; y < height; ++y) {
        // Multiplied before dividing, in 64 bits so the product can't overflow. With 200 rows
        // going to 150, thumbnail row 1 covers source row 1 alone (200/150 to 400/150), while row
        // 2 covers rows 2 and 3 (400/150 to 600/150).
        const int top = static_cast<int>(int64_t{y} * picture.height / height);
        // Each box is at least one row high, which keeps the pixel count n below from being zero
        // when a picture is not shrunk in this direction.
        const int bottom = std::max(top + 1, static_cast<int>(int64_t{y + 1} * picture.height / height));
        for (int x = 0; x < width; ++x) {
            const int left = static_cast<int>(int64_t{x} * picture.width / width);
            const int right = std::max(left + 1, static_cast<int>(int64_t{x + 1} * picture.width / width));
            uint64_t sum[3] = {0, 0, 0};
            for (int v = top; v < bottom; ++v)
                for (int u = left; u < right; ++u) {
                    const uint32_t p = picture.pixels[static_cast<size_t>(v) * picture.width + u];
                    sum[0] += p >> 16 & 0xFF, sum[1] += p >> 8 & 0xFF, sum[2] += p & 0xFF;
                }
            const uint64_t n = uint64_t(bottom - top) * uint64_t(right - left);
            // Adding n / 2 rounds to the nearest value: two pixels of 10 and 11 give (21 + 1) / 2
            // = 11. A sum is at most 255 * n, so a channel can't spill into its neighbour. The top
            // byte comes out zero.
            thumb.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(
                (sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n);
        }
    }
    return thumb;
}

// The files a gallery has written so far; unless kept, they are removed
// again, so a gallery that fails leaves nothing half-made behind.
class GalleryFiles {
public:
    // The tighter of the two limits sets one scale for both sides, and 1.0 keeps a small picture
    // from being enlarged. For 320 x 200 the candidates are 0.75 and 0.9, so the thumbnails are
    // 240 x 150. Both sides must be above zero, as they are divisors here.
    GalleryFiles(std::string directory, int width, int height) : directory_(std::move(directory)) {
        const double scale = std::min({1.0, double(kThumbWidth) / width, double(kThumbHeight) / height});
        // Rounded to the nearest pixel, but never to nothing: a 2400 x 4 picture has scale 0.1,
        // and its height of 0.4 would round to 0.
        thumbWidth_ = std::max(1, static_cast<int>(width * scale + 0.5));
        thumbHeight_ = std::max(1, static_cast<int>(height * scale + 0.5));
        // A picture that already fits serves as its own thumbnail, and no second folder is made.
        thumbs_ = scale < 1.0;
    }
    ~GalleryFiles() {
        if (kept_) return;
        // The overloads taking an error code are used because an exception thrown from a
        // destructor during unwinding would end the program.
        std::error_code ignored;
        for (const std::string &name : written_) std::filesystem::remove(directory_ + "/" + name, ignored);
        // Comes after the files, since remove deletes a folder only when it is empty; a thumbs
        // folder with something else in it stays. The output folder itself is left in place too.
        if (thumbs_) std::filesystem::remove(directory_ + "/thumbs", ignored);
    }
    // A copy would have its own destructor and would delete files the other object still counts
    // on.
    GalleryFiles(const GalleryFiles &) = delete;
    GalleryFiles &operator=(const GalleryFiles &) = delete;
    // Writes the picture and its thumbnail; returns the thumbnail's name.
    std::string Write(const std::string &name, const Picture &picture) {
        // Recorded before the write, so the destructor also covers a name whose write throws. Keep
        // this order here and for the thumbnail below.
        written_.push_back(name);
        WritePicture(directory_ + "/" + name, picture);
        if (!thumbs_) return name;
        std::error_code error;
        // Repeated for each picture without harm: a folder that is already there is no error to
        // create_directories.
        std::filesystem::create_directories(directory_ + "/thumbs", error);
        // Relative to the output folder and with a forward slash, so the same string serves as the
        // path to write and as the image address in index.html.
        const std::string thumb = "thumbs/" + name;
        written_.push_back(thumb);
        WritePicture(directory_ + "/" + thumb, Thumbnail(picture, thumbWidth_, thumbHeight_));
        return thumb;
    }
    // Switches the destructor's removal off for good, so it belongs after the last write that can
    // fail.
    void Keep() { kept_ = true; }
    int thumbWidth() const { return thumbWidth_; }
    int thumbHeight() const { return thumbHeight_; }

private:
    std::string directory_;
    std::vector<std::string> written_;
    int thumbWidth_ = 0, thumbHeight_ = 0;
    bool thumbs_ = false, kept_ = false;
};

}  // namespace

// The last argument is the output folder, whether or not an input comes before it. A Failure from
// reading or writing leaves this function, while one from an effect is counted and reported; the
// return value is 0 even then.
int Gallery(const std::vector<std::string> &args, bool fullSize) {
    if (args.empty() || args.size() > 2)
        throw Failure("gallery: give an output directory (and optionally IN.png first)");
    const std::string directory = args.back();
    std::string note;
    // Upright fills in note while this initialiser runs, so note can be tested only afterwards.
    // Without an input it stays empty, which is why the message below may use args[0] as the
    // picture's name.
    Picture source =
        args.size() == 2 ? Flattened(Upright(ReadPicture(args[0]), note), 0xFFFFFF) : SamplePicture(320, 200);
    if (!note.empty()) std::cerr << "ko: " << args[0] << ": " << note << "\n";
    // Every effect is rendered at the picture's size, several times over:
    // a photograph is shown at a screen's width unless asked.
    if (!fullSize && source.width > kGalleryWidth) {
        // Only the width is limited, and the height follows it: 4000 x 3000 becomes 1024 x 768.
        // The built-in picture is 320 wide and never gets here, so args[0] is again an input's
        // name. The lower bound of 1 serves very wide, flat pictures.
        const int height = std::max(1, static_cast<int>(int64_t{source.height} * kGalleryWidth / source.width));
        source = Thumbnail(source, kGalleryWidth, height);
        std::cerr << "ko: " << args[0] << " is shown at " << kGalleryWidth << " x " << height
                  << " (--full-size for its own size)\n";
    }
    // Made after the shrinking, so that it has the same size as the picture laid over it.
    const Picture background = BackgroundPicture(source.width, source.height);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw Failure("cannot create " + directory + ": " + error.message());
    // Created once the folder exists and the source has its final size. From here on, an exception
    // removes the pictures written.
    GalleryFiles files(directory, source.width, source.height);

    // Each effect in its group; any the groups do not name, in the last.
    std::vector<std::pair<std::string, std::vector<const Effect *>>> groups;
    // A name FindEffect doesn't know is passed over, so a group can end up with no members; the
    // rendering loop then skips it.
    for (const auto &[title, names] : kGroups) {
        groups.push_back({title, {}});
        for (const std::string &name : names)
            if (const Effect *effect = FindEffect(name)) groups.back().second.push_back(effect);
    }
    // Membership is tested by address, which counts on FindEffect pointing into the same vector
    // that Effects() returns. An effect found under a different address would appear twice.
    for (const Effect &effect : Effects()) {
        bool placed = false;
        for (const auto &group : groups)
            placed = placed || std::count(group.second.begin(), group.second.end(), &effect);
        if (!placed) groups.back().second.push_back(&effect);
    }

    // Filled side by side in one pass over the effects, although the contents list stands before
    // the whole body in the page.
    std::ostringstream body, contents;
    // One size serves all the images. Stating it in the tags lets a browser reserve the space
    // before the pictures have loaded.
    const std::string size =
        " width=\"" + std::to_string(files.thumbWidth()) + "\" height=\"" + std::to_string(files.thumbHeight()) + "\"";
    // Each picture written with its thumbnail, then shown by it.
    std::map<std::string, std::string> thumbOf;
    // Must run before show for the same name: show looks the thumbnail up in thumbOf, and a
    // missing entry would give an image with an empty address.
    auto write = [&](const std::string &name, const Picture &shown) { thumbOf[name] = files.Write(name, shown); };
    auto show = [&](const std::string &name, const std::string &caption, const CallText *call) {
        body << "<figure><a href=\"" << name << "\"><img src=\"" << thumbOf[name] << "\"" << size << " alt=\""
             << Html(caption) << "\"></a><figcaption>" << Html(caption);
        if (call) {
            // The setup statements go first, one to a line, then the call, so the block can be
            // copied as it stands. It is escaped as a whole because code may hold quotes and
            // ampersands.
            std::string vb, c;
            for (const std::string &line : call->vbSetup) vb += line + "\n";
            for (const std::string &line : call->cSetup) c += line + "\n";
            body << "<details><summary>VB and C</summary><pre class=\"vb\" title=\"VB\">" << Html(vb + call->vb)
                 << "</pre><pre class=\"c\" title=\"C\">" << Html(c + call->c) << "</pre></details>";
        }
        body << "</figcaption></figure>\n";
    };
    write("source.png", source);
    write("background.png", background);
    write("colour-functions.png", ColourFunctionsPicture(source.width, source.height));
    contents << "<li><a href=\"#pictures\">The pictures and the colour functions</a></li>\n";
    body << "<section id=\"pictures\"><h2>The pictures and the colour functions</h2><div class=\"grid\">\n";
    show("source.png", "the picture", nullptr);
    show("background.png", "the background of the compositing effects", nullptr);
    show("colour-functions.png",
         "colour functions: koHSLtoRGB; koRGBtoHSL of koPaletteRGB, koCMYK and koPaletteIndex colours; "
         "koShadeColors of koRGB, koGetRed, koGetGreen, koGetBlue",
         nullptr);
    body << "</div></section>\n";

    int rendered = 0, failed = 0;
    for (const auto &[title, members] : groups) {
        if (members.empty()) continue;
        body << "<h2>" << Html(title) << "</h2>\n";
        contents << "<li>" << Html(title) << "<ul>";
        for (const Effect *effect : members) {
            // The link and the section's id below are both the export's name and must stay alike
            // for the contents list to work.
            contents << "<li><a href=\"#" << effect->exportName << "\">" << effect->exportName << "</a></li>";
            body << "<section id=\"" << effect->exportName << "\"><h3>" << effect->exportName << "</h3>\n<p>"
                 << Html(effect->summary) << "</p><div class=\"grid\">\n";
            // The first run has no values and so takes all the defaults. Each sweep value adds a
            // run that sets one parameter: effect "blur" with parameter "p" and value "3" would be
            // stored as blur-p-3.png.
            std::vector<std::pair<std::string, std::map<std::string, std::string>>> runs{{effect->name, {}}};
            for (const std::string &value : effect->sweepValues)
                runs.push_back({effect->name + "-" + effect->sweepParam + "-" + value, {{effect->sweepParam, value}}});
            for (const auto &[stem, values] : runs) {
                CallText call;
                Picture result;
                try {
                    // The source is passed as an lvalue, which selects the overload that leaves it
                    // intact for the next run. Effects that don't overlay get a null destination
                    // and work over a copy of the source.
                    result = Apply(*effect, values, source, effect->overlays ? &background : nullptr, &call);
                } catch (const Failure &failure) {
                    // One effect the system can't serve here (a screen shot
                    // without a screen) leaves the rest of the gallery standing.
                    std::cerr << "ko: " << failure.what() << "; the gallery goes on without it\n";
                    body << "<p>" << Html(failure.what()) << " here.</p>\n";
                    ++failed;
                    // Gives up the effect's remaining runs, so failed counts effects and not runs.
                    // Pictures it has already rendered stay on the page.
                    break;
                }
                // Outside the try block on purpose: an effect may fail alone, but a picture that
                // can't be written ends the whole gallery.
                write(stem + ".png", result);
                const auto found = values.find(effect->sweepParam);
                show(stem + ".png",
                     Caption(*effect, found == values.end() ? "" : effect->sweepParam,
                             found == values.end() ? "" : found->second),
                     &call);
                ++rendered;
            }
            body << "</div></section>\n";
        }
        contents << "</ul></li>\n";
    }

    std::ostringstream page;
    // The grid's columns are at least 16 pixels wider than a thumbnail, 256 for one of 240, and
    // the page fits as many as its width allows.
    page << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>ko.dll effects</title>\n"
         << "<style>body{font-family:sans-serif;background:#222;color:#ddd;margin:0 1em}a{color:#9cf}"
         << "nav{columns:3 16em;font-size:14px}nav ul{margin:0 0 .5em;padding-left:1.2em}"
         << ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(" << files.thumbWidth() + 16
         << "px,1fr));gap:8px}figure{margin:0}figcaption{font-size:12px}img{display:block;height:auto;max-width:100%}"
         << "summary{cursor:pointer;color:#9cf}pre{font-size:11px;background:#111;color:#cfc;padding:4px;margin:4px 0;"
         << "white-space:pre-wrap;user-select:all}</style></head><body>\n<h1>ko.dll effects</h1>\n"
         << "<p>Each thumbnail opens its picture; under it, the VB and the C code that made it: <code>picDest</code> and "
         << "<code>hdcDest</code> hold the background (or the picture itself), <code>picSrc</code> and "
         << "<code>hdcSrc</code> the picture.</p>\n<nav id=\"contents\"><ul>\n"
         << contents.str() << "</ul></nav>\n" << body.str() << "</body></html>\n";
    // The page last, replaced whole: a gallery is there complete or not at all.
    const std::string html = page.str();
    WriteWholeFile(directory + "/index.html", std::vector<uint8_t>(html.begin(), html.end()));
    // Only now are the pictures safe from the destructor; called before the page is written, a
    // failure there would leave pictures without a page.
    files.Keep();
    std::cout << "ko gallery: " << rendered << " pictures in " << directory << "/index.html";
    if (failed) std::cout << " (" << failed << " effect" << (failed > 1 ? "s" : "") << " failed)";
    std::cout << "\n";
    return 0;
}

}  // namespace kotool
