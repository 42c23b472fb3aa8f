#ifndef DECIMALTEXT_H_
#define DECIMALTEXT_H_

#include <cstddef>
#include <string>
#include <type_traits>

// Decimal text of integers, written exactly as a default output stream
// writes them, without a stream: a stream catches a failed allocation and
// leaves its text empty, where these let std::bad_alloc through.  The
// digits are made here rather than by std::to_chars, whose digit table is a
// template's static in namespace std and would be exported from the library
// with default visibility.  Internal to the library.
namespace decimal_text {

// `value` in decimal appended to `text`: a "-" for a negative value, no
// padding.
template <typename Integer>
void append(std::string& text, Integer value) {
    using Magnitude = std::make_unsigned_t<Integer>;
    char digits[24];  // a 64-bit value: 20 characters with its sign
    char* const end = digits + sizeof digits;
    char* first = end;
    bool negative = false;
    if constexpr (std::is_signed_v<Integer>) negative = value < 0;
    // The magnitude of the most negative value too, in unsigned arithmetic.
    Magnitude magnitude = negative ? Magnitude(Magnitude(0) - Magnitude(value)) : Magnitude(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude = static_cast<Magnitude>(magnitude / 10);
    } while (magnitude != 0);
    if (negative) *--first = '-';
    text.append(first, static_cast<std::size_t>(end - first));
}

template <typename Integer>
std::string of(Integer value) {
    std::string text;
    append(text, value);
    return text;
}

// `value` right-aligned in at least `width` characters, filled with "0" on
// the left of the whole text, sign included, as setw and setfill('0') do.
template <typename Integer>
std::string padded(Integer value, std::size_t width) {
    std::string number = of(value);
    if (number.size() >= width) return number;
    std::string text(width - number.size(), '0');
    text += number;
    return text;
}

}  // namespace decimal_text

#endif
