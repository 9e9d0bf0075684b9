#pragma once
// The notification names that one room of the application posts and another observes. Each
// name is declared here once, so that a screen can listen for what the root, the upload queue or
// another screen announces without including them. Names that stay inside one room are declared
// beside the class that posts them.

// The application ends (posted by the application delegate).
inline constexpr const char* kAppTerminateNotification = "App_Terminate_Notification";
// The reachability of the network changed (the user info holds the new status).
inline constexpr const char* kNetworkChangeNotify = "k_Message_Network_Change_Notify";

// The cloud account: a login from the login screen, the silent one after a session expired, a
// login the user walked away from, and the two steps of a logout.
inline constexpr const char* kLoginSucceedMessage = "LOGIN_SUCCEED_MESSAGE";
inline constexpr const char* kSessionExpireReloginSucceedMessage = "SESSION_EXPIRE_RELOGIN_SUCCEED_MESSAGE";
inline constexpr const char* kLoginCancelMessage = "LOGIN_CANCEL_MESSAGE";
inline constexpr const char* kUserWillLogoutNotification = "USER_WILL_LOGOUT_NOTIFICATION";
inline constexpr const char* kUserLogoutNotification = "USER_LOGOUT_NOTIFICATION";
// The album backup was switched on or off.
inline constexpr const char* kCloudAlbumSyncIsAutoNotification = "k_Message_CloudBlum_Syn_IsAuto";

// The upload queue: the first upload of a run began, the last one ended.
inline constexpr const char* kUploadBeginNotification = "UPLOAD_BEGIN_NOTIFICATION";
inline constexpr const char* kUploadFinishNotification = "UPLOAD_FINISH_NOTIFICATION";
// Posted (no object) when a finished upload's timeline record was committed: the timeline lists
// again.
inline constexpr const char* kTimelineRefreshNotification = "TIMELINE_REFRESH_NOTIFICATION";
// The camera page is about to show, and has gone.
inline constexpr const char* kTakePhotoWillPresentNotification = "TAKEPHOTO_WILL_PRESENT_NOTIFICATION";
inline constexpr const char* kTakePhotoDidEndNotification = "TAKEPHOTO_DID_END_NOTIFICATION";

// A photo tile was tapped, and the take-photo tile of a photo grid.
inline constexpr const char* kImageViewTapedNotification = "k_Message_UIImage_View_Taped";
inline constexpr const char* kImageViewTapedTakephotoNotification = "k_Message_UIImage_View_Taped_Takephoto";
// A local picture was deleted from a viewer; the lists that show it drop it.
inline constexpr const char* kDeleteLocalImageNotification = "MESSAGE_DELETE_LOCAL_IMAGE";
// Receiving transfers was switched on or off in the settings.
inline constexpr const char* kTransferSwitchChangeNotification = "set_Message_Transfer_switch_change";
