/*
 * Loads local pictures, scales them with cairo, encodes them with libjpeg and writes the thumbnail
 * files as jobs on a worker thread. A request packs its paths and size into a GetterInfo and
 * queues a job, which loads, scales, encodes and writes in that order; a step that fails skips the
 * later ones. Of the two jobs, the box one also answers: it stores a result code and posts
 * onThumbFinish to the run loop recorded in the request. The GetterInfo is shared by both threads,
 * so its listener is read and replaced under a lock, which lets a request be cancelled while its
 * job waits.
 */
#include "lan/util/ThumbnailGetter.h"

#include <jpeglib.h>

#include <cairo.h>
#include <csetjmp>
#include <vector>

#include "cloud/scheduler/CkThread.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Picture.h"

GetterInfo::GetterInfo() : mCallerThread(core::RunLoop::currentShared()) {}

std::shared_ptr<GetterInfo> GetterInfo::initWithDefaultSize() {
    auto info = std::make_shared<GetterInfo>();
    info->mSize = {80, 60};
    return info;
}

// Returns a counted copy, so the caller can use the listener after the lock is released even if
// setListener() replaces it meanwhile.
std::shared_ptr<ILwThumbGetterObserver> GetterInfo::getListener() const {
    std::lock_guard<std::mutex> lock(mListenerLock);
    return mListener;
}

void GetterInfo::setListener(std::shared_ptr<ILwThumbGetterObserver> l) {
    std::lock_guard<std::mutex> lock(mListenerLock);
    mListener = std::move(l);
}

ThumbnailGetter& ThumbnailGetter::defaultGetterWithThread(cloud::CkThread* thread) {
    // The static is initialised once, even with several first callers, and is never deleted, so
    // the raw this captured by queued jobs stays valid.
    static ThumbnailGetter* instance = new ThumbnailGetter(thread ? thread : &cloud::CkThread::instance());
    return *instance;
}

void ThumbnailGetter::queue(std::function<void()> job) {
    mThread->perform(std::move(job));
}

void ThumbnailGetter::thumbnailWithLocalPath(const std::string& localPath, const std::string& thumbPath) {
    thumbnailWithLocalPath(localPath, thumbPath, gfx::Size{80, 60});
}

void ThumbnailGetter::thumbnailWithLocalPath(const std::string& localPath, const std::string& thumbPath,
                                             gfx::Size box) {
    // Made here and not inside the job, because the constructor records the run loop of the thread
    // it runs on. No listener is set, so the written file is the only result.
    auto info = std::make_shared<GetterInfo>();
    info->mLocalPath = localPath;
    info->mThumbPath = thumbPath;
    info->mSize = box;
    queue([this, info] { getthumbnailWithLocalPathWithGetterInfo(info); });
}

void ThumbnailGetter::thumbnailWithLocalPathType(const std::string& localPath, const std::string& thumbPath, int) {
    // The height of 0 has no effect: thumbnailWithImageFixedWidth() reads only the width and
    // derives the height from the picture.
    thumbnailWithLocalPathFixedWidth(localPath, thumbPath, gfx::Size{320, 0});
}

void ThumbnailGetter::thumbnailWithLocalPathFixedWidth(const std::string& localPath, const std::string& thumbPath,
                                                       gfx::Size size) {
    auto info = std::make_shared<GetterInfo>();
    info->mLocalPath = localPath;
    info->mThumbPath = thumbPath;
    info->mSize = size;
    queue([this, info] { getthumbnailWithLocalPathWithFixedWidthWithGetterInfo(info); });
}

void ThumbnailGetter::thumbnailWithGetterInfo(const std::shared_ptr<GetterInfo>& info) {
    if (!info) return;
    queue([this, info] { getthumbnailWithLocalPathWithGetterInfo(info); });
}

void ThumbnailGetter::cancelByGetterInfo(const std::shared_ptr<GetterInfo>& info) {
    // Clearing the listener is the whole cancellation. The job tests it after writing, and
    // onThumbFinish() tests it again, so a cancel made between the two still suppresses the call.
    if (info) info->setListener(nullptr);
}

