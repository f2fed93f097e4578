/*
 * Turns the command line into an Options record and holds the help text. ParseOptions walks argv
 * once: plain switches set a flag directly, and an option with a value is looked up in the
 * ValueOptions table, whose handler parses the next argument, checks its range and stores it.
 * Numbers go through ParseNumber and frame lists through ParseFrames. The first unknown option,
 * missing value or refused value ends the walk with a message, and what was stored before it stays
 * in options.
 */
#include "Options.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <map>

namespace zelk::sim {

namespace {

// Decimal, or hexadecimal with 0x; always the C locale.
template <typename T> bool ParseNumber(const std::string& text, T& out) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    int base = 10;
    // from_chars does not accept a 0x prefix itself, so it is skipped by hand: 0x67 is read as 67
    // in base 16, giving 103. A bare 0x fails the length test and is then refused as decimal,
    // because the x is left over.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        first += 2;
        base = 16;
    }
    if constexpr (std::is_floating_point_v<T>) {
        const auto [end, ec] = std::from_chars(first, last, out);
        return ec == std::errc() && end == last;
    } else {
        // The range of T is checked here as well: 70000 for a 16-bit group id gives
        // result_out_of_range, and a minus sign is refused for unsigned types.
        const auto [end, ec] = std::from_chars(first, last, out, base);
        // Requiring end to reach last refuses trailing text such as 50ms, which from_chars alone
        // would accept as 50.
        return ec == std::errc() && end == last;
    }
}

// "state:distance,state:distance,..."
bool ParseFrames(const std::string& text, std::vector<ReportFrame>& frames) {
    std::size_t pos = 0;
    // The test is <= so that a trailing comma, which leaves pos equal to the size, still yields
    // one empty item; that item has no colon and the whole list is refused. An empty text is
    // refused the same way.
    while (pos <= text.size()) {
        // After the last comma find returns npos, which min turns into the end of the text. For
        // 1:150,2:80 (ten characters) the items end at 5 and 10, and pos then becomes 11, which
        // ends the loop.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::size_t colon = item.find(':');
        ReportFrame frame;
        // The field types set the limits: state up to 255 and distance up to 65535. The state is
        // not held to the three PresenceState values, so 7:100 is accepted.
        if (colon == std::string::npos || !ParseNumber(item.substr(0, colon), frame.state) ||
            !ParseNumber(item.substr(colon + 1), frame.distance)) {
            return false;
        }
        // Frames are appended, so a second --frames option continues the list of the first.
        frames.push_back(frame);
        pos = comma + 1;
    }
    return !frames.empty();
}

bool AddReplyFault(Options& options, const std::string& text, ReplyFault fault) {
    std::uint16_t command = 0;
    if (!ParseNumber(text, command)) {
        return false;
    }
    // Each use adds an entry in command-line order, which is what makes --silent and --short
    // repeatable; the command word may be written as 255 or 0xFF.
    options.replyFaults.emplace_back(command, fault);
    return true;
}

using Handler = std::function<bool(Options&, const std::string&)>;

