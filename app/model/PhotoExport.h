#pragma once
// PhotoExport: the JPEG copy of a photo-library asset in a local folder and its photo-backup
// record. writeCopy runs on any thread (it decodes one full-resolution picture, encodes it and
// writes it under a new name taken with O_CREAT|O_EXCL); the record functions use "old.db" and
// belong to the main thread.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/FileItem.h"
#include "lan/db/SqliteConnection.h"
#include "platform/media/PhotoLibrary.h"

struct PhotoExport {
    struct Copy {
        bool written = false;
        std::string path;
        std::string name;
        std::string cid;
        uint64_t size = 0;
    };
    // A JPEG copy of a photo: the full-resolution picture turned upright at fullQuality, or the
    // thumbnail at thumbnailQuality when there is none. Nothing is left behind for an asset that
    // gives no image or a copy that could not be written.
    static Copy writeCopy(const media::AssetPtr& asset, const std::string& folder, double fullQuality = 1.0,
                          double thumbnailQuality = 0.8);
    // A path in folder that this call created empty (never one that existed); empty on failure.
    static std::string claimNewFile(const std::string& folder, const std::string& extension);

    // The copy recorded first for an asset URL, when its file is there and loads as a picture
    // (any thread).
    static std::optional<FileItem> recordedCopy(const SqliteConnectionPtr& db, const std::string& url);
    // The item takes over that copy's name, path, CID, size and type.
    static void adopt(FileItem& item, const FileItem& copy);
    static bool takeRecordedCopy(const SqliteConnectionPtr& db, FileItem& item);
    // Writes the item's row: the row of its URL is rewritten, else one is inserted.
    static void record(const SqliteConnectionPtr& db, const FileItem& item);
};
