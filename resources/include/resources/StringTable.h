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
    IDS_DEVICE_BACK = 50064, // "%s": the port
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

// The text of id in the current table with each "%s" replaced in turn by the next argument (an
// argument's own "%s" stays as it is); empty when the table has no such text.
std::wstring FormatText(int id, std::initializer_list<std::wstring> args);
