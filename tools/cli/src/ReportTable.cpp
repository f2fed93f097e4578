/*
 * Writes live report frames as rows of CSV, JSON Lines or log text. Header comes once before the
 * first Frame and matters only for CSV; each Frame call then sends one finished row to the shared
 * writer. FormatLocalTime gives all three formats their time stamp, with the UTC offset for CSV
 * and JSON.
 */
#include "cli/ReportTable.h"

#include "common/System.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace zelk::cli {

void CLiveTable::Header() {
    if (m_format == ReportFormat::Csv) {
        m_writer.Text("time,port,state,distance");
        m_writer.EndRow();
    }
}

void CLiveTable::Frame(std::int64_t millisecondsSinceEpoch, const std::string& port, int state,
                       int distance) {
    switch (m_format) {
    case ReportFormat::Csv: {
        m_writer.Text(FormatLocalTime(millisecondsSinceEpoch, true));
        m_writer.Char(',');
        // A port name never holds a comma or a quote unless its path does; quote it then.
        const bool quote = port.find_first_of(",\"\n") != std::string::npos;
        m_writer.Text(quote ? nlohmann::json(port).dump() : port);
        m_writer.Char(',');
        // State and distance are expected to be 0 or more, since the cast would turn -1 into a
        // huge number.
        m_writer.Number(std::uint64_t(state));
        m_writer.Char(',');
        m_writer.Number(std::uint64_t(distance));
        break;
    }
    case ReportFormat::Jsonl: {
        nlohmann::ordered_json row;
        row["time"] = FormatLocalTime(millisecondsSinceEpoch, true);
        row["port"] = port;
        row["state"] = state;
        row["distance"] = distance;
        // The indent of -1 keeps the object on one line, and replace puts a substitute character
        // for invalid UTF-8 in the port name instead of throwing.
        m_writer.Text(row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
    }
    case ReportFormat::Log:
        m_writer.Char('[');
        m_writer.Text(FormatLocalTime(millisecondsSinceEpoch, false));
        // The second argument is the length of the literal and must change with it: " State=" is
        // 7, ", M_D=" is 6.
        m_writer.Text("] ", 2);
        m_writer.Text(port);
        m_writer.Text(" State=", 7);
        m_writer.Number(std::uint64_t(state));
        m_writer.Text(", M_D=", 6);
        m_writer.Number(std::uint64_t(distance), 3);
        break;
    }
    m_writer.EndRow();
}

std::string FormatLocalTime(std::int64_t millisecondsSinceEpoch, bool iso) {
    // 1500 ms splits into 1 second and 500 ms, and strftime handles only the seconds.
    const std::time_t seconds = std::time_t(millisecondsSinceEpoch / 1000);
    const int millis = int(millisecondsSinceEpoch % 1000);
    std::tm local{};
    LocalTimeOf(seconds, local);
    char text[48];
    std::size_t n =
        std::strftime(text, sizeof(text), iso ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &local);
    n += std::size_t(std::snprintf(text + n, sizeof(text) - n, ".%03d", millis));
    if (iso) {
        // In minutes: 19800 s is 330, shown as +05:30. The sign is split off first, so that -210
        // reads -03:30 without a second minus in the minutes.
        const long offset = UtcOffsetSecondsOf(local) / 60;
        const long magnitude = offset < 0 ? -offset : offset;
        std::snprintf(text + n, sizeof(text) - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
    }
    return text;
}

} // namespace zelk::cli
