/*
 * Gives the calling thread a copy of its locale with "C" number formatting and restores the
 * previous locale on destruction, which must happen on the same thread.
 */
#include "NumericCScope.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace zelk_detail {

NumericCScope::NumericCScope() {
    // nl_langinfo answers for the thread's locale, whether its own or the global one.
    const char* radix = nl_langinfo(RADIXCHAR);
    const char* thousands = nl_langinfo(THOUSEP);
    if (std::strcmp(radix, ".") == 0 && thousands[0] == '\0') {
        return;
    }
    locale_t base = duplocale(uselocale(locale_t(0)));
    if (base == locale_t(0)) {
        return;
    }
    // On success newlocale takes over base, so base is freed here only when the call fails.
    locale_t numeric = newlocale(LC_NUMERIC_MASK, "C", base);
    if (numeric == locale_t(0)) {
        freelocale(base);
        return;
    }
    m_numeric = numeric;
    m_previous = uselocale(numeric);
}

NumericCScope::~NumericCScope() {
    if (m_numeric != nullptr) {
        // Switch back first: a locale still in use must not be freed.
        uselocale(static_cast<locale_t>(m_previous));
        freelocale(static_cast<locale_t>(m_numeric));
    }
}

} // namespace zelk_detail
