/*
 * Turns a library asset into a JPEG file and keeps the database row that lets a later request
 * reuse that file. On the writing side, writeCopy encodes first, then claims a name, then fills
 * the file, and reports success through Copy::written. On the reading side, takeRecordedCopy joins
 * recordedCopy, which checks the row against the disk, with adopt, which changes the item only
 * once that check has passed.
 */
#include "app/model/PhotoExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/KVFileUtility.h"
#include "common/kv_common.h"
#include "lan/db/FileTable.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Picture.h"

std::string PhotoExport::claimNewFile(const std::string& folder, const std::string& extension) {
    core::files::createDirectory(folder, true);
    // O_EXCL makes the name check and the creation one step, so two threads that draw the same
    // name cannot both get it. The loser sees EEXIST and draws again, up to 100 times; another
    // error, such as a full disk, ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = KVFileUtility::createRandomFileName(folder, extension);
        if (path.empty()) return {};
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

PhotoExport::Copy PhotoExport::writeCopy(const media::AssetPtr& asset, const std::string& folder, double fullQuality,
                                         double thumbnailQuality) {
    Copy out;
    if (!asset || asset->type() != media::AssetType::Photo) return out;
    std::optional<core::Bytes> jpeg;
    const auto& rep = asset->defaultRepresentation();
    if (auto full = rep.fullResolutionImage()) {
        jpeg = media::orientedImage(*full, rep.orientation()).encodeJpeg(fullQuality);
    } else if (auto thumb = asset->thumbnail()) {
        jpeg = thumb->toImage().encodeJpeg(thumbnailQuality);
    }
    if (!jpeg) {
        KV_LOG("Failed to create the image");
        return out;
    }
    // The name is claimed only after encoding has succeeded, so an asset without an image leaves
    // no empty file in the folder.
    out.path = claimNewFile(folder, "jpg");
    if (out.path.empty()) return out;
    if (!core::files::writeAtomically(out.path, *jpeg)) {
        // A copy that was not written is no copy: the claimed name goes and nothing points at it.
        KV_LOG("write to file failed.localPath:%s", out.path.c_str());
        core::files::removeItem(out.path);
        return Copy{};
    }
    out.written = true;
    // Size and CID are taken from the finished file, so both must come after the write. A CID that
    // cannot be computed becomes an empty string and the copy still counts as written.
    out.size = static_cast<uint64_t>(std::max<int64_t>(0, core::files::fileSize(out.path)));
    out.cid = kv_common::getCidWithFilePath(out.path).value_or("");
    auto slash = out.path.rfind('/');
    out.name = slash == std::string::npos ? out.path : out.path.substr(slash + 1);
    return out;
}

std::optional<FileItem> PhotoExport::recordedCopy(const SqliteConnectionPtr& db, const std::string& url) {
    if (!db) return std::nullopt;
    auto rows = FileTable::getItemsURL(db, url);
    if (!rows || rows->empty()) return std::nullopt;
    // Only the first row is tried: if its file is gone or does not load, the answer is no copy,
    // even when further rows exist for the URL.
    const auto& row = rows->front();
    if (!row->mLocalPath || !core::files::isRegularFile(*row->mLocalPath)) return std::nullopt;
    if (!gfx::Picture::fromFile(*row->mLocalPath)) return std::nullopt;
    FileItem copy;
    copy.mFileName = row->mFileName.value_or("");
    copy.mLocalPath = *row->mLocalPath;
    copy.mCID = row->mCID.value_or("");
    // A negative size becomes 0; cast directly, -1 would turn into 18446744073709551615.
    copy.mFileSize = static_cast<uint64_t>(std::max<int64_t>(0, row->mFileSize));
    copy.mFiltType = row->mFileType;
    return copy;
}

// The URL, group, creation date and upload status stay the item's own, since recordedCopy does not
// fill them in.
void PhotoExport::adopt(FileItem& item, const FileItem& copy) {
    item.mFileName = copy.mFileName;
    item.mLocalPath = copy.mLocalPath;
    item.mCID = copy.mCID;
    item.mFileSize = copy.mFileSize;
    item.mFiltType = copy.mFiltType;
}

bool PhotoExport::takeRecordedCopy(const SqliteConnectionPtr& db, FileItem& item) {
    auto copy = recordedCopy(db, item.mUrl);
    if (!copy) return false;
    adopt(item, *copy);
    return true;
}

void PhotoExport::record(const SqliteConnectionPtr& db, const FileItem& item) {
    if (!db) return;
    auto row = FileTableItem::create();
    row->mUrl = item.mUrl;
    row->mFileName = item.mFileName;
    row->mCID = item.mCID;
    row->mFileSize = static_cast<int64_t>(item.mFileSize);
    row->mLocalPath = item.mLocalPath;
    row->mGroup = item.mGroup;
    row->mFileType = item.mFiltType;
    row->mCreateDate = item.mCreateDate;
    // The lookup by URL picks between update and insert, so recording the same photo twice
    // rewrites its row and adds no second one.
    auto existing = FileTable::getItemsURL(db, item.mUrl);
    if (existing && !existing->empty()) FileTable::updateItem(row, db);
    else FileTable::insertItem(row, db);
}
