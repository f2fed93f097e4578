#include "cli/ReportTable.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

namespace zelk::cli {

namespace {

// Rows go out in blocks of about this size; the largest number is 20 digits.
constexpr std::size_t kBlockSize = 1 << 16;
constexpr std::size_t kMaxNumberDigits = 20;

} // namespace

CRowWriter::CRowWriter(std::ostream& stream) : m_stream(stream), m_block(kBlockSize) {}

CRowWriter::~CRowWriter() {
    Flush();
}

void CRowWriter::Text(const char* text, std::size_t length) {
    if (length > m_block.size()) {
        WriteOut();
        m_stream.write(text, std::streamsize(length));
        return;
    }
    Reserve(length);
    std::memcpy(m_block.data() + m_used, text, length);
    m_used += length;
}

void CRowWriter::Number(std::uint64_t value) {
    Reserve(kMaxNumberDigits);
    char* at = m_block.data() + m_used;
    m_used += std::size_t(std::to_chars(at, at + kMaxNumberDigits, value).ptr - at);
}

void CRowWriter::Number(std::uint64_t value, int minDigits) {
    char digits[kMaxNumberDigits];
    const std::size_t n = std::size_t(std::to_chars(digits, digits + sizeof(digits), value).ptr - digits);
    for (std::size_t i = n; i < std::size_t(minDigits); ++i) {
        Char('0');
    }
    Text(digits, n);
}

void CRowWriter::EndRow() {
    Char('\n');
}

void CRowWriter::WriteOut() {
    if (m_used > 0) {
        m_stream.write(m_block.data(), std::streamsize(m_used));
        m_used = 0;
    }
}

bool CRowWriter::Flush() {
    WriteOut();
    m_stream.flush();
    return !m_stream.fail();
}

void CRecordingTable::Header() {
    if (m_format == ReportFormat::Csv) {
        m_writer.Text("frame,state,distance");
        m_writer.EndRow();
    }
}

void CRecordingTable::Frame(std::uint64_t number, int state, int distance) {
    switch (m_format) {
    case ReportFormat::Csv:
        m_writer.Number(number);
        m_writer.Char(',');
        m_writer.Number(std::uint64_t(state));
        m_writer.Char(',');
        m_writer.Number(std::uint64_t(distance));
        break;
    case ReportFormat::Jsonl:
        // Numbers only: nothing to escape, so the fixed keys are written as they are.
        m_writer.Text("{\"frame\":", 9);
        m_writer.Number(number);
        m_writer.Text(",\"state\":", 9);
        m_writer.Number(std::uint64_t(state));
        m_writer.Text(",\"distance\":", 12);
        m_writer.Number(std::uint64_t(distance));
        m_writer.Char('}');
        break;
    case ReportFormat::Log:
        m_writer.Text("State=", 6);
        m_writer.Number(std::uint64_t(state));
        m_writer.Text(", M_D=", 6);
        m_writer.Number(std::uint64_t(distance), 3);
        break;
    }
    m_writer.EndRow();
}

void CRecordingTable::TailerInvalid() {
    if (m_format == ReportFormat::Log) {
        m_writer.Text("Tailer TAG Invalid!");
        m_writer.EndRow();
    }
}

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
        m_writer.Text(row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
    }
    case ReportFormat::Log:
        m_writer.Char('[');
        m_writer.Text(FormatLocalTime(millisecondsSinceEpoch, false));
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
    const std::time_t seconds = std::time_t(millisecondsSinceEpoch / 1000);
    const int millis = int(millisecondsSinceEpoch % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    std::size_t n =
        std::strftime(text, sizeof(text), iso ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &local);
    n += std::size_t(std::snprintf(text + n, sizeof(text) - n, ".%03d", millis));
    if (iso) {
        const long offset = local.tm_gmtoff / 60;
        const long magnitude = offset < 0 ? -offset : offset;
        std::snprintf(text + n, sizeof(text) - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
    }
    return text;
}

} // namespace zelk::cli
