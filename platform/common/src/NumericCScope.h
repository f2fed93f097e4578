#pragma once
// Switches the calling thread to the current locale with LC_NUMERIC replaced by "C" for the
// lifetime of the object, so formatted numbers always have a decimal point. Threads whose numeric
// locale already writes plain numbers keep theirs. NumericCScope.cpp uses POSIX thread locales,
// NumericCScope_win32.cpp the C runtime's per-thread locale.
namespace zelk_detail {

class NumericCScope {
public:
    NumericCScope();
    ~NumericCScope();
    NumericCScope(const NumericCScope&) = delete;
    NumericCScope& operator=(const NumericCScope&) = delete;

private:
    void* m_numeric = nullptr;
    void* m_previous = nullptr;
    int m_previousMode = 0;
};

} // namespace zelk_detail
