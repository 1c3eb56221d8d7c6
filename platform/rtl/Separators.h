#pragma once
// The process-wide decimal and thousand separators that Format, FloatToStr and StrToFloat use.
// They default to "." and ","; the user's locale never plays a part.

namespace lumo {

char DecimalSeparator();
void SetDecimalSeparator(char separator);

// '\0' means no thousand separator.
char ThousandSeparator();
void SetThousandSeparator(char separator);

// Sets both separators for its lifetime and restores the previous ones on every exit.
class ScopedSeparators {
public:
    ScopedSeparators(char decimal, char thousand);
    ~ScopedSeparators();
    ScopedSeparators(const ScopedSeparators&) = delete;
    ScopedSeparators& operator=(const ScopedSeparators&) = delete;

private:
    char decimal_;
    char thousand_;
};

}  // namespace lumo
