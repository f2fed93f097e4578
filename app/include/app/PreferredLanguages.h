#pragma once
// The process's preferred UI languages, as start-up hands them over: a list of language
// identifiers, each four lower-case hexadecimal digits ("0409"), ended by an empty entry.

// Makes the first identifier of the list the UI language of the string tables. Returns 0 for an
// empty list or an entry that is not a hexadecimal number of at most four digits.
int SetProcessPreferredUiLanguages(const wchar_t* languages);
