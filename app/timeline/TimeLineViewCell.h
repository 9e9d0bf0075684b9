#pragma once
// TimeLineViewCell: the base of every row of the home timeline. A row draws one entry (a cloud
// batch, or a LAN transfer task wrapped in a SpiderRecord) as a card with a pinned avatar, and
// keeps one contract with the timeline: it is dequeued by its class name, then resetUI,
// setThumbHeight (picture rows), setMIsSelected, setMIsEditMode, and the launch with the record.
// resetUI builds the views once per row object and afterwards only clears what belonged to the
// previous entry, so scrolling reuses rows without rebuilding them.
//
// The steps the picture rows share live here: the selection mark, the cloud first-file
// thumbnail and avatar with their listener, the LAN first-file thumbnail (with its one delayed
// re-check), the LAN avatar and the direction badge. Answers that arrive late are matched
// against the record the row shows now (thumbnail address, "portrait", local path), and the
// thumbnail request of the previous entry is withdrawn on reuse, so a reused row never shows
// another entry's picture. Every tap first posts "TIMELINE_CELL_TAP_NOTIFICATION" with the
// row's record. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/GetVideoThumbnailOperation.h"
#include "app/model/DownloadView.h"
#include "app/model/UploadInfo.h"
#include "app/timeline/SpiderRecord.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "cloud/protocol/task/CkToken.h"
#include "platform/ui/TableView.h"

namespace ui {
class GestureRecognizer;
class ImageView;
class Label;
}  // namespace ui

inline constexpr const char* kTimelineCellTapNotification = "TIMELINE_CELL_TAP_NOTIFICATION";
// "TIMELINE_REFRESH_NOTIFICATION" is kTimelineRefreshNotification of the upload queue (UploadInfo.h).

class TimeLineViewCell : public ui::TableViewCell,
                         public DownloadViewDelegate,
                         public cloud::ICkIconListenner,
                         public GetVideoThumbnailOperationDelegate {
public:
    // The cloud thumbnail size of a batch's first file and of a web favourite's page picture.
    static constexpr int32_t kFirstFileThumbType = 104;
    static constexpr const char* kPortraitUserData = "portrait";
    static constexpr const char* kDefaultAvatar = "default_user_patrait.png";
    static constexpr double kAvatarTurn = -0.10471976;  // -6 degrees
    static constexpr double kThumbRecheckSeconds = 1.0;
    // A fitted picture height at or above this takes the tall layout.
    static constexpr float kTallPictureHeight = 181;

    TimeLineViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~TimeLineViewCell() override;
    std::string className() const override { return "TimeLineViewCell"; }

    // ---- the row contract ----
    virtual void resetUI() {}
    void setThumbHeight(float height) { mThumbHeight = height; }
    void setMIsSelected(bool selected) { mIsSelected = selected; }
    void setMIsEditMode(bool editMode) { mIsEditMode = editMode; }
    virtual void launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>&) {}
    virtual void launchWithSpiderRecord(const SpiderRecordPtr&) {}

    // Tap on the row (its tap recogniser on the content view).
    virtual void onTap() {}
    // A left or right swipe on the card: the same as that swipe on the timeline's table.
    void onSwip(ui::GestureRecognizer& recognizer);
    static gfx::PicturePtr resizableImage(const gfx::PicturePtr& image, gfx::EdgeInsets capInsets);

    // ---- listeners ----
    void onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) override;
    void getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string& videoPath) override;
    void DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) override;
    // The delayed check for the first LAN picture's thumbnail.
    void updateThumbnail();

    // The LAN direction badge for a task type and the other device's product id (-1: no stored
    // device row); empty for no badge.
    static std::string badgeImageFor(int32_t taskType, int32_t productId);
    // The product id of the first stored device row of the peer, or -1.
    static int32_t productIdOfPeer(const std::string& peerId);

    // ---- fields ----
    std::shared_ptr<cloud::BatchRecord> mBatchRecord;
    SpiderRecordPtr mSpiderRecord;  // LAN rows only
    std::shared_ptr<ui::ImageView> mBackgroudView;
    std::shared_ptr<ui::ImageView> mTagView;
    std::shared_ptr<ui::ImageView> mPhotoView;
    std::shared_ptr<ui::ImageView> mPinView;
    std::shared_ptr<ui::Label> mTypeLabel;
    std::shared_ptr<ui::Label> mContentLabel;
    std::shared_ptr<ui::ImageView> mFileImageView;
    std::shared_ptr<ui::ImageView> mTransferTagView;
    std::shared_ptr<ui::ImageView> mHeader;
    std::shared_ptr<ui::ImageView> mFooter;
    bool mIsEditMode = false;
    bool mIsSelected = false;
    std::shared_ptr<ui::ImageView> mSelectedTagView;
    std::shared_ptr<ui::ImageView> mPlayTagView;
    float mThumbHeight = -1;