namespace {

std::shared_ptr<const gfx::Picture> drawScaled(const gfx::Picture& image, int w, int h) {
    // A side can be cut to 0 when a very flat picture is shrunk: 4000 x 10 at width 320 gives a
    // height of 0.8, hence 0, and no thumbnail.
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The scale must be set before the source, because cairo places a source in the user space in
    // force when it is set. A picture 160 pixels wide drawn at w = 80 gets the factor 0.5.
    cairo_scale(cr, static_cast<double>(w) / image.pixelWidth(), static_cast<double>(h) / image.pixelHeight());
    cairo_set_source_surface(cr, image.cairoSurface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishes pending drawing so that the pixels can be read directly, as jpegData() does.
    cairo_surface_flush(s);
    return std::make_shared<gfx::Picture>(s, std::string());
}

struct JpegError {
    // Must stay the first member: libjpeg only knows a pointer to mgr, and onJpegError() casts
    // that pointer back to the whole struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. An error_exit handler must not
// return, so this one jumps back to the setjmp in jpegData().
void onJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(err->jump, 1);
}

bool writeThumb(const std::string& thumbPath, const std::string& data) {
    const std::string folder = core::files::deletingLastPathComponent(thumbPath);
    if (!folder.empty() && !core::files::isDirectory(folder)) core::files::createDirectory(folder, true);
    // Empty data means that encoding failed; refusing it here keeps an empty thumbnail file from
    // being written.
    return !data.empty() && core::files::writeFile(thumbPath, data.data(), data.size());
}

}  // namespace

std::shared_ptr<const gfx::Picture> ThumbnailGetter::thumbnailWithImageWithOutScale(
    const std::shared_ptr<const gfx::Picture>& image, gfx::Size box) {
    if (!image) return nullptr;
    const double iw = image->size().width, ih = image->size().height;
    const double w = box.width, h = box.height;
    // Pictures are never enlarged. The zero tests also protect the divisions by h and ih below.
    if (w > iw || h > ih || ih <= 0 || h <= 0) return image;
    double nw, nh;
    // The side that needs the larger factor decides. For an 80 x 60 box, a 100 x 200 picture (0.5
    // against 1.33) becomes 80 x 160, while 1600 x 900 (1.78) takes the else branch and becomes
    // 106 x 60 after the fraction is cut.
    if (w / h > iw / ih) {
        nw = w;
        nh = w * ih / iw;
    } else {
        nw = h * iw / ih;
        nh = h;
    }
    return drawScaled(*image, static_cast<int>(nw), static_cast<int>(nh));
}

std::shared_ptr<const gfx::Picture> ThumbnailGetter::thumbnailWithImageFixedWidth(
    const std::shared_ptr<const gfx::Picture>& image, gfx::Size size) {
    if (!image) return nullptr;
    const double iw = image->size().width, ih = image->size().height;
    const double w = size.width;
    if (w > iw || iw <= 0) return image;
    // The height follows the picture's aspect: 4000 x 3000 at width 320 gives 320 x 240.
    return drawScaled(*image, static_cast<int>(w), static_cast<int>(w * ih / iw));
}

std::string ThumbnailGetter::jpegData(const gfx::Picture& picture, int quality) {
    cairo_surface_t* s = picture.cairoSurface();
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    if (!px || w <= 0 || h <= 0) return {};

    jpeg_compress_struct cinfo{};
    JpegError err{};
    // The error manager must be in place before jpeg_create_compress(), which already reports its
    // own errors through it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Allocated before setjmp, so a jump back does not skip the vector's construction or
    // destruction.
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    // Returns 0 on the direct pass and 1 when onJpegError() jumps here. The zeroed cinfo lets the
    // destroy call work even if creation itself failed.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output buffer and leaves it to the caller to free.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so the input format is set first; the quality comes
    // afterwards because the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are stepped by the surface's stride, which is the distance in bytes between row
        // starts. A pixel is one native-endian 32-bit value, so the shifts work in either byte
        // order: 0xff102030 gives 0x10, 0x20, 0x30.
        const auto* src = reinterpret_cast<const uint32_t*>(px + static_cast<size_t>(cinfo.next_scanline) * stride);
        for (int x = 0; x < w; ++x) {
            // Premultiplied ARGB over black is what JPEG keeps of a transparent pixel.
            row[x * 3] = static_cast<unsigned char>((src[x] >> 16) & 0xff);
            row[x * 3 + 1] = static_cast<unsigned char>((src[x] >> 8) & 0xff);
            row[x * 3 + 2] = static_cast<unsigned char>(src[x] & 0xff);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // out and outSize are final only after jpeg_finish_compress(); the bytes are copied before the
    // buffer is freed.
    std::string data(reinterpret_cast<char*>(out), outSize);
    free(out);
    return data;
}

void ThumbnailGetter::getthumbnailWithLocalPathWithGetterInfo(const std::shared_ptr<GetterInfo>& info) {
    auto image = gfx::Picture::fromFile(info->mLocalPath);
    // Stays -1 if loading, scaling, encoding or writing fails, and becomes 0 only once the file is
    // written.
    int32_t code = -1;
    if (image) {
        auto thumb = thumbnailWithImageWithOutScale(image, info->mSize);
        // A picture returned unscaled is encoded too, so the thumbnail is a JPEG whatever the
        // source format.
        if (thumb && writeThumb(info->mThumbPath, jpegData(*thumb, 100))) code = 0;
    }
    // Stored before the post, so the listener finds the code already set.
    info->mErrCode = code;
    if (info->getListener()) {
        auto caller = info->getCallerThread();
        if (caller) caller->post([this, info] { onThumbFinish(info); });
    }
}

// Unlike the box job, this one neither sets mErrCode nor calls a listener; a failure shows only in
// the log.
void ThumbnailGetter::getthumbnailWithLocalPathWithFixedWidthWithGetterInfo(const std::shared_ptr<GetterInfo>& info) {
    auto image = gfx::Picture::fromFile(info->mLocalPath);
    if (!image) {
        KV_LOG("image is not exist");
        return;
    }
    auto thumb = thumbnailWithImageFixedWidth(image, info->mSize);
    if (!thumb || !writeThumb(info->mThumbPath, jpegData(*thumb, 100))) KV_LOG("getthumbnailWithLocalPath ERROR");
}

// Runs on the thread that created the request. A cancel made on that thread therefore falls wholly
// before or after this call.
void ThumbnailGetter::onThumbFinish(const std::shared_ptr<GetterInfo>& info) {
    if (auto l = info->getListener()) l->onThumbReturnwithGetterInfo(info);
}
