#include "CNumberConversion.h"

#include <locale.h>
#include <stdlib.h>

double StrtodInCLocale(const char* number) {
    // One C locale for the whole process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale != locale_t(0) ? strtod_l(number, nullptr, locale) : strtod(number, nullptr);
}
