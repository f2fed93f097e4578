/*
 * Switches the calling thread's numeric locale to "C" and restores its name and threading mode on
 * destruction, which must happen on the same thread.
 */
#include "NumericCScope.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace zelk_detail {

NumericCScope::NumericCScope() {
    const lconv* conventions = std::localeconv();
    if (conventions != nullptr && std::strcmp(conventions->decimal_point, ".") == 0 &&
        conventions->thousands_sep[0] == '\0') {
        return;
    }
    // From here on setlocale changes this thread's locale only.
    m_previousMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the returned string, so the name is copied before the
    // switch.
    m_previous = new std::string(current != nullptr ? current : "C");
    std::setlocale(LC_NUMERIC, "C");
    m_numeric = m_previous;
}

NumericCScope::~NumericCScope() {
    if (m_numeric != nullptr) {
        auto* previous = static_cast<std::string*>(m_previous);
        // Restored before the threading mode, while setlocale still affects this thread alone.
        std::setlocale(LC_NUMERIC, previous->c_str());
        _configthreadlocale(m_previousMode);
        delete previous;
    }
}

} // namespace zelk_detail