protected:
    // Posts the tap notification with the row's record (cloud batch or LAN record).
    void postTapNotification();
    // The two swipe recognisers of the card (left, then right).
    void addSwipes(const ui::ViewPtr& card);
    // One tap recogniser on the content view, calling onTap.
    void addTap();
    // Selection mark: shown in edit mode with the image of the selection state, else hidden.
    void showSelectionMark();
    // In edit mode: flips the selection and the mark.
    void toggleSelection();
    // The first file record of the cloud batch, if the row shows a net-disk batch with one.
    std::shared_ptr<cloud::FileRecord> firstFileRecord() const;
    // Cloud steps.
    // A card led by the batch's first file: its name (or the file count), the video mark, the
    // thumbnail, the avatar and the selection mark.
    void showCloudFirstFileCard();
    void loadCloudFirstFileThumbnail();
    void loadCloudAvatar();
    void requestCloudThumbnail(const std::string& url);
    // LAN steps.
    void loadLanFirstFileThumbnail();
    void loadLanAvatar();
    void loadLanBadge();
    // Shows a picture centred, unscaled, in the picture area.
    void showPicture(const gfx::PicturePtr& picture);
    // Withdraws the row's cloud thumbnail requests and forgets the pending re-check.
    void forgetPendingWork();
    // Opens a screen on the main navigation stack (nothing for nullptr).
    static void pushScreen(const std::shared_ptr<ui::ViewController>& screen);
    // Offers a local file to other applications through the root container.
    static void openWithOtherApp(const std::string& path);
    // Opens a cloud file: its viewer, else the mirror copy in another application, else a
    // download panel over the top screen (the row hears its end).
    void openCloudFile(const std::string& cloudPath, const std::string& downloadUrl);
    // Opens the first local file of a LAN task: its viewer, else another application.
    void openLocalFile(const std::string& name, const std::string& localPath);
    std::shared_ptr<TimeLineViewCell> selfCell();

    // ---- cards shared by the picture rows ----
    // The photo frame with the turned avatar in it, and the pin, on the parent.
    void buildAvatarFrame(const ui::ViewPtr& parent, ui::Rect frame, ui::Rect pin);
    // The grey, right-aligned caption of the picture rows.
    static std::shared_ptr<ui::Label> makeCaption(ui::Rect frame);
    // The picture area's placeholder, stretched with caps of 16 (reuse) or of half its size.
    static gfx::PicturePtr placeholderPicture(bool halfCaps);
    // What a reused picture row clears: the picture back to the placeholder (aspect fill), the
    // avatar, the badge and the caption.
    void clearPictureCard();
    // The multi-file card: built once (cloud or LAN look) and laid out for mThumbHeight.
    void buildMultiFileCard(bool lan);
    void layoutMultiFileCard(bool lan);
    // The single-picture card: built once and laid out for mThumbHeight.
    void buildSingleCard(bool lan);
    void layoutSingleCard();
    // The small cards of the text rows (memo, recording, single file): the background with its
    // avatar frame and pin, the selection tick centred on it.
    void buildTextCard(ui::Rect frame, const std::string& background);
    // The file-name label of the recording and single-file rows, and its icon.
    void buildFileNameRow(const std::string& icon);
    // What a reused text row clears: the avatar, the label texts, the badge.
    void clearTextCard();

private:
    std::shared_ptr<cloud::CkToken> mThumbToken;
    // Its frame grabs on the rows' shared queue, to detach from when the row goes.
    std::vector<std::weak_ptr<GetVideoThumbnailOperation>> mVideoOps;
};
