/*
 * Reads and writes photo-backup records on a connection that the caller has opened. Each public
 * method first checks the connection with usable(), then binds its arguments and runs one
 * statement; query() and count() serve the reads. URLs pass through urlKey() on the way in and
 * urlFromKeyText() on the way out, and dates through the matching pair in photodb, so that stored
 * text and lookups use one spelling. The table itself has to exist already.
 */
#include "lan/db/FileTable.h"

#include "lan/db/PhotoDbText.h"

namespace {

using Value = SqliteConnection::Value;

bool usable(const SqliteConnectionPtr& db) {
    return db && db->isOpen();
}

// A missing optional is bound as NULL, which keeps it apart from an empty string when the row is
// read back.
Value text(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

// Every write and lookup by URL must use this, or an escaped URL would miss its row: "a%20b" is
// stored, and searched for, as "a b".
Value urlKey(const std::optional<std::string>& url) {
    return url ? Value(photodb::urlKeyText(*url)) : Value();
}

Value date(const std::optional<core::WallTime>& d) {
    return d ? Value(photodb::dateText(*d)) : Value();
}

// Reads by column name, so it fits any "SELECT *" on FileTable. A URL or date that is NULL, or
// whose text gives no value, leaves the member empty while the rest of the row is kept.
FileTableItemPtr fromRow(const SqliteConnection::Row& row) {
    auto item = FileTableItem::create();
    item->ID = row.intForColumn("ID");
    auto url = row.stringForColumn("mUrl");
    item->mUrl = url ? photodb::urlFromKeyText(*url) : std::nullopt;
    item->mFileName = row.stringForColumn("mFileName");
    item->mCID = row.stringForColumn("mCID");
    item->mGCID = row.stringForColumn("mGCID");
    item->mFileSize = row.int64ForColumn("mFileSize");
    item->mLocalPath = row.stringForColumn("mLocalPath");
    item->mThumbnailPath = row.stringForColumn("mThumbnailPath");
    item->mGroup = row.stringForColumn("mGroup");
    item->mFileType = row.intForColumn("mFileType");
    auto created = row.stringForColumn("mCreateDate");
    item->mCreateDate = created ? photodb::dateFromText(*created) : std::nullopt;
    return item;
}

// Calls db without a check, so the caller has to test usable() first. The optional is filled on
// both paths here; nullopt comes from the public methods.
std::optional<FileTableItemList> query(const SqliteConnectionPtr& db, const char* sql, const std::vector<Value>& args) {
    FileTableItemList items;
    auto rows = db->executeQuery(sql, args);
    if (!rows) return items;
    for (const auto& row : *rows) items.push_back(fromRow(row));
    return items;
}

// Counts by fetching the matching rows, so the cost grows with the table. A failed statement
// counts as 0.
int32_t count(const SqliteConnectionPtr& db, const char* sql, const std::vector<Value>& args) {
    auto rows = db->executeQuery(sql, args);
    return rows ? static_cast<int32_t>(rows->size()) : 0;
}

}  // namespace

// Adds a row even when the URL is stored already, so callers that want one row per URL look it up
// first.
void FileTable::insertItem(const FileTableItemPtr& item, const SqliteConnectionPtr& db) {
    if (!item || !usable(db)) return;
    db->executeUpdate("INSERT INTO FileTable (mUrl,mFileName,mCID,mGCID,mFileSize,mLocalPath,mThumbnailPath,mGroup,"
                      "mFileType,mCreateDate) VALUES(?,?,?,?,?,?,?,?,?,?)",
                      {urlKey(item->mUrl), text(item->mFileName), text(item->mCID), text(item->mGCID),
                       Value(item->mFileSize), text(item->mLocalPath), text(item->mThumbnailPath), text(item->mGroup),
                       Value(static_cast<int64_t>(item->mFileType)), date(item->mCreateDate)});
}

// The URL is the last value because its mark stands in the WHERE clause, after the nine columns.
// An item without a URL binds NULL there, and "mUrl=NULL" matches no row.
void FileTable::updateItem(const FileTableItemPtr& item, const SqliteConnectionPtr& db) {
    if (!item || !usable(db)) return;
    db->executeUpdate("UPDATE FileTable SET mFileName=?,mCID=?,mGCID=?,mFileSize=?,mLocalPath=?,mThumbnailPath=?,"
                      "mGroup=?,mFileType=?,mCreateDate=? WHERE(mUrl=?)",
                      {text(item->mFileName), text(item->mCID), text(item->mGCID), Value(item->mFileSize),
                       text(item->mLocalPath), text(item->mThumbnailPath), text(item->mGroup),
                       Value(static_cast<int64_t>(item->mFileType)), date(item->mCreateDate), urlKey(item->mUrl)});
}

std::optional<FileTableItemList> FileTable::getItems(const SqliteConnectionPtr& db) {
    if (!usable(db)) return std::nullopt;
    return query(db, "SELECT * FROM FileTable", {});
}

std::optional<FileTableItemList> FileTable::getItemsURL(const SqliteConnectionPtr& db,
                                                        const std::optional<std::string>& url) {
    if (!usable(db) || !url) return std::nullopt;
    return query(db, "SELECT * FROM FileTable WHERE (mUrl=?)", {urlKey(url)});
}

// Different assets can share a CID, since nothing in the table makes it unique, so the answer is a
// list.
std::optional<FileTableItemList> FileTable::getItemsCid(const SqliteConnectionPtr& db,
                                                        const std::optional<std::string>& cid) {
    if (!usable(db) || !cid) return std::nullopt;
    return query(db, "SELECT * FROM FileTable WHERE (mCID=?)", {Value(*cid)});
}

int32_t FileTable::getItemsCount(const SqliteConnectionPtr& db) {
    if (!usable(db)) return 0;
    return count(db, "SELECT * FROM FileTable", {});
}

// A missing cid answers 0 and does not fall back to counting the whole table.
int32_t FileTable::getItemsCount(const SqliteConnectionPtr& db, const std::optional<std::string>& cid) {
    if (!usable(db) || !cid) return 0;
    return count(db, "SELECT * FROM FileTable WHERE (mCID=?)", {Value(*cid)});
}

// Removes the rows and keeps the table, so inserts go on working afterwards.
void FileTable::deleteItem(const SqliteConnectionPtr& db) {
    if (usable(db)) db->executeUpdate("DELETE FROM FileTable");
}

void FileTable::deleteItem(const SqliteConnectionPtr& db, const std::optional<std::string>& url) {
    // A missing URL deletes nothing; it must not turn into the overload that empties the table.
    if (usable(db) && url) db->executeUpdate("DELETE FROM FileTable WHERE (mUrl=?)", {urlKey(url)});
}

// Drops the table with its rows. DBSupport::createFileTable() has to run again before anything can
// be stored.
void FileTable::deleteTable(const SqliteConnectionPtr& db) {
    if (usable(db)) db->executeUpdate("DROP TABLE FileTable");
}
