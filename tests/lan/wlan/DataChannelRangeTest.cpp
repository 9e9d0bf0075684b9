// A ranged GET of the pairing path's data channel whose end is the largest number a server
// can write is served to the end of the file (no overflow).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>

#include "TempHome.h"
#include "lan/wlan/LwSTFPTransferAction.h"

TEST(LwSTFPTransferAction, RangeEndAtTheLargestNumberReadsToTheEnd) {
    kvtest::TempHome home;
    const std::string path = home.path() + "/a.txt";
    std::ofstream(path) << "0123456789";
    auto files = std::make_shared<LwFileCellManager>();
    auto cell = LwFileCell::create();
    cell->file_id = "C";
    cell->file_name = "a.txt";
    cell->file_path = path;
    cell->file_size = 10;
    files->addFile(cell);
    auto queue = std::make_shared<NSQueue>();
    LwSTFPTransferAction channel;
    channel.setPacketQueue(queue);
    channel.setSendFilesArray(files);
    ASSERT_TRUE(channel.openFile("C"));
    EXPECT_TRUE(channel.sendFileData("A", "B", "C", 4, std::numeric_limits<int64_t>::max()));
    auto packet = queue->dequeue();
    ASSERT_TRUE(packet);
    const std::string bytes(packet->Data.begin(), packet->Data.end());
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "456789");
}
