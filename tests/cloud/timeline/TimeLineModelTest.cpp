// The timeline's documents and its record model read from replies.
#include <gtest/gtest.h>

#include "cloud/protocol/box/CkCommandDocuments.h"
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "cloud/protocol/model/ImageSizeInfo.h"
#include "cloud/protocol/model/TimeLine.h"
#include "cloud/tools/XMLParser.h"

using namespace cloud;

namespace {

// Compares request documents with literal XML, then feeds literal replies to the model factories,
// with no network involved. The first three tests call the doc:: builders with kSession and look
// for exact text, so attribute order, spacing and line ends count. The other four build a reply
// with reply(), pass the parsed dictionary to a static create function and check the fields or the
// absence of a model. The tests share only constants, so they can run in any order.
const doc::Session kSession{"42", "disk-s", "AABBCCDDEEFF000V"};
const char* kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n";

// Puts the response inside the envelope the factories expect, with the command type and status as
// attributes of Command. The strings are joined in without escaping, so a caller has to pass
// well-formed XML.
core::Value reply(const std::string& type, const std::string& status, const std::string& response) {
    return XMLParser::dictionaryForXMLString("<Vantrel version=\"1.0\"><Command type=\"" + type + "\" status=\"" +
                                             status + "\">" + response + "</Command></Vantrel>");
}

}  // namespace

TEST(TimeLineDocuments, MemoIsEscapedAndSizedInBytesBeforeEscaping) {
    // Each of these characters takes three bytes in UTF-8, so memo_size below is 4 * 3 = 12, not
    // 4. The content itself goes out as raw UTF-8, not as character references.
    std::string memo = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";  // four Chinese characters
    std::string d = doc::timelineMemo(kSession, memo, "B1");
    EXPECT_EQ(d, std::string(kHead) + "<Command type=\"commit_batch_req\">\n" +
                     "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\" >\n" +
                     "<action type=\"add\" batch_id=\"B1\" class=\"memo\" memo_size=\"12\" memo_content=\"" + memo +
                     "\" />\n</Request>\n</Command>\n</Vantrel>\r\n");
    // The size counts the text before escaping: these four bytes grow to sixteen as
    // a&amp;&lt;&quot;, yet memo_size stays 4.
    std::string esc = doc::timelineMemo(kSession, "a&<\"", "B1");
    EXPECT_NE(esc.find("memo_size=\"4\" memo_content=\"a&amp;&lt;&quot;\""), std::string::npos);
}

TEST(TimeLineDocuments, ListPagesOfFifty) {
    // Pages count from 1, so the first page has offset 0. netdisk_num_file limits how many files
    // come with each batch in the list.
    EXPECT_EQ(doc::timelineList(kSession, 1),
              std::string(kHead) + "<Command type=\"list_batch_req\">\n" +
                  "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\" class=\"\" "
                  "netdisk_num_file=\"1\" offset=\"0\" max=\"50\" desc=\"true\" />\n</Command>\n</Vantrel>\r\n");
    // The offset is (page - 1) * 50, which for page 3 gives 100.
    EXPECT_NE(doc::timelineList(kSession, 3).find("offset=\"100\" max=\"50\""), std::string::npos);
    // Batch files page the same way, so page 2 starts at 50. The batch id is escaped too, since it
    // is placed in an attribute.
    EXPECT_EQ(doc::timelineBatchFiles(kSession, "B&1", 2),
              std::string(kHead) + "<Command type=\"stat_netdisk_batch_req\">\n" +
                  "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\" batch_id=\"B&amp;1\" "
                  "offset=\"50\" max=\"50\" desc=\"true\" />\n</Command>\n</Vantrel>\r\n");
}

