// String ids of the shell: code names the ids of the string table
// (client/kd/res/strings*.txt). Every constant here must have a text there,
// or the build fails.
//
// Keep one "inline constexpr int NAME = N;" per line (the table compiler
// reads this file). These are the shell's; another area of the program keeps its ids
// in its own string_ids_AREA.h beside it, and its texts in strings-AREA.txt.
// A text that begins with "@" names a system-catalog entry
// (LoadMessageString); "$name$" places are filled by the caller; "%1",
// "%2" are numbered arguments, "%s" and "%d" printf places.

#ifndef QUARNEL_CLIENT_KD_RES_STRING_IDS_H_
#define QUARNEL_CLIENT_KD_RES_STRING_IDS_H_

// An error code's message format is string kErrorFormatBase + code.
constexpr int kErrorFormatBase = 3000;

// Start-up, folders and data files.
inline constexpr int IDS_RECOVERED_OK = 101;        // <LI>, %1 list id, %2 title
inline constexpr int IDS_RECOVERED_FAILED = 102;    // <LI>, %1 list id, %2 title
inline constexpr int IDS_UNTITLED_LIST = 103;
inline constexpr int IDS_NO_FOLDERS = 145;
inline constexpr int IDS_NO_FOLDER_ACCESS = 37;     // $dir$
inline constexpr int IDS_MY_LISTS = 228;
inline constexpr int IDS_STOCK_COPY_FAILED = 74;
inline constexpr int IDS_COMMAND_LINE_ERROR = 48;
inline constexpr int IDS_DIR_COLUMN_TITLES = 183;   // "\n"-separated
inline constexpr int IDS_SEQ_COLUMN_TITLE = 236;
inline constexpr int IDS_FLAG_COLUMN_TITLE = 229;
inline constexpr int IDS_APP_NAME = 177;
inline constexpr int IDS_APP_TITLE = 57344;

// Commands, links and tips.
inline constexpr int IDS_TIP_LAST_POSTED = 9;       // $posted$
inline constexpr int IDS_TIP_DISABLED = 10;         // $why$
inline constexpr int IDS_NEVER = 104;
inline constexpr int IDS_SUPPORT_ADDRESS = 34;
inline constexpr int IDS_OPEN_LIST_FILTER = 39;     // Qt filter form: "A (*.x);;B (*)"
inline constexpr int IDS_OPEN_LIST_TITLE = 40;
inline constexpr int IDS_OPTIONS_CAPTION = 214;
inline constexpr int IDS_WEB_MAIN = 66;
inline constexpr int IDS_WEB_FORUMS = 68;
inline constexpr int IDS_WEB_LIVE_SUPPORT = 69;
inline constexpr int IDS_WEB_SUPPORT_MAIL = 70;     // a mailto: address
inline constexpr int IDS_WEB_DOWNLOADS = 71;
inline constexpr int IDS_WEB_FAQ = 72;
inline constexpr int IDS_WEB_INVITE = 73;
inline constexpr int IDW_SERVER_MISMATCH = 50;      // warning
inline constexpr int IDW_VIEW_APP_FILES = 33;       // warning, $dir$
inline constexpr int IDS_BLANK_LIST_ITEM = 220;     // menu text, tab, accelerator
inline constexpr int IDS_CHECK_ACCOUNT_ITEM = 32772;  // %s account name