// Options that take a value.
const std::map<std::string, Handler>& ValueOptions() {
    // Built on the first call and shared by later ones. A handler returns false to refuse its
    // value, and ParseOptions words the message, so handlers need none of their own.
    static const std::map<std::string, Handler> handlers = {
        {"--period",
         [](Options& o, const std::string& v) {
             return ParseNumber(v, o.config.periodMs) && o.config.periodMs > 0;
         }},
        {"--baud",
         [](Options& o, const std::string& v) {
             // A byte takes ten bit times on the line, so 10 baud is the lowest rate that still
             // carries one whole byte per second.
             return ParseNumber(v, o.config.baudRate) && o.config.baudRate >= 10;
         }},
        {"--replay",
         [](Options& o, const std::string& v) {
             o.replayPath = v;
             return !v.empty();
         }},
        {"--frames", [](Options& o, const std::string& v) { return ParseFrames(v, o.frames); }},
        {"--scene",
         [](Options& o, const std::string& v) {
             static const std::map<std::string, Options::SceneChoice> kScenes = {
                 {"default", Options::SceneChoice::Default},
                 {"walkin", Options::SceneChoice::WalkIn},
                 {"guided", Options::SceneChoice::Guided}};
             // Names must match exactly, case included; an unknown one leaves the scene chosen so
             // far.
             const auto scene = kScenes.find(v);
             if (scene == kScenes.end()) {
                 return false;
             }
             o.scene = scene->second;
             return true;
         }},
        {"--version",
         [](Options& o, const std::string& v) {
             // Unlike the name and folder options, this one accepts an empty text.
             o.config.version = v;
             return true;
         }},
        {"--name",
         [](Options& o, const std::string& v) {
             o.config.linkName = v;
             return !v.empty();
         }},
        {"--folder",
         [](Options& o, const std::string& v) {
             o.config.folder = v;
             return !v.empty();
         }},
        {"--garbage",
         [](Options& o, const std::string& v) {
             return ParseNumber(v, o.faults.garbageBytes) && o.faults.garbageBytes >= 0;
         }},
        {"--wrong-tail-every",
         [](Options& o, const std::string& v) {
             // 0 is allowed and means no broken tails; ReportStream tests for it before dividing
             // by this number.
             return ParseNumber(v, o.faults.wrongTailEvery) && o.faults.wrongTailEvery >= 0;
         }},
        {"--refuse-group",
         [](Options& o, const std::string& v) {
             std::uint16_t group = 0;
             if (!ParseNumber(v, group)) {
                 return false;
             }
             o.refusedGroups.push_back(group);
             return true;
         }},
        {"--silent",
         [](Options& o, const std::string& v) { return AddReplyFault(o, v, ReplyFault::Silent); }},
        {"--short", [](Options& o, const std::string& v) { return AddReplyFault(o, v, ReplyFault::Short); }},
        {"--vanish-after",
         [](Options& o, const std::string& v) {
             // 0 is a valid moment here, since a negative value is what stands for never; a
             // negative value typed by the user is refused.
             return ParseNumber(v, o.vanishAfterSeconds) && o.vanishAfterSeconds >= 0;
         }},
        {"--saturate-after",
         [](Options& o, const std::string& v) {
             return ParseNumber(v, o.saturateAfterSeconds) && o.saturateAfterSeconds >= 0;
         }},
        {"--report-for",
         [](Options& o, const std::string& v) {
             // Zero is refused here, unlike for the two options above: reporting has to last for
             // some time before it can stop.
             return ParseNumber(v, o.reportForSeconds) && o.reportForSeconds > 0;
         }},
        {"--stats",
         [](Options& o, const std::string& v) {
             o.statsPath = v;
             return !v.empty();
         }},
    };
    return handlers;
}

} // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after the help switch, so a bad option later on the line still makes
            // the call fail.
            options.help = true;
        } else if (arg == "--saturate") {
            options.saturate = true;
        } else if (arg == "--no-loop") {
            options.replayLoop = false;
        } else if (arg == "--split-frames") {
            options.faults.splitFrames = true;
        } else if (arg == "--report-at-start") {
            options.config.reportAtStart = true;
        } else if (const auto it = ValueOptions().find(arg); it != ValueOptions().end()) {
            // Guards the read of argv[++i] below when the option is the last argument.
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, so -1 reaches the handler and its
            // range check instead of being reported as an unknown option. The increment also keeps
            // the loop from reading the value again as an option.
            const std::string value = argv[++i];
            if (!it->second(options, value)) {
                error = "bad value for " + arg + ": " + value;
                return false;
            }
        } else {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    return true;
}

const char* UsageText() {
    // The USAGE delimiter is needed: the version line contains a closing parenthesis followed by a
    // quote, which would end a raw string without one. The defaults named in the text are plain
    // words, not read from SimulatorConfig, so a changed default or a new handler needs a matching
    // edit here.
    return R"USAGE(Usage: radar_simulator [options]

Plays the radar module on a pseudo-terminal and publishes it as a virtual serial port that
the tool's port list shows. Runs until SIGINT or SIGTERM, then removes the port.

Line and reports:
  --period MS            report period in milliseconds (default 50)
  --frames S:D,S:D,...   send these frames (state:distance in cm) in a loop instead of the scene;
                         the loop and the scenes begin again at each start of reporting
  --scene NAME           default: the 40-second scene; walkin: nobody, someone walks in at 5 s
                         and stands at 200 cm, seen 0.5 s later (reported at 210 cm), leaves at
                         15 s, let go after the hold time (nOffTime x 50 ms); guided: the tuning
                         panel's walk-in test, the same with its steps: walks in at 10 s, leaves
                         at 30 s, 45 s a loop; each begins again at each start of reporting
  --replay FILE          replay a recording file (raw bytes, 7 per period)
  --no-loop              stop after one pass of the recording
  --saturate             report as fast as the line rate allows (baud / 10 bytes per second)
  --baud N               the module's line rate (default 256000); a program that opens
                         the port at another rate receives what its UART would make of the
                         module's bits, and the module cannot read its commands
  --report-at-start      report from power-on, without waiting for the start command
Module:
  --version TEXT         firmware version text (default "Drelo7-Pem4 V1.0.3 (simulated)")
  --name NAME            name of the published link (default zelk-radar-<pid>-<n>)
  --folder DIR           publish in DIR instead of the virtual port folder
Faults:
  --garbage N            N bytes of noise before each report
  --wrong-tail-every N   every N-th report frame ends in 5A 5A
  --split-frames         write each report in two parts, 3 ms apart
  --refuse-group ID      refuse writes of parameter group ID (repeatable; 103 or 0x67)
  --silent CMD           never answer command word CMD (repeatable)
  --short CMD            cut the answers to command word CMD short (repeatable)
  --vanish-after SEC     pull the plug after SEC seconds, then exit
Long runs (times count from the first start command):
  --saturate-after SEC   report as fast as the line allows from SEC seconds on
  --report-for SEC       stop reporting after SEC seconds, as the stop command does
  --stats FILE           once reporting ended (and again at exit) write what went out as
                         "frames_sent=N" (report frames, broken tails included) and
                         "report_bytes=N" (frames and noise), one a line
  -h, --help             show this text
)USAGE";
}

} // namespace zelk::sim
