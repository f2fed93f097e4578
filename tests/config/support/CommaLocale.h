#pragma once
// A desktop locale whose decimal separator is a comma (as on a German desktop), for checking that
// numbers in files and on the serial line never follow the desktop's locale.
#include <string>

// Switches the whole process to such a locale for the life of the object and back to "C" after.
// When the system has none installed, one is generated with localedef into a private folder.
class CommaLocaleScope {
public:
    CommaLocaleScope();
    CommaLocaleScope(const CommaLocaleScope&) = delete;
    CommaLocaleScope& operator=(const CommaLocaleScope&) = delete;
    ~CommaLocaleScope();

    // True when the process now formats 0.5 as "0,5".
    bool Active() const { return m_active; }
    // Why no comma locale could be set.
    const std::string& Error() const { return m_error; }

private:
    bool m_active = false;
    std::string m_error;
};