TEST(TimeLineDocuments, AudioNetdiskDeleteAndPictureSizes) {
    // Only the markup character in the path changes; the Chinese folder name stays as it is. The
    // record length is written just as given.
    EXPECT_NE(doc::timelineAudio(kSession, "/录音/a&b.aac", 61000, "B")
                  .find("<action type=\"add\" batch_id=\"B\" class=\"audio\" path=\"/录音/a&amp;b.aac\" "
                        "record_length=\"61000\" />\n</Request>\n"),
              std::string::npos);
    // A netdisk commit carries two types: the outer one says a record is added, action_type says
    // what happened to the file.
    EXPECT_NE(doc::timelineNetdisk(kSession, "/x.jpg", "B")
                  .find("<action type=\"add\" batch_id=\"B\" class=\"netdisk\" action_type=\"add_file\" "
                        "path=\"/x.jpg\" />\n"),
              std::string::npos);
    // One call covers several batches, with one rm action per id in the order given. The closing
    // tag in the expected text shows that nothing follows the third.
    EXPECT_NE(doc::timelineDelete(kSession, {"b1", "b2", "b3"})
                  .find("<action type=\"rm\" batch_id=\"b1\" />\n<action type=\"rm\" batch_id=\"b2\" />\n"
                        "<action type=\"rm\" batch_id=\"b3\" />\n</Request>\n"),
              std::string::npos);
    // An empty list still gives a complete document with an open and a closed Request. The two
    // spaces before the bracket are part of the expected text.
    EXPECT_EQ(doc::timelineImageInfo(kSession, {}),
              std::string(kHead) + "<Command type=\"image_info_req\">\n" +
                  "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\"  >\n"
                  "</Request>\n</Command>\n</Vantrel>\r\n");
    // Each picture becomes one node, and its section is escaped like any other attribute.
    EXPECT_NE(doc::timelineImageInfo(kSession, {{"GC1", "jpg", "s<1"}})
                  .find("<node gcid=\"GC1\" name_suffix=\"jpg\" section=\"s&lt;1\" />\n"),
              std::string::npos);
}

TEST(TimeLineModel, PageBuildsEachClassAndSkipsUnknown) {
    // Five batches go in, one of them of the unknown class chat in second place. It leaves no gap,
    // so webfavo moves up to index 1.
    auto t = TimeLine::createTimeLineFromDictionary(reply(
        "list_batch_resp", "200",
        "<Response num_batch=\"9\">"
        "<batch class=\"memo\" batch_id=\"m\" batch_time=\"4102444800\" memo_size=\"2\" memo_content=\"hi\"/>"
        "<batch class=\"chat\" batch_id=\"x\"/>"
        "<batch class=\"webfavo\" batch_id=\"w\" title=\"T\" url=\"U\" thumbnail_url=\"TU\"/>"
        "<batch class=\"audio\" batch_id=\"a\" path=\"/r.aac\" size=\"10\"/>"
        "<batch class=\"netdisk\" batch_id=\"n\" num_file=\"2\" is_mix_subclass=\"true\">"
        "<file action_type=\"add_file\" path=\"/p.jpg\" gcid=\"G\" has_thumbnail=\"TRUE\" has_props=\"true\"/>"
        "<file action_type=\"rm\" path=\"/gone.jpg\" gcid=\"G2\"/>"
        "</batch></Response>"));
    ASSERT_TRUE(t);
    // The count is taken from num_batch and not from the batches present: 9 here, with five in the
    // reply and four kept.
    EXPECT_EQ(t->mBatchNum, 9);
    ASSERT_EQ(t->mBatchArray.size(), 4u);
    // The cast gives null when the factory chose another record class, so the assertion checks the
    // choice and guards the reads after it.
    auto memo = std::dynamic_pointer_cast<MemoBatchRecord>(t->mBatchArray[0]);
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->mContent, "hi");
    // This time is above 2147483647, so it would not survive a signed 32-bit field.
    EXPECT_EQ(memo->mBatchTime, 4102444800LL);
    auto web = std::dynamic_pointer_cast<WebfavoBatchRecord>(t->mBatchArray[1]);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->mThumbUrl, "TU");
    EXPECT_EQ(web->mBatchType, "webfavo");
    auto audio = std::dynamic_pointer_cast<AudioBatchRecord>(t->mBatchArray[2]);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->mPath, "/r.aac");
    auto net = std::dynamic_pointer_cast<NetdiskBatchRecord>(t->mBatchArray[3]);
    ASSERT_TRUE(net);
    EXPECT_TRUE(net->mIsMixSubClass);
    ASSERT_EQ(net->mFileRecordArray.size(), 2u);
    EXPECT_EQ(net->mFileRecordArray[0]->mGCID, "G");
    EXPECT_FALSE(net->mFileRecordArray[0]->mHasThumbnail);  // capitals read as false
    EXPECT_TRUE(net->mFileRecordArray[0]->mHasProps);
    EXPECT_EQ(net->mFileRecordArray[1]->mPath, "/gone.jpg");
    // For an rm entry the path is kept but the gcid is not read, although the reply has G2.
    EXPECT_EQ(net->mFileRecordArray[1]->mGCID, "");
}

