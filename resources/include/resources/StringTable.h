#pragma once
// The tool's UI texts, looked up by number in an English (1033) and a simplified Chinese (2052)
// table. Which table answers is chosen once at start-up from the UI language identifier.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

// Language identifiers the tables are chosen by.
inline constexpr std::uint16_t kLangIdEnglishUS = 0x0409;
inline constexpr std::uint16_t kLangIdChineseSimplified = 0x0804;

// Numbers of the texts.
enum StringId : int {
    IDS_SOCKETS_INIT_FAILED = 102,
    IDS_CAPTION_PROMPT = 50001,
    IDS_CAPTION_ERROR = 50002,
    IDS_START = 50010,
    IDS_STOP = 50011,
    IDS_CONNECT = 50012,
    IDS_DISCONNECT = 50013,
    IDS_OPEN_DEVICE_FAILED = 50014,
    IDS_NO_DEVICE = 50015,
    IDS_READ_CONFIG_OK = 50020,
    IDS_READ_CONFIG_FAILED = 50021,
    IDS_WRITE_CONFIG_OK = 50022,
    IDS_WRITE_CONFIG_FAILED = 50023,
    IDS_MOVING_TARGET = 50030,
    IDS_MOVING_ENERGY = 50031,
    IDS_MOVING_THRESHOLD = 50032,
    IDS_MOTIONLESS_TARGET = 50033,
    IDS_MOTIONLESS_ENERGY = 50034,
    IDS_MOTIONLESS_THRESHOLD = 50035,
    IDS_DETECTED_DISTANCE = 50036,
    IDS_SAMPLE = 50037,
    IDS_VALUE = 50038,
    IDS_DISTANCE = 50039,
    IDS_SECOND = 50040,
    IDS_MINUTE = 50041,
    IDS_HOUR = 50042,
    IDS_DEVICE_NOT_CONNECTED = 50043,
    IDS_WRITE_GENERAL_FAILED = 50044,
    IDS_WRITE_NOISE_FLOOR_FAILED = 50045,
    IDS_WRITE_IIR_FAILED = 50046,
    IDS_WRITE_WINDOW_FAILED = 50047,
    IDS_WRITE_ALPHA_BETA_FAILED = 50048,
    IDS_WRITE_CALIBRATION_FAILED = 50049,
    IDS_RESTORE_DEFAULTS_OK = 50050,
    IDS_RESTORE_DEFAULTS_FAILED = 50051,
    IDS_PARAM_NOT_FINITE = 50052,      // "%s" stands for the parameter's name
    IDS_PARAM_NOT_A_NUMBER = 50053,    // "%s" stands for the parameter's name
    IDS_REPORT_PERIOD_REFUSED = 50054, // "%s": the report period that stays
    IDS_BAD_BAUD_RATE = 50060,         // "%s": the text of the baud-rate box
    IDS_DEVICE_LOST = 50061,           // "%s" twice: the port, then why
    IDS_RECORDING_STOPPED = 50062,     // "%s": why
    IDS_WAITING_FOR_DEVICE = 50063,
    IDS_DEVICE_BACK = 50064, // "%s": the port; the loss ended a run, and a new one records
    IDS_DEVICE_BACK_CONNECTED = 50065, // "%s": the port; lost while idle, connected again, no run
    // "%s": the port's path, then its group twice (the command that adds the user to it)
    IDS_NO_PORT_PERMISSION = 50080,
    IDS_SETTINGS_NOT_SAVED = 50081, // "%s": the file and why
    // The chart's context menu and the review window.
    IDS_MENU_SAVE_PICTURE = 50100,
    IDS_MENU_SAVE_CHART = 50101,
    IDS_MENU_SAVE_WINDOW = 50102,
    IDS_MENU_COPY_DATA = 50103,
    IDS_MENU_OPEN_RECORDING = 50104,
    IDS_REVIEW_CAPTION = 50105, // "%s": the recording's file name
    IDS_REVIEW_PLAY = 50106,
    IDS_REVIEW_PAUSE = 50107,
    IDS_REVIEW_STEP_BACK = 50108,
    IDS_REVIEW_STEP_FORWARD = 50109,
    IDS_REVIEW_PREVIOUS_CHANGE = 50110,
    IDS_REVIEW_NEXT_CHANGE = 50111,
    IDS_REVIEW_MARK_A = 50112,
    IDS_REVIEW_MARK_B = 50113,
    IDS_REVIEW_EXPORT_RANGE = 50114,
    IDS_REVIEW_SPEED = 50115,
    IDS_REVIEW_POSITION = 50116,
    IDS_REVIEW_TIMELINE = 50117,
    IDS_REVIEW_FRAME_OF = 50118,          // "%s" twice: the frame number, the number of frames
    IDS_REVIEW_TIMES_FROM_LOG = 50119,    // "%s": the session log's file name
    IDS_REVIEW_TIMES_FROM_PERIOD = 50120, // "%s": the report period in ms
    IDS_REVIEW_OPEN_FAILED = 50121,       // "%s": the file and why
    IDS_FILTER_RECORDINGS = 50122,
    IDS_FILTER_PNG = 50123,
    IDS_FILTER_CSV = 50124,
    IDS_WRITE_FILE_FAILED = 50125, // "%s": the file and why
    IDS_PRESENCE_NOBODY = 50126,
    IDS_PRESENCE_MOVING = 50127,
    IDS_PRESENCE_MOTIONLESS = 50128,
    IDS_REVIEW_MARKS = 50129, // "%s" twice: mark A, mark B ("-" when not set)
    IDS_REVIEW_OPENING = 50130, // "%s": the recording's file name
    IDS_CANCEL = 50131,
    // The tuning panel, the review's tuning window and their menu entries.
    IDS_TUNING_CAPTION = 50200,
    IDS_TUNING_MARK_EMPTY = 50201,
    IDS_TUNING_MARK_PRESENT = 50202,
    IDS_TUNING_MARK_DISTANCE = 50203,
    IDS_TUNING_RUN = 50204,
    IDS_TUNING_CM_SUFFIX = 50205,
    IDS_TUNING_TRUE_DISTANCE = 50206,
    IDS_TUNING_EMPTY_ROOM = 50207,
    IDS_TUNING_WALK_IN = 50208,
    IDS_TUNING_GUIDED_TEST = 50209,
    IDS_TUNING_RUN_FIGURES = 50210,
    IDS_TUNING_NO_RUN = 50211,
    IDS_TUNING_MARK_NOT_WRITTEN = 50212, // "%s": the marks file, why
    IDS_TUNING_RECORDING = 50213, // "%s": the recording, the marks file
    IDS_TUNING_MARKS_DAMAGED = 50214, // "%s": what is wrong, with its line
    IDS_TUNING_NO_MARKS = 50215,
    IDS_TUNING_REPORTS_MARKS = 50216, // "%s": the reports, the marks
    IDS_TUNING_KEEP_EMPTY = 50217,
    IDS_TUNING_STAY_OUT = 50218,
    IDS_TUNING_WALK_IN_NOW = 50219,
    IDS_TUNING_LEAVE_NOW = 50220,
    IDS_TUNING_COUNTDOWN = 50221, // "%s": the instruction, the seconds left
    IDS_TUNING_GUIDED_NO_RUN = 50222,
    IDS_TUNING_GUIDED_DONE = 50223,
    IDS_TUNING_STRIP = 50224,
    IDS_TUNING_STRIP_DESCRIPTION = 50225, // "%s": spans, changes, misses
    IDS_TUNING_REVIEW_CAPTION = 50226, // "%s": the review window's caption
    IDS_TUNING_MARKS_FILE = 50227,
    IDS_TUNING_MARK_HERE_EMPTY = 50228,
    IDS_TUNING_MARK_HERE_PRESENT = 50229,
    IDS_TUNING_MARK_HERE_DISTANCE = 50230,
    IDS_TUNING_WHOLE_FIGURES = 50231,
    IDS_TUNING_RANGE_FIGURES = 50232,
    IDS_TUNING_WHOLE = 50233,
    IDS_TUNING_RANGE = 50234,
    IDS_TUNING_MARKS_UNUSABLE = 50235, // "%s": the marks file, why
    IDS_TUNING_MARKS_IN = 50236, // "%s": the number of marks, the marks file
    IDS_TUNING_SET_RANGE = 50237,
    IDS_MENU_REVIEW_TUNING = 50238,
    IDS_MENU_TUNING_PANEL = 50239,
    IDS_FIGURE_DETECTION_LATENCY = 50240,
    IDS_FIGURE_CLEAR_LATENCY = 50241,
    IDS_FIGURE_FALSE_PRESENCE = 50242,
    IDS_FIGURE_DROPOUTS = 50243,
    IDS_FIGURE_DISTANCE_ERROR = 50244,
    IDS_FIGURE_LINE = 50245, // "%s" twice: the figure's name, its value
    IDS_REVIEW_TRUTH_SHARE = 50246, // "%s" twice: the shares ("40%") marked someone there, nobody there
    IDS_TUNING_UNDO = 50247,
    IDS_TUNING_UNDONE = 50248,        // "%s": the mark taken back
    IDS_TUNING_UNDO_FAILED = 50249,   // "%s": the marks file, why
    IDS_TUNING_NOTHING_TO_UNDO = 50250,
    IDS_TUNING_REACTION = 50251,
    IDS_TUNING_MS_SUFFIX = 50252,
    IDS_MENU_FLEET = 50253,
    IDS_TUNING_READ_PARAMS = 50254,
    IDS_TUNING_RUN_ENDED = 50255, // "%s": the recording of the run that ended
    // The regions of the review's timeline, for assistive technology.
    IDS_TIMELINE_TRUTH = 50256,
    IDS_TIMELINE_RUNS = 50257,
    IDS_TIMELINE_RUNS_DESCRIPTION = 50258, // "%s": false presence runs, their seconds, drop-outs, theirs
    IDS_TIMELINE_RANGE = 50259,
    IDS_TIMELINE_RANGE_FRAMES = 50260,     // "%s": the first and last frame (1-based), the reports
    IDS_TUNING_READ_PARAMS_TIP = 50261,
    // The search for the module's line rate from the chart's menu, and what it found (under the hint).
    IDS_MENU_FIND_RATE = 50300,
    IDS_MENU_FIND_RATE_STOP_FIRST = 50301,
    IDS_MENU_USE_FOUND_RATE = 50302, // "%s": the rate found
    IDS_RATE_SEARCHING = 50303,      // "%s": the port
    IDS_RATE_FOUND = 50304,          // "%s": the rate found, the firmware version
    IDS_RATE_FOUND_REPORTING = 50305, // "%s": the rate found
    IDS_RATE_FOUND_IN_USE = 50306,   // "%s": the rate in use
    IDS_RATE_NOT_FOUND = 50307,      // "%s": the rates tried
    IDS_RATE_SEARCH_INTERRUPTED = 50308,
    // The fleet window and its tiles.
    IDS_FLEET_CAPTION = 50400,
    IDS_FLEET_CONNECT_ALL = 50401,
    IDS_FLEET_START_ALL = 50402,
    IDS_FLEET_STOP_ALL = 50403,
    IDS_FLEET_DISCONNECT_ALL = 50404,
    IDS_FLEET_MARK_FOR_ALL = 50405,
    IDS_FLEET_MARK_EMPTY = 50406,
    IDS_FLEET_MARK_PRESENT = 50407,
    IDS_FLEET_MARK_DISTANCE = 50408,
    IDS_FLEET_MARK_DISTANCE_NAME = 50409,
    IDS_FLEET_REVIEW = 50410,
    IDS_FLEET_REVIEW_TIP = 50411,
    IDS_FLEET_FIGURES = 50412,
    IDS_FLEET_PORT_TO_ADD = 50413,
    IDS_FLEET_ADD_PORT = 50414,
    IDS_FLEET_MODULES = 50415,
    IDS_FLEET_FIGURES_TABLE = 50416,
    IDS_FLEET_STATUS = 50417,
    IDS_FLEET_NOT_ADDED = 50418,         // "%s": why
    IDS_FLEET_ALREADY_THERE = 50419,     // "%s": the port
    IDS_FLEET_PORTS_NOT_READ = 50420,    // "%s": the ports file, why
    IDS_FLEET_PORTS_NOT_KEPT = 50421,    // "%s": why
    IDS_FLEET_MARKED = 50422,            // "%s": the truth, the modules marked, the modules
    IDS_FLEET_TRUTH_AT = 50423,          // "%s": the truth, the distance in cm
    IDS_FLEET_MARK_NO_RUN = 50424,       // "%s": the port
    IDS_FLEET_MARK_NOT_WRITTEN = 50425,  // "%s": why
    IDS_FLEET_REVIEW_NEEDS_TWO = 50426,
    IDS_FLEET_NOT_REVIEWED = 50427,      // "%s": why
    IDS_FLEET_FIGURES_RECORDING = 50428,
    IDS_FLEET_NO_RECORDING = 50429,
    IDS_FLEET_CHART = 50430,
    IDS_FLEET_CHART_EMPTY = 50431,
    IDS_FLEET_CHART_NEWEST = 50432,      // "%s": the distance in cm
    IDS_FLEET_FIRMWARE = 50433,
    IDS_FLEET_REMOVE = 50434,
    IDS_FLEET_NO_ANSWER = 50435,         // "%s": the firmware version ("Unknown")
    IDS_FLEET_CM = 50436,                // "%s": a distance in cm
    IDS_FLEET_RECORDING = 50437,         // "%s": the recording's file name
    IDS_FLEET_NOT_RECORDING = 50438,
    IDS_FLEET_MODULE_ON = 50439,         // "%s": the port
    IDS_FLEET_DESCRIPTION = 50440,       // "%s": the link's state, the presence, the distance
    IDS_FLEET_DESCRIPTION_NOT_RECORDING = 50441, // as IDS_FLEET_DESCRIPTION
    IDS_FLEET_LINK_NOT_CONNECTED = 50442,
    IDS_FLEET_LINK_CONNECTED = 50443,
    IDS_FLEET_LINK_RUNNING = 50444,
    IDS_FLEET_LINK_WAITING = 50445,
    IDS_FLEET_LINK_RECONNECTING = 50446,
    IDS_FLEET_STATE = 50447,             // "%s": a report state without a name
    IDS_FLEET_RUN_NOT_STARTED = 50448,
    IDS_FLEET_FACTS_NOT_WRITTEN = 50449, // "%s": why
    IDS_FLEET_LOG_FAILED = 50450,        // "%s": why
    IDS_FLEET_NOT_RECORDED = 50451,      // "%s": why
    IDS_FLEET_MARKS_NOT_READ = 50452,    // "%s": why
    IDS_FLEET_RATE = 50453,              // "%s": the module's line rate
    // The review of several recordings on one timeline.
    IDS_MULTI_REVIEW_CAPTION = 50470,    // "%s": the number of recordings
    IDS_MULTI_REVIEW_TIMELINE = 50471,
    IDS_MULTI_REVIEW_SHOWN = 50472,      // "%s": the span the view shows
    IDS_MULTI_REVIEW_WHOLE = 50473,
    IDS_MULTI_REVIEW_ZOOM_IN = 50474,
    IDS_MULTI_REVIEW_ZOOM_OUT = 50475,
    IDS_MULTI_REVIEW_FRAME = 50476,      // "%s": the recording, the frame, the presence, the distance
    IDS_MULTI_REVIEW_NO_REPORT = 50477,  // "%s": the recording
    // Hints over the chart when the line carries no reports.
    IDS_HINT_NO_VERSION = 50070,      // "%s": the port, the rate in use
    IDS_HINT_NO_BYTE = 50071,         // "%s": the port
    IDS_HINT_NO_REPORT = 50072,       // "%s": bytes received, the rate in use
    IDS_HINT_REPORTS_STOPPED = 50073, // "%s": the time of the last report
    // Why a port would not open; "%s": the port's path (then, for 50093, the system's words)
    IDS_PORT_NOT_PRESENT = 50090,
    IDS_PORT_BUSY = 50091,
    IDS_PORT_NO_PERMISSION = 50092, // the port's group is unknown
    IDS_PORT_OPEN_FAILED = 50093,
    IDS_PORT_NO_GROUP_HELPS = 50099, // "%s": the path, its owner and group, its mode
    // Why an open port stopped working (the second "%s" of 50061)
    IDS_LOST_PORT_CLOSED = 50094,
    IDS_LOST_HUNG_UP = 50095,
    IDS_LOST_LINE_ENDED = 50096,
    IDS_LOST_READ_FAILED = 50097, // "%s": the system's words
    IDS_LOST_SEND_FAILED = 50098, // "%s": the system's words
};

// The text numbered id in the current table; null when that table has no such text. The pointer
// stays valid for the life of the program.
const wchar_t* LoadStringW(int id);

// The text numbered id in the table that langId selects (see SetUiLanguageId); null when absent.
const wchar_t* LoadStringForLanguage(int id, std::uint16_t langId);

// Chooses the table: 0x0409 selects the English table, every other identifier the Chinese one.
// Meant to be called once at start-up, before any window loads a text.
void SetUiLanguageId(std::uint16_t langId);

// The identifier last passed to SetUiLanguageId; 0x0804 (simplified Chinese) until then.
std::uint16_t GetUiLanguageId();

// Every number either table knows, in ascending order.
std::span<const int> AllStringIds();

// format with each "%s" replaced in turn by the next argument (an argument's own "%s" stays as it
// is); a format without enough "%s" takes the first arguments only.
std::wstring FillPlaceholders(const wchar_t* format, std::initializer_list<std::wstring> args);

// The text of id in the current table with each "%s" replaced in turn by the next argument (an
// argument's own "%s" stays as it is); empty when the table has no such text.
std::wstring FormatText(int id, std::initializer_list<std::wstring> args);
