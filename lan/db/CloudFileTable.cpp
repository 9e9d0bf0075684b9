/*
 * Maps cloud file records to database rows and back, and tells observers about inserts. The record
 * itself gives SMPDbUtil the table name, columns and values, so a blank one is enough to select or
 * delete. URLs pass through storedUrlText() both when written and when looked up, which makes an
 * escaped URL and its decoded form find the same row.
 */
#include "lan/db/CloudFileTable.h"

#include <algorithm>

#include "lan/db/TaskInfoTable.h"

namespace {
DbValue textOrNull(const std::string& s) { return s.empty() ? DbValue{} : DbValue{s}; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is not a hex digit, so the caller can test both digits before
    // combining them.
    return -1;
}
}  // namespace

std::string CloudFileTable::storedUrlText(const std::string& url) {
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        // Both digits must exist and be valid, otherwise the percent sign is kept: "a%20b" becomes
        // "a b" (2 * 16 + 0 = 32), while "%4" and "%zz" stay. Decoded output is not scanned again,
        // so "%2541" gives "%41".
        if (url[i] == '%' && i + 2 < url.size() && hexValue(url[i + 1]) >= 0 && hexValue(url[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

std::vector<DbValue> CloudFileTable::values() const {
    // The order must match fields() position by position. The id is not among them.
    return {textOrNull(storedUrlText(mUrl)),
            textOrNull(mFileName),
            textOrNull(mCID),
            textOrNull(mGCID),
            mFileSize,
            textOrNull(mLocalPath),
            textOrNull(mThumbnailPath),
            textOrNull(mGroup),
            mFileType,
            mCreateDate ? DbValue{TaskInfoTable::formatDate(*mCreateDate)} : DbValue{}};
}

int CloudFileTable::insertItem() {
    const int rc = SMPDbUtil::defaultSMPDb().insert(*this);
    std::vector<std::shared_ptr<IDbDataChangeObserver>> observers;
    {
        std::lock_guard<std::mutex> lock(mObserversLock);
        // Observers are called from a copy after the lock is released, so one may add or remove
        // observers in its callback without deadlock. Only those registered on this very record
        // are told.
        observers = mDatabaseDelegateArray;
    }
    for (const auto& o : observers) o->databaeDataChange();
    return rc;
}

std::optional<std::vector<std::shared_ptr<CloudFileTable>>> CloudFileTable::selectItem(const DbCondition& condition) {
    CloudFileTable t;
    auto rows = SMPDbUtil::defaultSMPDb().select(t, condition);
    // No value means the query failed; a query that matches nothing gives an empty vector.
    if (!rows) return std::nullopt;
    std::vector<std::shared_ptr<CloudFileTable>> out;
    for (const DbRow& r : *rows) {
        auto c = std::make_shared<CloudFileTable>();
        c->ID = r.integer("id");
        c->mUrl = r.text("mUrl");
        c->mFileName = r.text("mFileName");
        c->mCID = r.text("mCID");
        c->mGCID = r.text("mGCID");
        c->mFileSize = r.integer("mFileSize");
        c->mLocalPath = r.text("mLocalPath");
        c->mThumbnailPath = r.text("mThumbnailPath");
        c->mGroup = r.text("mGroup");
        c->mFileType = r.integer("mFileType");
        // A null date stays unset instead of being parsed from empty text.
        if (!r.isNull("mCreateDate")) c->mCreateDate = TaskInfoTable::parseDate(r.text("mCreateDate"));
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<std::vector<std::shared_ptr<CloudFileTable>>> CloudFileTable::selectItemWhereUrl(const std::string& url) {
    // Empty URLs are written by textOrNull() as an empty DbValue, not as text, so there is no text
    // to look for.
    if (url.empty()) return std::nullopt;
    return selectItem({"mUrl = ?", {storedUrlText(url)}});
}

std::optional<std::vector<std::shared_ptr<CloudFileTable>>> CloudFileTable::selectItemWhereCid(const std::string& cid) {
    if (cid.empty()) return std::nullopt;
    return selectItem({"mCID = ?", {cid}});
}

int CloudFileTable::updateItemWhereCid() {
    if (mCID.empty()) return -1;
    return updateItem({"mCID = ?", {mCID}});
}

int CloudFileTable::deleteAllItem() {
    CloudFileTable t;
    // The empty condition covers the whole table, so deleteItem() with an empty condition clears
    // it too.
    return SMPDbUtil::defaultSMPDb().deleteRows(t, {});
}

int CloudFileTable::updateItem(const DbCondition& condition) const {
    return SMPDbUtil::defaultSMPDb().update(*this, condition);
}

int CloudFileTable::deleteItem(const DbCondition& condition) const {
    return SMPDbUtil::defaultSMPDb().deleteRows(*this, condition);
}

void CloudFileTable::addDatabaseDelegate(const std::shared_ptr<IDbDataChangeObserver>& observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> lock(mObserversLock);
    // Duplicates are not filtered: an observer added twice is told twice, and one removal takes
    // out both entries.
    mDatabaseDelegateArray.push_back(observer);
}

void CloudFileTable::removeDatabaseDelegate(const std::shared_ptr<IDbDataChangeObserver>& observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> lock(mObserversLock);
    mDatabaseDelegateArray.erase(std::remove(mDatabaseDelegateArray.begin(), mDatabaseDelegateArray.end(), observer),
                                 mDatabaseDelegateArray.end());
}
