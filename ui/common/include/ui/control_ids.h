#pragma once
// Control and command ids of the main window.

namespace vt_ui {

inline constexpr int kIdAddFiles = 1003;
inline constexpr int kIdAddFolder = 1004;
inline constexpr int kIdRemoveSelected = 1005;
inline constexpr int kIdRemoveAll = 1006;
inline constexpr int kIdPicture = 1014;
inline constexpr int kIdStatus = 1026;
inline constexpr int kIdDestinationLabel = 1035;
inline constexpr int kIdDestination = 1036;
inline constexpr int kIdOptions = 1037;
inline constexpr int kIdBrowse = 1038;
inline constexpr int kIdStart = 1040;
inline constexpr int kIdOffer = 1041;
inline constexpr int kIdProgress = 1071;
inline constexpr int kIdFolderStructure = 1119;
inline constexpr int kIdExportCount = 1120;
inline constexpr int kIdMessageList = 1125;
inline constexpr int kIdViewThumbnails = 1128;
inline constexpr int kIdViewLargeIcons = 1129;
inline constexpr int kIdViewSmallIcons = 1130;
inline constexpr int kIdViewList = 1131;
inline constexpr int kIdViewDetails = 1132;
inline constexpr int kIdOptionTabs = 1134;
inline constexpr int kIdHtmlPreview = 1151;

// The viewer panel's own controls.
inline constexpr int kIdFolderTree = 3101;
inline constexpr int kIdFilterText = 3102;
inline constexpr int kIdFilterField = 3103;
inline constexpr int kIdSplitter = 3104;
inline constexpr int kIdFilterLabel = 3105;
inline constexpr int kIdDatePreset = 3106;
inline constexpr int kIdDateFrom = 3107;
inline constexpr int kIdDateTo = 3108;
inline constexpr int kIdSearch = 3109;

// The option pages' controls (each page is a window of its own, so an id
// may also be used by the main window or another page).
inline constexpr int kIdGrayscale = 1012;
inline constexpr int kIdNormalize = 1013;
inline constexpr int kIdSepia = 1014;
inline constexpr int kIdStaticChanges = 1016;
inline constexpr int kIdRotateLeft = 1008;
inline constexpr int kIdRotateRight = 10071;
inline constexpr int kIdMirror = 1009;
inline constexpr int kIdFlip = 1010;
inline constexpr int kIdFreeRotate = 1011;
inline constexpr int kIdAutoRotate = 1116;
inline constexpr int kIdWidthEdit = 1017;
inline constexpr int kIdWidthLabel = 1018;
inline constexpr int kIdHeightLabel = 1019;
inline constexpr int kIdHeightEdit = 1020;
inline constexpr int kIdWidthUnit = 1021;
inline constexpr int kIdHeightUnit = 1022;
inline constexpr int kIdKeepAspect = 1023;
inline constexpr int kIdSwitchSides = 1024;
inline constexpr int kIdSmartCrop = 1025;
inline constexpr int kIdDoNotEnlarge = 1027;
inline constexpr int kIdHeightPriority = 1028;
inline constexpr int kIdCanvasSize = 1113;
inline constexpr int kIdSizePresets = 1115;
inline constexpr int kIdFormat = 1033;
inline constexpr int kIdFormatLabel = 1034;
inline constexpr int kIdQualityEdit = 1046;
inline constexpr int kIdQualitySlider = 1047;
inline constexpr int kIdDpiSpin = 1048;
inline constexpr int kIdQualityLabel = 1068;
inline constexpr int kIdDpiEdit = 1069;
inline constexpr int kIdDpiLabel = 1070;
inline constexpr int kIdExportGroup = 1145;
inline constexpr int kIdExportFolders = 1146;
inline constexpr int kIdExportMessages = 1147;
inline constexpr int kIdMergeNameLabel = 1148;
inline constexpr int kIdMergeName = 1149;
inline constexpr int kIdIncludeImages = 1150;
inline constexpr int kIdMergeSingle = 1152;
inline constexpr int kIdPageBreak = 1850;
inline constexpr int kIdWatermarks = 1105;
inline constexpr int kIdRename = 1123;
inline constexpr int kIdGrayscalePicture = 176;
inline constexpr int kIdNormalizePicture = 1136;
inline constexpr int kIdSepiaPicture = 1137;

// Menu commands.
inline constexpr int kCmdAbout = 16;
inline constexpr int kCmdExit = 32772;
inline constexpr int kCmdHelpContents = 32776;
inline constexpr int kCmdHelpAbout = 32778;
inline constexpr int kCmdFeedback = 32787;
inline constexpr int kCmdSendLog = 32995;
inline constexpr int kCmdSaveMessage = 33100;
inline constexpr int kCmdPrintMessage = 33101;
inline constexpr int kCmdSettings = 33102;
inline constexpr int kCmdSaveAttachments = 33103;

// Private window messages.
inline constexpr unsigned kMsgCreatePreview = 0x8033;
inline constexpr unsigned kMsgFoldersLoaded = 0x8034;
inline constexpr unsigned kMsgMessagePage = 0x8035;
inline constexpr unsigned kMsgMessagesLoaded = 0x8036;
inline constexpr unsigned kMsgPreviewReady = 0x8037;
inline constexpr unsigned kMsgFolderCounted = 0x803C;
inline constexpr unsigned kMsgOfferCrashReport = 0x8042;
inline constexpr unsigned kMsgAddFile = 0x421;
inline constexpr unsigned kMsgAddPath = 0x422;
/// A folder scan has ended (the scans hand their end to the window).
inline constexpr unsigned kMsgScanDone = 0x423;
/// A thumbnail of the list control is ready (worker to list).
inline constexpr unsigned kMsgThumbReady = 0x8101;
/// The picture control has loaded a picture in the background (control to
/// parent: wParam success, lParam the resolutions xDpi | yDpi << 16).
inline constexpr unsigned kMsgImageLoaded = 0x8103;
/// The picture control's loader has decoded a picture (loader to control).
inline constexpr unsigned kMsgDibLoaded = 0x8104;

}  // namespace vt_ui

namespace vt_ui {
/// The toolkit's id of a menu command: its ids stay below 0x8000, so the
/// commands from 0x8000 on are folded into that range (they stay unique).
inline constexpr int MenuId(int command) { return command & 0x7FFF; }
}  // namespace vt_ui
