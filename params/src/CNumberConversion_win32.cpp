#include "CNumberConversion.h"

#include <locale.h>
#include <stdlib.h>

double StrtodInCLocale(const char* number) {
    // One C locale for the whole process.
    static const _locale_t locale = _create_locale(LC_ALL, "C");
    return locale != nullptr ? _strtod_l(number, nullptr, locale) : strtod(number, nullptr);
}
