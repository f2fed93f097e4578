#pragma once
// The configuration document: one XML document and handles to its elements. Names are matched
// ignoring ASCII letter case; everything runs on the UI thread (no locking).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
} // namespace pugi

// A non-owning handle to one element of an XMLParser's document; may be empty.
class XMLNode {
public:
    XMLNode() = default;
    explicit XMLNode(pugi::xml_node_struct* node) : m_node(node) {}
    XMLNode(const XMLNode&) = default;
    XMLNode& operator=(const XMLNode&) = default;
    virtual ~XMLNode() = default;

    // True when the handle names no element.
    bool IsEmpty() const { return m_node == nullptr; }
    // The element's name as written in the file; "" for an empty handle.
    std::string GetName() const;
    // Value of the first attribute whose name equals name ignoring case; none for an empty handle
    // or a missing attribute, "" for an attribute without value.
    std::optional<std::string> GetAttribute(const char* name) const;
    // Sets the attribute to value written "%lld". An existing attribute (name compared ignoring
    // case) keeps its place and spelling; otherwise one named exactly name is appended. An empty
    // handle changes nothing. Always returns true.
    bool SetAttribute(const char* name, std::int64_t value);
    // As above, with value written "%f" (six decimals, in full however long).
    bool SetAttribute(const char* name, float value);

private:
    void SetAttributeText(const char* name, const std::string& text);

    pugi::xml_node_struct* m_node = nullptr;
};

// The deepest nesting of elements a configuration document may have: appConfig.xml needs 1 (its
// AppConfig element), and saving writes a TAB per level on every line, so a deeper document would
// cost time and memory by the square of its depth for nothing.
inline constexpr int kMaxConfigDepth = 32;

// Owns the document.
class XMLParser {
public:
    XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    virtual ~XMLParser();

    // Parses a copy of size bytes (encoding from the byte-order mark or the first bytes, else UTF-8)
    // into the document, replacing what it held. Comments, CDATA, processing instructions, document
    // types and declarations are dropped; on a parse error what was read before it stays. A
    // document whose elements nest deeper than kMaxConfigDepth is refused whole, also where a parse
    // error ended it (the document is then empty). Returns false on a parse error or a refusal, with its
    // description (and the byte offset of a parse error) in *error when not null.
    bool Load(const void* data, std::size_t size, std::string* error = nullptr);
    // The file at path could not be read (it did not parse, nests too deep or is too large):
    // before the first save over it, it is kept byte for byte as path.bak (or path.bak.1, ...
    // when a backup exists), and the save fails when it cannot be.
    void KeepUnreadableFileBeforeSave(const std::string& path, const std::string& why);
    // Lines for the session log about what loading and saving did beyond reading and writing (a
    // backup kept, a file refused), oldest first; each line is handed out once.
    std::vector<std::string> TakeLogLines();
    // Adds a line for the session log (see TakeLogLines).
    void NoteForLog(std::string line);
    // Why the last save was refused for what is at the path (a FIFO, a device, a folder, a link to
    // nothing: only a regular file is replaced); "" when it was not, or it failed for another
    // reason (errno).
    const std::string& LastSaveRefusal() const { return m_lastSaveRefusal; }
    // The first top-level element whose name equals name ignoring case; empty when none.
    XMLNode GetNode(const char* name) const;
    // Appends a top-level element named name and returns it.
    XMLNode AddNode(const char* name);
    // Removes every top-level element whose name equals name ignoring case.
    void RemoveNodes(const char* name);
    // Writes the document to appConfig.xml beside the program (see SaveFile). False on any failure.
    bool SaveConfigFile();
    // Replaces the file at path by the document: UTF-8 without BOM, LF line ends,
    // <?xml version="1.0"?>, one element per line indented by TABs and one attribute per line.
    // The old file is replaced only once the new one is completely on disk; on failure it is left
    // as it was and false is returned. Only a regular file is replaced, a symbolic link followed
    // only to one (ReplaceFileAtomically): anything else is refused (LastSaveRefusal), and the
    // first refusal of each kind is noted for the session log.
    bool SaveFile(const char* path);
    // SaveFile in two halves, for a write made elsewhere (CSettingsWriter): the text to write to
    // path (none when the file's unreadable content could not be kept first), then what the
    // write of it came to, noted as SaveFile notes it.
    std::optional<std::string> PrepareSave(const char* path);
    void NoteSaveOutcome(bool saved, const std::string& refusal);
    // The document exactly as SaveFile writes it.
    std::string SaveToString() const;

private:
    // Keeps the unreadable file's backup when path is that file; false when it is and no backup
    // could be written.
    bool KeepBackupBeforeSave(const char* path);

    std::unique_ptr<pugi::xml_document> m_document;
    std::string m_unreadablePath; // the file that did not parse and has no backup yet
    std::string m_unreadableWhy;
    std::vector<std::string> m_logLines;
    std::string m_lastSaveRefusal;
    std::string m_loggedSaveRefusal; // the refusal last noted for the log, noted once
};

// "%lld" in the C locale.
std::string FormatConfigInt(std::int64_t value);
// "%f" of the float widened to double, in the C locale, never cut.
std::string FormatConfigFloat(float value);
// Name comparison of the configuration file: ASCII letters ignore case, other bytes compare exactly.
bool ConfigNameEquals(const char* a, const char* b);
