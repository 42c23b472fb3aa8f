#ifndef DECIMALTEXT_H_
#define DECIMALTEXT_H_

#include <charconv>
#include <cstddef>
#include <string>

// Decimal text of integers, written exactly as a default output stream
// writes them, without a stream: a stream catches a failed allocation and
// leaves its text empty, where these let std::bad_alloc through.  Internal
// to the library.
namespace decimal_text {

// `value` in decimal appended to `text`: a "-" for a negative value, no
// padding.
template <typename Integer>
void append(std::string& text, Integer value) {
    char digits[24];  // a 64-bit value: 20 characters with its sign
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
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