// Prompts of the application commands ("tip\nshort name"), by command id.
inline constexpr int IDS_CMD_ABOUT = 57664;
inline constexpr int IDS_CMD_MY_LISTS = 32774;
inline constexpr int IDS_CMD_NEW_LIST = 57600;
inline constexpr int IDS_CMD_NEW_BLANK_LIST = 36500;
inline constexpr int IDS_CMD_OPEN_LIST = 57601;
inline constexpr int IDS_CMD_PRINT_SETUP = 57606;
inline constexpr int IDS_CMD_EXIT = 57665;
inline constexpr int IDS_CMD_ACCOUNTS = 32787;
inline constexpr int IDS_CMD_OPTIONS = 281;
inline constexpr int IDS_CMD_CHECK_VERSION = 359;
inline constexpr int IDS_CMD_VIEW_LOG = 302;
inline constexpr int IDS_CMD_VIEW_APP_FILES = 303;
inline constexpr int IDS_CMD_VIEW_LIST_FILES = 312;
inline constexpr int IDS_CMD_HELP_OVERVIEW = 301;
inline constexpr int IDS_CMD_ABOUT_TEMPLATES = 36599;  // also its menu text
inline constexpr int IDS_CMD_WEB_HOME = 315;
inline constexpr int IDS_CMD_WEB_NEWS = 316;
inline constexpr int IDS_CMD_WEB_FORUMS = 317;
inline constexpr int IDS_CMD_WEB_LIVE_SUPPORT = 318;
inline constexpr int IDS_CMD_WEB_SUPPORT_MAIL = 319;
inline constexpr int IDS_CMD_WEB_DOWNLOADS = 320;
inline constexpr int IDS_CMD_WEB_INVITE = 321;
inline constexpr int IDS_CMD_WEB_FAQ = 322;
inline constexpr int IDS_CMD_WEB_PAGE_323 = 323;
inline constexpr int IDS_CMD_WEB_PAGE_324 = 324;
inline constexpr int IDS_CMD_WEB_PAGE_325 = 325;
inline constexpr int IDS_CMD_WEB_PAGE_326 = 326;
inline constexpr int IDS_CMD_WEB_PAGE_327 = 327;
inline constexpr int IDS_CMD_WEB_PAGE_328 = 328;
inline constexpr int IDS_CMD_WEB_PAGE_329 = 329;
inline constexpr int IDS_CMD_WEB_PAGE_330 = 330;
inline constexpr int IDS_CMD_QUICK_ACCOUNT_SETUP = 332;
inline constexpr int IDS_CMD_OPEN_LINKED_LIST = 32850;

// Request tasks and the version check.
inline constexpr int IDS_TASKS_NOT_DONE = 201;      // %d count, %s items
inline constexpr int IDS_TASK_ITEM = 202;           // %1 report
inline constexpr int IDS_VERSION_CHECK_URL = 99;    // %s client id
inline constexpr int IDS_CLOSE = 182;

// Text catalogs and text helpers.
inline constexpr int IDS_MISSING_MESSAGE = 25;      // %s key, $bugslink$
inline constexpr int IDS_BUGS_LINK = 26;
inline constexpr int IDS_NO_MAIL_PROGRAM = 169;
inline constexpr int IDS_COUNT_NONE = 198;
inline constexpr int IDS_TEMPLATE_PATTERN = 78;     // a regular expression
inline constexpr int IDS_VISITOR_POLICY = 111;      // list, 12 items
inline constexpr int IDS_AGE_CLUSTERS = 170;        // list, by date group
inline constexpr int IDS_SORT_UP_WORDS = 238;       // list, by type code
inline constexpr int IDS_SORT_DOWN_WORDS = 239;     // list, by type code
inline constexpr int IDS_FLAG_SORT_WORDS = 230;     // list, 2 items
inline constexpr int IDS_CLUSTER_MODES = 240;       // list, 8 items

// Error texts and boxes.
inline constexpr int IDS_BACKSTOP_CAPTION = 190;
inline constexpr int IDS_TROUBLESHOOT_LINK = 193;   // %1 code
inline constexpr int IDS_ERROR = 196;
inline constexpr int IDS_ONE_MORE_ERROR = 197;
inline constexpr int IDS_MORE_ERRORS = 200;
inline constexpr int IDS_HEADING = 205;             // %1
inline constexpr int IDS_EXCEPTION_ERROR = 207;
inline constexpr int IDS_MISSING = 218;

// Dialogs, boxes and input helpers.
inline constexpr int IDS_TRY_AGAIN = 255;           // %1 message
inline constexpr int IDS_CHECK_INPUT = 67;

// Styles.
inline constexpr int IDS_FONT_SAMPLE = 162;

// Address book.
inline constexpr int IDS_SELECT_USERS = 161;
inline constexpr int IDS_WARNING_CAPTION = 163;
inline constexpr int IDS_USER_WELLS = 167;          // list: the three role wells
inline constexpr int IDW_MAPI_WELL = 165;           // warning, $emailclient$
inline constexpr int IDW_OUTLOOK = 171;             // warning
inline constexpr int IDW_NO_MAPI_ADDRESS = 203;     // warning, $emailclient$
inline constexpr int IDM_NO_GROUPS = 192;           // message, $dispname$ $addr$
inline constexpr int IDM_NOT_SMTP_ADDRESS = 195;    // message, $dispname$ $addr$
inline constexpr int IDM_NO_ADDRESS = 199;          // message, $dispname$ $addr$

// Stock content.
inline constexpr int IDS_STOCK_RENAME_LIST = 77;    // %s name without extension
inline constexpr int IDS_STOCK_RENAME_USER = 108;   // %s name without extension

#endif  // QUARNEL_CLIENT_KD_RES_STRING_IDS_H_
