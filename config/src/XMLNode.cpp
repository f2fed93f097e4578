/*
 * Reads and writes the attributes of one element through its pugixml handle. Lookups ignore ASCII
 * case, so a setter reuses an attribute spelled in another case and appends one only when none
 * matches. Numbers pass through to_chars, so the locale never changes the decimal point.
 */
#include <array>
#include <charconv>
#include <pugixml.hpp>

#include "config/XMLParser.h"

bool ConfigNameEquals(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    // Folds only A to Z; UTF-8 bytes above 0x7F must match exactly.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // Equal only when both strings end together: "ENG" against "ENGL" compares '\0' with 'L' and
    // fails.
    return *a == *b;
}

std::string FormatConfigInt(std::int64_t value) {
    // The longest value, the int64 minimum, takes 20 characters, so the conversion cannot run out
    // of room.
    std::array<char, 24> text;
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

std::string FormatConfigFloat(float value) {
    // The largest float has 39 integer digits; with sign, point and six decimals 47 characters.
    std::array<char, 64> text;
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), double(value), std::chars_format::fixed, 6);
    return std::string(text.data(), result.ptr);
}

namespace {

// The first match in document order wins; without one, the empty attribute returned tests false.
pugi::xml_attribute FindAttribute(pugi::xml_node node, const char* name) {
    for (pugi::xml_attribute attribute : node.attributes()) {
        if (ConfigNameEquals(attribute.name(), name)) {
            return attribute;
        }
    }
    return {};
}

} // namespace

std::string XMLNode::GetName() const {
    return pugi::xml_node(m_node).name();
}

std::optional<std::string> XMLNode::GetAttribute(const char* name) const {
    const pugi::xml_attribute attribute = FindAttribute(pugi::xml_node(m_node), name);
    if (!attribute) {
        return std::nullopt;
    }
    // An attribute that is present but empty gives "", distinct from nullopt.
    return std::string(attribute.value());
}

bool XMLNode::SetAttribute(const char* name, std::int64_t value) {
    SetAttributeText(name, FormatConfigInt(value));
    return true;
}

bool XMLNode::SetAttribute(const char* name, float value) {
    SetAttributeText(name, FormatConfigFloat(value));
    return true;
}

void XMLNode::SetAttributeText(const char* name, const std::string& text) {
    pugi::xml_node node(m_node);
    if (!node || name == nullptr) {
        return;
    }
    pugi::xml_attribute attribute = FindAttribute(node, name);
    if (!attribute) {
        attribute = node.append_attribute(name);
    }
    attribute.set_value(text.c_str());
}
