#pragma once
// Rows of the table deviceInfo: the devices met in transfers (one row per peer id; an insert
// for a peer id that has a row writes nothing). Selects answer in ascending id.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lan/LwDevice.h"
#include "lan/LwPeer.h"
#include "lan/db/SMPDbUtil.h"

class DeviceInfoTable : public DbOperationDelegate {
public:
    DeviceInfoTable() = default;
    explicit DeviceInfoTable(std::shared_ptr<LwDevice> device) : mDevice(std::move(device)) {}

    std::string tableName() const override { return "deviceInfo"; }
    std::vector<std::string> fields() const override {
        return {"mPeerId", "mDeviceName", "mModifyIcon", "mDeviceType", "mProductId"};
    }
    std::vector<DbValue> values() const override;

    static int insertItem(const std::shared_ptr<LwDevice>& device);
    static std::optional<std::vector<std::shared_ptr<LwPeer>>> selectItem(const DbCondition& condition);
    static std::optional<std::vector<std::shared_ptr<LwPeer>>> selectItemWherePeerId(const std::string& peerId);
    // Rewrites the rows of that peer id from the device.
    static int updateItemWhereTaskId(const std::string& peerId, const std::shared_ptr<LwDevice>& device);
    static int deleteItemWherePeerId(const std::string& peerId);

    int insertItem() const;
    int updateItem(const DbCondition& condition) const;
    int deleteItem(const DbCondition& condition) const;

    std::shared_ptr<LwDevice> mDevice;
    int64_t ID = 0;
};
