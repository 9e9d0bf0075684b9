// One page of the picture viewer against the JPEG library's own reduced decode of the same file.
//   ours:    the album slides to the next of 20 received 12-megapixel JPEGs (4000 x 3000) and
//            draws the screen: the file read, its measure, the decode at the page's size, the
//            picture made for drawing, the page's layout and the drawn frame.
//   library: libjpeg-turbo reads the same file from memory at the reduced size our page asks
//            for (the strongest of 1/8, 1/4, 1/2 that still covers the page), to plain RGB rows,
//            after the file is read - nothing else.
// The two run in interleaved rounds (each round starts with the other side), and the medians
// of each and of the rounds' ratios are printed. Goal: the page at most 1.1 x the library.
//   build/bench/bench_picture_page [rounds=15] [pages_per_round=10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CameraJpeg.h"  // brings <jpeglib.h>
#include "app/viewers/imageshow/KQImageAlbum.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Surface.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 20;
constexpr int kWidth = 4000, kHeight = 3000;

struct Received : KQImageAlbumDelegate {
    std::vector<std::string> paths;
    int32_t imageTotalCount() override { return int32_t(paths.size()); }
    std::optional<std::string> imageLocalPathAtIndex(int32_t i) override {
        if (i < 0 || size_t(i) >= paths.size()) return std::nullopt;
        return paths[size_t(i)];
    }
};

// The library alone: the file's bytes, then a reduced decode to RGB rows.
std::pair<int, int> libraryDecode(const std::string& path, unsigned denom, std::vector<uint8_t>& out) {
    auto bytes = core::files::readFile(path);
    if (!bytes) return {0, 0};
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes->data(), static_cast<unsigned long>(bytes->size()));
    jpeg_read_header(&c, TRUE);
    c.scale_num = 1;
    c.scale_denom = denom;
    jpeg_start_decompress(&c);
    const size_t stride = size_t(c.output_width) * c.output_components;
    out.resize(stride * c.output_height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW rows[16];
        const int n = int(std::min<JDIMENSION>(16, c.output_height - c.output_scanline));
        for (int i = 0; i < n; ++i) rows[i] = out.data() + (size_t(c.output_scanline) + size_t(i)) * stride;
        jpeg_read_scanlines(&c, rows, JDIMENSION(n));
    }
    const std::pair<int, int> size{int(c.output_width), int(c.output_height)};
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return size;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int pagesPerRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    core::setLogEnabled(false);
    char tmpl[] = "/tmp/kv-bench-picture-page-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    auto owner = std::make_shared<Received>();
    const std::string first = dir + "/IMG_0000.jpg";
    if (!bench::writeCameraJpeg(first, kWidth, kHeight)) return 1;
    owner->paths.push_back(first);
    for (int i = 1; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
        std::filesystem::copy_file(first, dir + name);
        owner->paths.push_back(dir + name);
    }

    auto window = ui::Window::create();
    auto album = KQImageAlbum::initWithAlbumFrame({0, 0, 320, 460});
    album->setImageSize({320, 460});
    album->setDelegate(owner);
    album->view()->setFrame({0, 20, 320, 460});
    window->addSubview(album->view());
    window->makeKeyAndVisible();
    album->tilePages();
    auto surface = gfx::Surface::create(320, 480);
    ui::Renderer::renderScreenInto(*surface, 1);

    // The reduction the page asks of the library: the picture it holds tells.
    std::string shown;
    for (const auto& page : album->visiblePages)
        if (page && page->imageView) shown = page->imageView->pictureForDump();
    const int shownWidth = shown.empty() ? 0 : std::atoi(shown.c_str());
    unsigned denom = 8;
    while (denom > 1 && (kWidth + int(denom) - 1) / int(denom) < shownWidth) denom /= 2;

    int32_t index = 0;
    std::vector<uint8_t> rgb;
    std::vector<double> pageMs, libraryMs, ratios;
    std::pair<int, int> librarySize;
    auto runPages = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < pagesPerRound; ++i) {
            index = (index + 1) % kPictures;
            album->slideToIndex(index, false);
            album->tilePages();
            ui::Renderer::renderScreenInto(*surface, 1);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / pagesPerRound;
    };
    auto runLibrary = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < pagesPerRound; ++i) librarySize = libraryDecode(owner->paths[size_t(i % kPictures)], denom, rgb);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / pagesPerRound;
    };
    for (int r = 0; r < rounds; ++r) {
        double page = 0, library = 0;
        if (r % 2 == 0) {
            page = runPages();
            library = runLibrary();
        } else {
            library = runLibrary();
            page = runPages();
        }
        pageMs.push_back(page);
        libraryMs.push_back(library);
        ratios.push_back(page / library);
    }
    album.reset();
    window.reset();
    ui::Application::shared().resetForTesting();
    std::filesystem::remove_all(dir);

    std::printf("picture page vs libjpeg's own reduced decode, %d JPEGs of %dx%d, %d rounds of %d pages, medians\n",
                kPictures, kWidth, kHeight, rounds, pagesPerRound);
    std::printf("  the page's picture              %s\n", shown.c_str());
    std::printf("  library decode at 1/%u (%dx%d)  %7.2f ms\n", denom, librarySize.first, librarySize.second,
                median(libraryMs));
    std::printf("  page: slide, decode, draw       %7.2f ms\n", median(pageMs));
    std::printf("  ratio page / library            %7.2f  (goal <= 1.10)\n", median(ratios));
    return 0;
}
