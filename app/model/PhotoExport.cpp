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

PhotoExport::Copy PhotoExport::writeCopy(const media::AssetPtr& asset, const std::string& folder) {
    Copy out;
    if (!asset || asset->type() != media::AssetType::Photo) return out;
    std::optional<core::Bytes> jpeg;
    const auto& rep = asset->defaultRepresentation();
    if (auto full = rep.fullResolutionImage()) {
        jpeg = media::orientedImage(*full, rep.orientation()).encodeJpeg(1.0);
    } else if (auto thumb = asset->thumbnail()) {
        jpeg = thumb->toImage().encodeJpeg(0.8);
    }
    if (!jpeg) return out;
    out.path = claimNewFile(folder, "jpg");
    if (out.path.empty()) return out;
    if (!core::files::writeAtomically(out.path, *jpeg)) KV_LOG("photo copy not written: %s", out.path.c_str());
    out.written = true;
    out.size = static_cast<uint64_t>(std::max<int64_t>(0, core::files::fileSize(out.path)));
    out.cid = kv_common::getCidWithFilePath(out.path).value_or("");
    auto slash = out.path.rfind('/');
    out.name = slash == std::string::npos ? out.path : out.path.substr(slash + 1);
    return out;
}

bool PhotoExport::takeRecordedCopy(const SqliteConnectionPtr& db, FileItem& item) {
    if (!db) return false;
    auto rows = FileTable::getItemsURL(db, item.mUrl);
    if (!rows || rows->empty()) return false;
    const auto& row = rows->front();
    if (!row->mLocalPath || !core::files::exists(*row->mLocalPath)) return false;
    if (!gfx::Picture::fromFile(*row->mLocalPath)) return false;
    item.mFileName = row->mFileName.value_or("");
    item.mLocalPath = *row->mLocalPath;
    item.mCID = row->mCID.value_or("");
    item.mFileSize = static_cast<uint64_t>(std::max<int64_t>(0, row->mFileSize));
    item.mFiltType = row->mFileType;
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
    auto existing = FileTable::getItemsURL(db, item.mUrl);
    if (existing && !existing->empty()) FileTable::updateItem(row, db);
    else FileTable::insertItem(row, db);
}
