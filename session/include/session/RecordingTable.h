#pragma once
// The frames of a recording as a table other programs read: CSV with a header, JSON lines with
// fixed keys, or the tool's own log lines. Numbers are written without any locale.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

enum class ReportFormat { Csv, Jsonl, Log };

// Collects rows in a fixed block and hands them to a stream a block at a time. Numbers are written
// straight into the block: decoding a recording spends most of its time here.
class CRowWriter {
public:
    explicit CRowWriter(std::ostream& stream);
    ~CRowWriter();
    CRowWriter(const CRowWriter&) = delete;
    CRowWriter& operator=(const CRowWriter&) = delete;

    void Text(const char* text, std::size_t length);
    void Text(const std::string& text) { Text(text.data(), text.size()); }
    void Char(char c) {
        Reserve(1);
        m_block[m_used++] = c;
    }
    void Number(std::uint64_t value);
    // At least minDigits digits, zero-padded ("%03d" for 3).
    void Number(std::uint64_t value, int minDigits);
    // Ends a row; writes the block out once it is nearly full.
    void EndRow();
    // Writes out everything held. False when the stream reported an error.
    bool Flush();

private:
    // Makes room for n more bytes (n no larger than the block).
    void Reserve(std::size_t n) {
        if (m_used + n > m_block.size()) {
            WriteOut();
        }
    }
    void WriteOut();

    std::ostream& m_stream;
    std::vector<char> m_block;
    std::size_t m_used = 0;
};

// Receives the frames of a recording in stream order, numbered from 1.
class IRecordingFrameSink {
public:
    virtual ~IRecordingFrameSink() = default;
    virtual void Frame(std::uint64_t number, int state, int distance) = 0;
    // A header whose tailer was not 55 55.
    virtual void TailerInvalid() = 0;
};

// Offline rows of a recording: frame number (from 1), state, distance in cm.
// Csv "frame,state,distance"; Jsonl {"frame":1,"state":1,"distance":300}; Log the tool's lines
// without their time stamp: "State=1, M_D=300", and "Tailer TAG Invalid!" for a broken frame.
class CRecordingTable final : public IRecordingFrameSink {
public:
    CRecordingTable(CRowWriter& writer, ReportFormat format) : m_writer(writer), m_format(format) {}
    void Header();
    void Frame(std::uint64_t number, int state, int distance) override;
    void TailerInvalid() override;

private:
    CRowWriter& m_writer;
    ReportFormat m_format;
};
