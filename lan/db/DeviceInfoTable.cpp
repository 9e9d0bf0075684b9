/*
 * Stores devices as rows of deviceInfo and reads them back as LwPeer objects. The static methods
 * check their arguments, build a DeviceInfoTable as the mapper and hand it to the default
 * SMPDbUtil, which asks it for table name, columns and values. Writes answer 0 for done or nothing
 * to do, and 1 for a failure.
 */
#include "lan/db/DeviceInfoTable.h"

namespace {
// Empty text is stored as NULL; DbRow::text() turns NULL back into an empty string, so the round
// trip is exact.
DbValue textOrNull(const std::string& s) { return s.empty() ? DbValue{} : DbValue{s}; }
}  // namespace

// The order must match fields(), since values are bound by position: the fifth, the product type,
// lands in mProductId. mDevice must be set; insertItem() and updateItem() check that before the
// database asks for values.
std::vector<DbValue> DeviceInfoTable::values() const {
    const LwDevice& d = *mDevice;
    return {textOrNull(d.getPeerId()), textOrNull(d.getDeviceName()), textOrNull(d.getIconPathModifyTime()),
            static_cast<int64_t>(d.getDeviceType()), static_cast<int64_t>(d.getProductType())};
}

int DeviceInfoTable::insertItem(const std::shared_ptr<LwDevice>& device) {
    if (!device) return 0;
    auto existing = selectItemWherePeerId(device->getPeerId());
    // Only a lookup that found a row stops the insert. nullopt, from a failed read or an empty
    // peer id, goes on to the write.
    if (existing && !existing->empty()) return 0;
    DeviceInfoTable t(device);
    return t.insertItem();
}

int DeviceInfoTable::insertItem() const {
    if (!mDevice) return 0;
    return SMPDbUtil::defaultSMPDb().insert(*this);
}

std::optional<std::vector<std::shared_ptr<LwPeer>>> DeviceInfoTable::selectItem(const DbCondition& condition) {
    // A mapper without a device is enough here, as a select uses the table name and not values().
    DeviceInfoTable t;
    auto rows = SMPDbUtil::defaultSMPDb().select(t, condition);
    if (!rows) return std::nullopt;
    std::vector<std::shared_ptr<LwPeer>> out;
    for (const DbRow& r : *rows) {
        auto p = LwPeer::create();
        p->mPeerId = r.text("mPeerId");
        p->mDeviceName = r.text("mDeviceName");
        p->mIconModifyTime = r.text("mModifyIcon");
        p->mDeviceType = static_cast<int32_t>(r.integer("mDeviceType"));
        p->mProductType = static_cast<int32_t>(r.integer("mProductId"));
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<std::vector<std::shared_ptr<LwPeer>>> DeviceInfoTable::selectItemWherePeerId(const std::string& peerId) {
    if (peerId.empty()) return std::nullopt;
    return selectItem({"mPeerId = ?", {peerId}});
}

// The rows are matched by peer id. mPeerId is among the columns written, so a device with another
// peer id also changes the key of the row.
int DeviceInfoTable::updateItemWhereTaskId(const std::string& peerId, const std::shared_ptr<LwDevice>& device) {
    if (peerId.empty() || !device) return 0;
    DeviceInfoTable t(device);
    return t.updateItem({"mPeerId = ?", {peerId}});
}

int DeviceInfoTable::deleteItemWherePeerId(const std::string& peerId) {
    if (peerId.empty()) return 0;
    DeviceInfoTable t;
    return t.deleteItem({"mPeerId = ?", {peerId}});
}

int DeviceInfoTable::updateItem(const DbCondition& condition) const {
    if (!mDevice) return 1;
    return SMPDbUtil::defaultSMPDb().update(*this, condition);
}

// A condition with empty SQL produces no WHERE and so deletes every row of the table.
int DeviceInfoTable::deleteItem(const DbCondition& condition) const {
    return SMPDbUtil::defaultSMPDb().deleteRows(*this, condition);
}
