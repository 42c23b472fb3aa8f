// The text of one lottery draw: six distinct numbers from 01 to 42, two
// digits each, joined by single blanks (17 characters).  The C++ suites that
// draw share this check; the Java suites share DrawFormat.java.
#ifndef TOLVK_TESTS_DRAW_FORMAT_H
#define TOLVK_TESTS_DRAW_FORMAT_H

#include <set>
#include <string>

namespace draw_format {

// What is wrong with `draw`, or the empty text when it is well formed.
inline std::string problem(const std::string& draw) {
    const int fields = 6;
    if (draw.size() != 3 * fields - 1) return "not 17 characters: \"" + draw + "\"";
    std::set<int> numbers;
    for (int field = 0; field < fields; ++field) {
        const char tens = draw[3 * field];
        const char units = draw[3 * field + 1];
        if (tens < '0' || tens > '9' || units < '0' || units > '9')
            return "field " + std::to_string(field + 1) + " is not two digits: \"" + draw + "\"";
        if (field + 1 < fields && draw[3 * field + 2] != ' ')
            return "fields not joined by single blanks: \"" + draw + "\"";
        const int number = (tens - '0') * 10 + (units - '0');
        if (number < 1 || number > 42) return "a number outside 01..42: \"" + draw + "\"";
        if (!numbers.insert(number).second) return "a number drawn twice: \"" + draw + "\"";
    }
    return "";
}

}  // namespace draw_format

#endif
