#include "config/XMLParser.h"

#include "common/System.h"

#include <algorithm>
#include <cerrno>
#include <pugixml.hpp>
#include <utility>

#include "config/AtomicFile.h"
#include "config/AppConfig.h"

namespace {

// What the configuration file keeps of a loaded document: elements, attributes and text.
constexpr unsigned kLoadFlags = pugi::parse_default & ~pugi::parse_cdata;
// TAB indentation, one attribute per line, LF line ends, <?xml version="1.0"?> first.
constexpr unsigned kSaveFlags = pugi::format_indent | pugi::format_indent_attributes;

// Collects the writer's output and escapes '>' inside attribute values as "&gt;" (the XML library
// leaves it bare there). Attribute values are always in double quotes, and a quote inside one is
// already "&quot;", so a quote inside a tag always opens or closes a value.
class ConfigTextWriter final : public pugi::xml_writer {
public:
    explicit ConfigTextWriter(std::string& out) : m_out(out) {}

    void write(const void* data, std::size_t size) override {
        const char* at = static_cast<const char*>(data);
        const char* const end = at + size;
        // Characters that neither change the state nor need escaping go out in one piece.
        while (at < end) {
            const char* special = std::find_if(at, end, [this](char c) { return IsSpecial(c); });
            m_out.append(at, special);
            if (special == end) {
                break;
            }
            Put(*special);
            at = special + 1;
        }
    }

private:
    enum class State { Text, Tag, Value };

    bool IsSpecial(char c) const { return m_state == State::Text ? c == '<' : (c == '"' || c == '>'); }

    void Put(char c) {
        switch (m_state) {
        case State::Text:
            m_state = c == '<' ? State::Tag : State::Text;
            break;
        case State::Tag:
            m_state = c == '"' ? State::Value : c == '>' ? State::Text : State::Tag;
            break;
        case State::Value:
            if (c == '>') {
                m_out += "&gt;";
                return;
            }
            m_state = c == '"' ? State::Tag : State::Value;
            break;
        }
        m_out += c;
    }

    std::string& m_out;
    State m_state = State::Text;
};

// Whether an element below root lies more than limit levels deep (root's children are level 1).
// The walk keeps no stack of its own, so any depth costs only its nodes.
bool NestsDeeperThan(const pugi::xml_node& root, int limit) {
    pugi::xml_node node = root.first_child();
    int depth = 1;
    while (node) {
        if (depth > limit && node.type() == pugi::node_element) {
            return true;
        }
        if (const pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node == root) {
            break;
        }
        node = node.next_sibling();
    }
    return false;
}

} // namespace

XMLParser::XMLParser() : m_document(std::make_unique<pugi::xml_document>()) {}

XMLParser::~XMLParser() = default;

bool XMLParser::Load(const void* data, std::size_t size, std::string* error) {
    if (data == nullptr) {
        m_document->reset();
        return true;
    }
    const pugi::xml_parse_result result =
        m_document->load_buffer(data, size, kLoadFlags, pugi::encoding_auto);
    // Too deep is refused whole, also what a parse error left: it would be saved back too.
    if (NestsDeeperThan(*m_document, kMaxConfigDepth)) {
        m_document->reset();
        if (error) {
            *error = "elements nested more than " + std::to_string(kMaxConfigDepth) +
                     " levels deep (a settings file needs 1)";
        }
        return false;
    }
    if (result.status == pugi::status_ok) {
        return true;
    }
    if (error) {
        *error = std::string(result.description()) + " at byte " + std::to_string(result.offset);
    }
    return false;
}

void XMLParser::KeepUnreadableFileBeforeSave(const std::string& path, const std::string& why) {
    m_unreadablePath = path;
    m_unreadableWhy = why;
}

std::vector<std::string> XMLParser::TakeLogLines() {
    return std::exchange(m_logLines, {});
}

void XMLParser::NoteForLog(std::string line) {
    m_logLines.push_back(std::move(line));
}

bool XMLParser::KeepBackupBeforeSave(const char* path) {
    if (m_unreadablePath.empty() || m_unreadablePath != path) {
        return true;
    }
    if (!PathExistsUtf8(path)) {
        m_unreadablePath.clear(); // gone meanwhile: nothing left to lose
        return true;
    }
    const std::string backup = KeepBackupCopy(path);
    if (backup.empty()) {
        return false; // never write over the only copy of what the user had
    }
    m_logLines.push_back(std::string(path) + " could not be read (" + m_unreadableWhy +
                         "); its content is kept unchanged as " + backup + " and the file is written anew");
    m_unreadablePath.clear();
    return true;
}

XMLNode XMLParser::GetNode(const char* name) const {
    for (pugi::xml_node child : m_document->children()) {
        if (child.type() == pugi::node_element && ConfigNameEquals(child.name(), name)) {
            return XMLNode(child.internal_object());
        }
    }
    return XMLNode();
}

XMLNode XMLParser::AddNode(const char* name) {
    pugi::xml_node node = m_document->append_child(pugi::node_element);
    node.set_name(name != nullptr ? name : "");
    return XMLNode(node.internal_object());
}

void XMLParser::RemoveNodes(const char* name) {
    for (pugi::xml_node child = m_document->first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element && ConfigNameEquals(child.name(), name)) {
            m_document->remove_child(child);
        }
        child = next;
    }
}

std::string XMLParser::SaveToString() const {
    std::string text;
    ConfigTextWriter writer(text);
    m_document->save(writer, "\t", kSaveFlags, pugi::encoding_utf8);
    return text;
}

bool XMLParser::SaveFile(const char* path) {
    const std::optional<std::string> text = PrepareSave(path);
    if (!text) {
        return false;
    }
    std::string refusal;
    const bool saved = ReplaceFileAtomically(path, text->data(), text->size(), &refusal);
    const int error = errno;
    NoteSaveOutcome(saved, refusal);
    errno = error;
    return saved;
}

std::optional<std::string> XMLParser::PrepareSave(const char* path) {
    m_lastSaveRefusal.clear();
    if (path == nullptr || !KeepBackupBeforeSave(path)) {
        return std::nullopt;
    }
    return SaveToString();
}

void XMLParser::NoteSaveOutcome(bool saved, const std::string& refusal) {
    if (saved) {
        m_lastSaveRefusal.clear();
        m_loggedSaveRefusal.clear();
        return;
    }
    m_lastSaveRefusal = refusal;
    if (!refusal.empty() && refusal != m_loggedSaveRefusal) {
        m_logLines.push_back("Settings not saved: " + refusal + " (only a regular file is replaced)");
        m_loggedSaveRefusal = refusal;
    }
}

bool XMLParser::SaveConfigFile() {
    const std::string path = GetAppConfigPath();
    return !path.empty() && SaveFile(path.c_str());
}
