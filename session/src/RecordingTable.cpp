/*
 * Formats decoded frames as CSV, JSON lines or log text and gathers the output in one memory
 * block. The table picks the layout of a row, and the row writer places text and digits in the
 * block, which goes to the stream when it is written out. Write errors show up in the result of
 * Flush, so call it before relying on the output.
 */
#include "session/RecordingTable.h"

#include <charconv>
#include <cstring>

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
    // Text larger than the whole block can never fit, so it goes straight to the stream; writing
    // the block out first keeps the output in order.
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

// Pads with leading zeros and never cuts: with minDigits 3, 5 becomes 005 and 1234 stays 1234.
// minDigits must not be negative, as the cast would make it huge.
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
    // The stream's fail state persists, so this also reports an earlier block that failed to
    // write.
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
