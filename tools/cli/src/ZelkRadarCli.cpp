/*
 * Parses the command line with CLI11 and runs the one subcommand that was chosen. The Define
 * functions bind options to fields of a single Arguments object and give each subcommand a
 * callback that does no work itself but stores the call in run. RunZelkRadar parses first and
 * calls run only after the whole line was accepted, so a usage error never starts a command. Parse
 * errors end with the usage status, and a CliError from a command ends with the status it carries.
 */
#include "cli/ZelkRadarCli.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/CliError.h"
#include "cli/Commands.h"
#include "cli/FindCommand.h"
#include "cli/MonitorCommand.h"
#include "cli/TuneCommand.h"
#include "params/ParamKeys.h"

namespace zelk::cli {

namespace {

// Keys must be lower case because AddFormatOption lowers the typed word before looking it up. That
// function also keeps a reference to the map, so the map has to outlive the parse, which a
// namespace-scope object does.
const std::map<std::string, ParamFormat> kParamFormats = {
    {"text", ParamFormat::Text}, {"json", ParamFormat::Json}, {"xml", ParamFormat::Xml}};
const std::map<std::string, ReportFormat> kReportFormats = {
    {"csv", ReportFormat::Csv}, {"jsonl", ReportFormat::Jsonl}, {"log", ReportFormat::Log}};

// Everything the command line can say; one subcommand's callback reads the options it owns.
struct Arguments {
    bool json = false;
    // port, baudRate and paramFormat are bound by several subcommands. They can share the fields
    // because a command line selects just one subcommand; monitor and find keep their own ports
    // and rates in their option structs.
    std::string port;
    // CLI11 writes a bound field only when its option is given, so the initial values here are the
    // defaults in effect.
    int baudRate = kDefaultBaudRate;
    ParamFormat paramFormat = ParamFormat::Text;
    ReportFormat reportFormat = ReportFormat::Csv;
    std::vector<std::string> values;
    std::string file;
    MonitorOptions monitor;
    FindOptions find;
    TuneOptions tune;
};

// The target is a parameter because monitor binds its own baud field while the others bind
// args.baudRate. Zero, negative and non-numeric rates fail the parse.
void AddBaudOption(CLI::App& command, int& baudRate) {
    command.add_option("--baud", baudRate, "serial baud rate (default 256000)")->check(CLI::PositiveNumber);
}

// A name without dashes makes this a positional argument, and CLI11 fills positionals in the order
// they are added. It must therefore be added before any other positional of the same command.
void AddPortArgument(CLI::App& command, Arguments& args) {
    command
        .add_option("PORT", args.port,
                    "COM<n> as \"zelk-radar ports\" lists it, a device path, or a "
                    "virtual module's name")
        ->required();
}

// --format: one of the map's names, any letter case.
template <typename Format>
void AddFormatOption(CLI::App& command, Format& format, const std::map<std::string, Format>& names,
                     const std::string& description) {
    // Built from the map, so a new format shows up in the help and the check by itself. The order
    // is the map's sorted one: the parameter formats read "json|text|xml".
    std::string list;
    std::vector<std::string> keys;
    for (const auto& entry : names) {
        list += (list.empty() ? "" : "|") + entry.first;
        keys.push_back(entry.first);
    }
    // The check accepts any letter case but leaves the word as typed, so the lambda lowers it:
    // "CSV" passes the check and is looked up as "csv". Without that, at() would throw
    // std::out_of_range, which is not a parse error. The check's own description is blanked
    // because type_name already shows the list. format and names are held by reference and must
    // live until the parse.
    command
        .add_option_function<std::string>(
            "--format",
            [&format, &names](const std::string& name) { format = names.at(CLI::detail::to_lower(name)); },
            description)
        ->check(CLI::IsMember(keys, CLI::ignore_case).description(""))
        ->type_name(list);
}

void AddParamFormat(CLI::App& command, Arguments& args) {
    AddFormatOption(command, args.paramFormat, kParamFormats,
                    "text (KEY=VALUE lines, the default), json (one object) or xml (an AppConfig element)");
}

void AddReportFormat(CLI::App& command, Arguments& args) {
    AddFormatOption(
        command, args.reportFormat, kReportFormats,
        "csv (with a header, the default), jsonl (one object per line) or log (the tool's log lines)");
}

// ports and info.
void DefinePortCommands(CLI::App& app, Arguments& args, CommandContext& context, std::function<int()>& run) {
    CLI::App* ports = app.add_subcommand("ports", "list the serial ports as the tool lists them");
    ports->add_flag("--json", args.json, "one JSON object per line");
    // The outer lambda runs during the parse and only sets run; the inner one does the work later.
    // Both refer to objects owned by RunZelkRadar, which still exist after this function has
    // returned. The other subcommands follow the same pattern.
    ports->callback([&] { run = [&] { return RunPorts(context, args.json); }; });

    CLI::App* info = app.add_subcommand("info", "show the module's firmware version");
    AddPortArgument(*info, args);
    AddBaudOption(*info, args.baudRate);
    info->callback([&] { run = [&] { return RunInfo(context, args.port, args.baudRate); }; });

    CLI::App* find = app.add_subcommand(
        "find", "look for the module on each port: the rate where it answers, its firmware, whether it "
                "reports, or why not");
    find->add_option("PORT", args.find.ports, "the ports to try (default: every port \"ports\" lists)");
    // The comma splits one word into several rates, and the check applies to each: "9600,115200"
    // gives two entries in that order, while "9600,0" is refused.
    find->add_option("--baud", args.find.rates,
                     "the rates to try, in order (default 256000,115200,57600,9600,230400,460800,921600)")
        ->delimiter(',')
        ->check(CLI::PositiveNumber)
        ->type_name("LIST");
    find->add_flag("--json", args.find.json, "one JSON object per port");
    find->callback([&] { run = [&] { return RunFind(context, args.find); }; });
}

// params get, set and restore.
void DefineParamCommands(CLI::App& app, Arguments& args, CommandContext& context, std::function<int()>& run) {
    CLI::App* params = app.add_subcommand("params", "read, write or restore the detection parameters");
    // "params" alone is a parse error. UnknownCommand also reads this minimum to know that the
    // next word should name a subcommand.
    params->require_subcommand(1);
    CLI::App* get = params->add_subcommand("get", "print the 18 detection parameters");
    AddPortArgument(*get, args);
    AddParamFormat(*get, args);
    AddBaudOption(*get, args.baudRate);
    get->callback(
        [&] { run = [&] { return RunParamsGet(context, args.port, args.baudRate, args.paramFormat); }; });

    CLI::App* set = params->add_subcommand(
        "set", "write parameters (the six groups in order), then print what the module holds");
    AddPortArgument(*set, args);
    // Takes the words left after PORT: "params set COM3 A=1 B=2" puts COM3 in port and the two
    // pairs in values. Whether they are a file or pairs is not decided here; RunParamsSet gets
    // them as typed.
    set->add_option("VALUES", args.values,
                    "one parameter file (AppConfig XML or a JSON object), or KEY=VALUE pairs; "
                    "parameters not given keep the module's values")
        ->required();
    AddParamFormat(*set, args);
    AddBaudOption(*set, args.baudRate);
    set->callback([&] {
        run = [&] { return RunParamsSet(context, args.port, args.baudRate, args.values, args.paramFormat); };
    });

    CLI::App* restore =
        params->add_subcommand("restore", "write the built-in defaults, then print what the module holds");
    AddPortArgument(*restore, args);
    AddParamFormat(*restore, args);
    AddBaudOption(*restore, args.baudRate);
    restore->callback(
        [&] { run = [&] { return RunParamsRestore(context, args.port, args.baudRate, args.paramFormat); }; });
}

// monitor --mqtt and what goes with it; every other MQTT option needs --mqtt. A build without
// MQTT knows them all the same, so that any of them gets its own clear refusal (RefuseMqtt)
// rather than the parser's "not expected".
std::vector<CLI::Option*> AddMqttOptions(CLI::App& monitor, MqttOptions& mqtt) {
    // The app owns the options; the pointers are kept for the dependency on --mqtt and for the
    // returned list. That list holds them in the order they are added, with --mqtt first.
    CLI::Option* url = monitor
                           .add_option("--mqtt", mqtt.url,
                                       "publish presence to the MQTT broker at URL: mqtt://host[:port] or "
                                       "mqtts://host[:port] (TLS)")
                           ->type_name("URL");
    std::vector<CLI::Option*> options{url};
    // In a build without MQTT "needs --mqtt" would come before the refusal.
    const auto needs = [&](CLI::Option* option) {
        options.push_back(option);
        return ZELK_HAVE_MQTT ? option->needs(url) : option;
    };
    needs(monitor.add_option("--mqtt-prefix", mqtt.topicPrefix, "topic prefix (default zelk-radar)"));
    needs(monitor.add_option(
              "--module-id", mqtt.moduleIds,
              "a module's id in topics: PORT=ID (or ID with one port); default the USB adapter's serial "
              "number, else <host>-<device>"))
        ->type_name("PORT=ID");
    // The value may be left out; the lambda then gets an empty prefix and takes the default one.
    // It runs only when the option is given, so otherwise discoveryPrefix keeps the value
    // MqttOptions gave it.
    needs(monitor
              .add_option_function<std::string>(
                  "--ha-discovery",
                  [&mqtt](const std::string& prefix) {
                      mqtt.discoveryPrefix =
                          prefix.empty() ? std::string(mqtt::kDefaultDiscoveryPrefix) : prefix;
                  },
                  "publish Home Assistant discovery configs under PREFIX (default homeassistant)")
              ->expected(0, 1))
        ->type_name("[PREFIX]");
    needs(monitor.add_flag("--ha-remove", mqtt.removeDiscovery,
                           "publish empty discovery configs (Home Assistant removes the modules' entities) "
                           "and end"));
    needs(monitor.add_flag("--mqtt-allow-writes", mqtt.allowWrites,
                           "let the broker change the module: a Home Assistant number per parameter and "
                           "buttons to read them and restore the defaults; anyone who may publish on the "
                           "module's command topics can then change it (off by default)"));
    needs(monitor.add_option("--mqtt-rate", mqtt.ratePerSecond,
                             "most distance-only messages a second (default 2)"));
    needs(monitor.add_option("--mqtt-deadband", mqtt.deadbandCm,
                             "distance-only messages need a move of more than this many cm (default 5)"));
    needs(monitor.add_option("--mqtt-user", mqtt.user, "user name for the broker (or user@ in the URL)"));
    needs(monitor.add_option("--mqtt-password-file", mqtt.passwordFile,
                             std::string("file whose first line is the password (else the environment "
                                         "variable ") +
                                 kMqttPasswordVariable +
                                 "); over mqtt:// it goes only to this machine unless "
                                 "--mqtt-allow-plain-password"))
        ->type_name("FILE");
    needs(
        monitor.add_flag("--mqtt-allow-plain-password", mqtt.allowPlainPassword,
                         "send the password over a plain mqtt:// connection to another host, where anyone "
                         "on the way can read it (refused without this; to localhost it is always allowed)"));
    needs(monitor.add_option("--mqtt-cafile", mqtt.caFile,
                             "CA certificates for mqtts:// (default: the system's)"))
        ->type_name("FILE");
    // Has to come after the last option is added, since it moves just the options collected so far
    // under this help heading.
    if (!ZELK_HAVE_MQTT) {
        for (CLI::Option* option : options) {
            option->group("MQTT (not in this build)");
        }
    }
    return options;
}

#if !ZELK_HAVE_MQTT
// In a build without MQTT: the options given, refused in plain words; "" when none was given.
std::string RefuseMqtt(const std::vector<CLI::Option*>& options) {
    std::string given;
    for (const CLI::Option* option : options) {
        // count() tells how often the option was given. Names are joined in the order of the list,
        // not as typed: "--ha-remove --mqtt URL" is reported as "--mqtt, --ha-remove".
        if (option->count() > 0) {
            given += (given.empty() ? "" : ", ") + option->get_name();
        }
    }
    if (given.empty()) {
        return {};
    }
    return "this build has no MQTT (" + given +
           "): libmosquitto, the MQTT client library, is not "
           "available for Windows here";
}
#endif

// monitor, decode and tune: report frames as tables and figures.
void DefineReportCommands(CLI::App& app, Arguments& args, CommandContext& context,
                          std::function<int()>& run) {
    CLI::App* monitor = app.add_subcommand(
        "monitor", "live reports (time, port, state, distance) of one or more modules until the duration "
                   "ends or Ctrl-C");
    // A vector bound to a required positional takes one or more words.
    monitor->add_option("PORT", args.monitor.ports, "one or more ports, each read by a reader of its own")
        ->required();
    monitor->add_option("--duration", args.monitor.durationSeconds, "seconds to run (default: until Ctrl-C)")
        ->check(CLI::PositiveNumber);
    // Binds the monitor's own format field, not args.reportFormat, which belongs to decode.
    AddFormatOption(*monitor, args.monitor.format, kReportFormats,
                    "csv (with a header, the default), jsonl (one object per line) or log (the tool's log "
                    "lines with the port)");
    // The pointer is kept so that --read-params can depend on it: giving --read-params without
    // --record fails the parse.
    CLI::Option* record =
        monitor
            ->add_option("--record", args.monitor.recordFolder,
                         "keep every byte of each port in DIR, named as the tool names its recordings")
            ->type_name("DIR");
    monitor
        ->add_flag("--read-params", args.monitor.readParams,
                   "read the module's parameters inside the start's command mode, so the .json beside "
                   "each recording holds them (\"source\": \"read\")")
        ->needs(record);
    AddBaudOption(*monitor, args.monitor.baudRate);
    monitor->add_flag("--stats", args.monitor.stats,
                      "each port's bytes, reports, wrong tails and skipped bytes on standard error, every "
                      "10 s and at the end");
#if ZELK_HAVE_MQTT
    // The returned list is dropped here because only the refusal in a build without MQTT uses it.
    AddMqttOptions(*monitor, args.monitor.mqtt);
    monitor->callback([&] { run = [&] { return RunMonitor(context, args.monitor); }; });
#else
    const std::vector<CLI::Option*> mqttOptions = AddMqttOptions(*monitor, args.monitor.mqtt);
    monitor->footer("This build has no MQTT (--mqtt and the options that go with it): libmosquitto, the "
                    "MQTT client library, is not available for Windows here.");
    // mqttOptions is captured by copy: the local vector is gone when the callback runs during the
    // parse, while the options it points to still belong to the app.
    monitor->callback([&, mqttOptions] {
        if (const std::string refusal = RefuseMqtt(mqttOptions); !refusal.empty()) {
            // The throw is put into run instead of happening here. During the parse only
            // CLI::ParseError is caught, so a CliError would leave RunZelkRadar; thrown from run,
            // it is printed and ends with kExitUsage. refusal is copied because it ends with the
            // if statement, and the return type is written out because a body that only throws
            // would be deduced as void.
            run = [refusal]() -> int { throw CliError(kExitUsage, refusal); };
            return;
        }
        run = [&] { return RunMonitor(context, args.monitor); };
    });
#endif

    CLI::App* decode =
        app.add_subcommand("decode", "decode a recording (.dat) with the tool's frame parser; the "
                                     "summary goes to standard error");
    decode->add_option("FILE", args.file, "the recording, or - for standard input")->required();
    AddReportFormat(*decode, args);
    decode->callback([&] { run = [&] { return RunDecode(context, args.file, args.reportFormat); }; });

    CLI::App* tune = app.add_subcommand(
        "tune", "how well the module followed the marks of what was true (latencies, false presence, "
                "drop-outs, distance error); two or more recordings side by side with the parameters "
                "that differ");
    tune->add_option("REC", args.tune.recordings, "one or more recordings (.dat)")->required();
    tune->add_option("--marks", args.tune.marksFile,
                     "the marks for every recording (default: each recording's <name>.marks.csv)")
        ->type_name("FILE");
    // Both ends of the range are allowed: 1 and 15000 pass, 0 and 15001 fail. As a function option
    // it leaves periodMs untouched when not given.
    tune->add_option_function<int>(
            "--period-ms", [&args](int period) { args.tune.periodMs = period; },
            "report period for frames without logged times (default: the recording's own, else 50)")
        ->check(CLI::Range(1, 15000))
        ->type_name("N");
    tune->add_flag("--json", args.tune.json,
                   "one JSON object per recording (with --by: one object of the groups)");
    // The validator follows the CLI11 convention that an empty string accepts the value and any
    // other text is the error shown. Names come from ParamKeysInFileOrder, so a key added there is
    // accepted here too. The comparison is exact, so unlike --format the letter case matters.
    tune->add_option("--by", args.tune.by,
                     "group the recordings by this parameter of their .json (a sweep): per value the "
                     "median, smallest and largest of each figure")
        ->type_name("PARAM")
        ->check(CLI::Validator(
            [](const std::string& name) {
                for (const ParamKey& key : ParamKeysInFileOrder()) {
                    if (name == key.name) {
                        return std::string();
                    }
                }
                return "\"" + name + "\" is not a detection parameter (zelk-radar params get lists them)";
            },
            "", "parameter name"));
    tune->add_option("--plot", args.tune.plotPath,
                     "draw each figure against the recordings (with --by: against the parameter) into "
                     "FILE.svg or FILE.png")
        ->type_name("FILE");
    tune->add_option("--report", args.tune.reportPath,
                     "one self-contained HTML page with the parameters, figures, chart and events")
        ->type_name("FILE.html");
    // The lambda gets the texts of all --limit options together. allow_extra_args(false) makes
    // each --limit take a single word; otherwise a vector option would go on collecting, and in
    // "--limit clear_latency_s<=2 rec.dat" the recording would be read as a second limit.
    tune->add_option_function<std::vector<std::string>>(
            "--limit",
            [&args](const std::vector<std::string>& texts) {
                for (const std::string& text : texts) {
                    std::string error;
                    const std::optional<TuneLimit> limit = ParseTuneLimit(text, error);
                    if (!limit) {
                        // ValidationError is a ParseError, so a malformed limit ends as a usage
                        // error before any recording is read.
                        throw CLI::ValidationError(error);
                    }
                    args.tune.limits.push_back(*limit);
                }
            },
            "hold every recording's figure to a limit (repeatable), e.g. clear_latency_s<=2; a list is "
            "held element by element and one without a value crosses it; a crossed limit ends with "
            "status 4")
        ->type_name("FIGURE<=VALUE|FIGURE>=VALUE")
        ->allow_extra_args(false);
    tune->callback([&] { run = [&] { return RunTune(context, args.tune); }; });
}

// Builds the commands; run becomes the one that was chosen.
void DefineCommands(CLI::App& app, Arguments& args, CommandContext& context, std::function<int()>& run) {
    // The order of these calls is the order in which the commands are listed in the help and in
    // the unknown-command message.
    DefinePortCommands(app, args, context, run);
    DefineParamCommands(app, args, context, run);
    DefineReportCommands(app, args, context, run);
}

// The word of the command line that should name a (sub)command and names none, with what
// would have been taken there ("params frobnicate": "get, set, restore"); "" when every word
// before the first option names one.
std::string UnknownCommand(CLI::App& app, int argc, const char* const* argv, std::string& known) {
    CLI::App* current = &app;
    // Goes down one level per word, as long as the current command requires a subcommand. For
    // "params frobnicate" the first word leads to params and the second matches nothing there, so
    // it is returned. For "params get COM3" the loop stops at get, which requires none, and COM3
    // is not mistaken for a command.
    for (int i = 1; i < argc && current->get_require_subcommand_min() > 0; ++i) {
        const std::string word = argv[i];
        // The search ends at the first option, because a word after it could be the option's value
        // and not a command.
        if (word.empty() || word[0] == '-') {
            return "";
        }
        const auto named =
            current->get_subcommands([&](const CLI::App* sub) { return sub->check_name(word); });
        if (named.empty()) {
            // The filter that accepts everything is needed: without a filter, get_subcommands
            // returns only the subcommands met during the parse. known is filled only on this
            // path, so it stays as passed when the result is empty.
            for (const CLI::App* sub : current->get_subcommands([](const CLI::App*) { return true; })) {
                known += (known.empty() ? "" : ", ") + sub->get_name();
            }
            return word;
        }
        current = named.front();
    }
    return "";
}

} // namespace

int RunZelkRadar(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("zelk-radar: the radar module from the command line (ports, firmware, parameters, "
                 "live reports, recordings).\nExit status: 0 done, 1 usage, 2 device or file, "
                 "3 refused by the module, 4 a limit of tune --limit crossed.",
                 "zelk-radar");
    app.set_version_flag("--version", std::string("zelk-radar ") + ZELK_RADAR_VERSION);
    // CLI11 reads "/x" as an option on Windows; here it is a path ("decode /data/rec.dat"), as on
    // Linux. Set before the subcommands are made: each takes the setting of its parent then.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    // args, context and run are referred to by the options and callbacks, so they are declared in
    // this function and live through both the parse and the call of run.
    Arguments args;
    CommandContext context{out, err};
    std::function<int()> run;
    DefineCommands(app, args, context, run);
    try {
        // Fills args and runs the callback of the chosen subcommand, which sets run.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with the code for success.
        // app.exit then prints their text, and the result is kExitDone, not a usage error.
        if (e.get_exit_code() == int(CLI::ExitCodes::Success)) {
            app.exit(e, out, err);
            return kExitDone;
        }
        std::string known;
        // Asked after every parse error, since a mistyped command can surface as a different
        // complaint. "zelk-radar frob" names frob and lists ports, info, find, params, monitor,
        // decode and tune; when each command word is known, CLI11's own message is printed.
        if (const std::string unknown = UnknownCommand(app, argc, argv, known); !unknown.empty()) {
            err << "zelk-radar: " << unknown << ": unknown command (the commands here: " << known
                << "; --help shows the usage)\n";
        } else {
            err << "zelk-radar: " << e.what() << " (--help shows the usage)\n";
        }
        return kExitUsage;
    }
    try {
        // Calling an empty std::function would throw std::bad_function_call, so an unset run
        // counts as a usage error. Otherwise the command's return value becomes the exit status.
        return run ? run() : kExitUsage;
    } catch (const CliError& e) {
        // Flushed first so that rows already written come before the error message when both
        // streams end in the same place. Only CliError is turned into a status here; other
        // exceptions pass on to the caller.
        out.flush();
        err << "zelk-radar: " << e.what() << "\n";
        return e.Code();
    }
}

} // namespace zelk::cli