TEST(TimeLineModel, SingleBatchAndEmptyPages) {
    // A lone batch element must still end up as a list of one.
    auto one = TimeLine::createTimeLineFromDictionary(
        reply("list_batch_resp", "200", "<Response num_batch=\"1\"><batch class=\"memo\" batch_id=\"m\"/></Response>"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->mBatchArray.size(), 1u);
    // No batches with status 200 is a valid page, so the result is an empty model. Null is kept
    // for a refused status or another command's reply, as the last two checks show.
    auto none = TimeLine::createTimeLineFromDictionary(reply("list_batch_resp", "200", "<Response num_batch=\"0\"/>"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->mBatchArray.empty());
    EXPECT_FALSE(TimeLine::createTimeLineFromDictionary(reply("list_batch_resp", "403", "<Response/>")));
    EXPECT_FALSE(TimeLine::createTimeLineFromDictionary(reply("commit_batch_resp", "200", "<Response/>")));
}

TEST(TimeLineModel, CommitRepliesNilEmptyOrRecords) {
    EXPECT_FALSE(BatchRecord::createBatchRecordFromDictionary(core::Value::object()));
    EXPECT_FALSE(BatchRecord::createBatchRecordFromDictionary(reply("list_batch_resp", "200", "<Response/>")));
    // A commit reply has three outcomes. A failed status gives a list that is present but empty,
    // while a 200 without actions gives none, so callers must test for presence before size.
    auto empty = BatchRecord::createBatchRecordFromDictionary(reply("commit_batch_resp", "500", "<Response/>"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(BatchRecord::createBatchRecordFromDictionary(reply("commit_batch_resp", "200", "<Response/>")));
    // The action type decides which fields are read: add_file takes its class and time, rm ignores
    // the class even when it is there.
    auto recs = BatchRecord::createBatchRecordFromDictionary(reply(
        "commit_batch_resp", "200",
        "<Response><action type=\"add_file\" class=\"memo\" batch_id=\"b\" batch_time=\"5\" status=\"0\"/>"
        "<action type=\"rm\" batch_id=\"c\" status=\"1\" class=\"ignored\"/></Response>"));
    ASSERT_TRUE(recs);
    ASSERT_EQ(recs->size(), 2u);
    EXPECT_EQ((*recs)[0]->mBatchType, "memo");
    EXPECT_EQ((*recs)[0]->mBatchTime, 5);
    EXPECT_EQ((*recs)[1]->mBatchId, "c");
    EXPECT_EQ((*recs)[1]->mBatchType, "");
    // A status other than 0 does not drop the record; it is kept as text for the caller to judge.
    EXPECT_EQ((*recs)[1]->mStatus, "1");
}

TEST(TimeLineModel, BatchDetailAndPictureSizes) {
    auto d = BatchDetail::createBatchDetailFromDictionary(
        reply("stat_netdisk_batch_resp", "200",
              "<Response batch_id=\"b\" num_file=\"1\"><file action_type=\"rm\" path=\"/x\" size=\"3\"/></Response>"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mBatchId, "b");
    ASSERT_EQ(d->mFileArray.size(), 1u);
    EXPECT_EQ(d->mFileArray[0]->mPath, "/x");
    // As in the page list, an rm entry keeps its path only, so the size of 3 is left out.
    EXPECT_EQ(d->mFileArray[0]->mSize, "");
    auto sizes = ImageSizeInfo::createArrayFromDictionary(
        reply("image_info_resp", "200", "<Response><node gcid=\"G\" width=\"640\" height=\"480\"/></Response>"));
    ASSERT_TRUE(sizes);
    ASSERT_EQ(sizes->size(), 1u);
    EXPECT_EQ((*sizes)[0].mWidth, 640);
    // Unlike a commit reply, a 200 without nodes gives an empty list here and not a missing one.
    auto none = ImageSizeInfo::createArrayFromDictionary(reply("image_info_resp", "200", "<Response/>"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}
