#pragma once
// Live report frames as tables other programs read: CSV with a header, JSON lines with fixed keys,
// or the tool's own log lines with a time stamp. Numbers are written without any locale.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "session/RecordingTable.h"

namespace zelk::cli {

// The recording's table lives beside the decoder; the command line writes it under these names.
using ::CRecordingTable;
using ::CRowWriter;
using ::ReportFormat;

// Live rows: local time with milliseconds and offset (2026-05-01T14:03:07.125+02:00), port name,
// state, distance. Csv "time,port,state,distance"; Jsonl {"time":..,"port":..,"state":..,
// "distance":..}; Log "[2026-05-01 14:03:07.125] COM3 State=1, M_D=300" (the tool's log line with
// the port after the time stamp).
class CLiveTable {
public:
    CLiveTable(CRowWriter& writer, ReportFormat format) : m_writer(writer), m_format(format) {}
    void Header();
    // millisecondsSinceEpoch: when the frame was accepted (wall clock).
    void Frame(std::int64_t millisecondsSinceEpoch, const std::string& port, int state, int distance);

private:
    CRowWriter& m_writer;
    ReportFormat m_format;
};

// "2026-05-01T14:03:07.125+02:00" (iso) or "2026-05-01 14:03:07.125" (the log's form), local time.
std::string FormatLocalTime(std::int64_t millisecondsSinceEpoch, bool iso);

} // namespace zelk::cli
