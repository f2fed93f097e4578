#pragma once
// Narrow (UTF-8) and wide (wchar_t) strings, text-to-number conversion and splitting.
#include <cstdarg>
#include <string>

#include "common/BaseTypes.h"

class CPtrArrayCtrl;

// Owned narrow text. An empty string and "never set" read the same.
class CBaseStringA {
public:
    CBaseStringA() = default;
    explicit CBaseStringA(const char* text) { Set(text, -1); }
    virtual ~CBaseStringA() = default;

    // Copies length bytes of text, or up to its NUL when length is -1; null clears.
    void Set(const char* text, int length = -1);
    // printf-style formatting (C locale for numbers); returns the new length.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Never null: an unset string gives "".
    const char* GetString() const { return m_text.c_str(); }
    int GetLength() const { return int(m_text.size()); }
    void Empty() { m_text.clear(); }

private:
    std::string m_text;
};

// Owned wide text.
class CBaseStringW {
public:
    CBaseStringW() = default;
    explicit CBaseStringW(const wchar_t* text) { Set(text, -1); }
    virtual ~CBaseStringW() = default;

    void Set(const wchar_t* text, int length = -1);
    // Formats with a narrow printf-style format (C locale for numbers); the result is
    // converted from UTF-8 to wide text. Returns the new length in characters.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formats with a wide format (swprintf rules, C locale for numbers).
    int FormatW(const wchar_t* format, ...);
    const wchar_t* GetString() const { return m_text.c_str(); }
    int GetLength() const { return int(m_text.size()); }
    void Empty() { m_text.clear(); }

private:
    std::wstring m_text;
};

// Type codes of DigtalStringToValue.
enum DigitalValueType {
    DigitalInt8 = 1,
    DigitalUInt8 = 2,
    DigitalInt16 = 3,
    DigitalUInt16 = 4,
    DigitalInt32 = 5,
    DigitalUInt32 = 6,
    DigitalInt64 = 7,
    DigitalUInt64 = 8,
    DigitalFloat = 9,
    DigitalDouble = 10,
};

// Parses decimal text (length bytes, or up to the NUL when length < 0) into *out, read as the
// given type code: 5 = int32, 9 = float; see DigitalValueType for the others. Always in the C
// locale, whatever the desktop's locale. Surrounding white space is allowed; an integer type also
// takes a text with a fraction and truncates it toward zero; floats take exponents. Returns 1 on
// success; 0 for an empty or non-numeric text, a value out of the type's range, an unknown type or
// null pointers, and then *out is left unchanged.
BOOL DigtalStringToValue(const char* text, int length, void* out, int type);

// Splits text (length characters, or up to the NUL when length < 0) at every character found in
// separators[0 .. separatorCount-1]. With skipEmpty 0 empty pieces are kept (so "a\n\nb" gives
// three pieces), otherwise dropped. maxPieces < 0 means no limit; otherwise the last piece holds
// the rest of the text. Each piece is appended to pieces as a NUL-terminated wchar_t* that points
// into one returned block; free the block with Internal_DelArrayW after the last use of the
// pieces. Returns null (and appends nothing) for null text or null separators.
wchar_t* DevideStringByCharListW(const wchar_t* text, int length, const wchar_t* separators,
                                 int separatorCount, int skipEmpty, CPtrArrayCtrl& pieces,
                                 int maxPieces);
// Frees a block returned by DevideStringByCharListW; null is ignored.
void Internal_DelArrayW(wchar_t* block);

// UTF-8 <-> wide conversions used wherever narrow and wide text meet. Invalid UTF-8 bytes
// become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
