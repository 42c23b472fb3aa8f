/*
 * Stores and reads the Key = value test cases. A VectorCase keeps its fields in file order, and
 * lookups scan them linearly and take the first match. describe renders a case for failure
 * reports. read_vector_file groups consecutive non-blank lines into one case and unescapes each
 * value, so escape_value and unescape_value must stay inverse for newlines and backslashes.
 */
#include "vector_case.h"

#include <fstream>
#include <stdexcept>

namespace engine_vectors {

bool VectorCase::has(const std::string& key) const {
    for (const auto& field : fields)
        if (field.first == key) return true;
    return false;
}

// Returns the first field with this key. A missing key throws with the case's location, so a
// caller unsure of a field should test has first.
const std::string& VectorCase::get(const std::string& key) const {
    for (const auto& field : fields)
        if (field.first == key) return field.second;
    throw std::runtime_error(where + ": no field " + key);
}

// Duplicate keys are appended, not replaced; get and has then see only the first one.
void VectorCase::add(const std::string& key, const std::string& value) {
    fields.emplace_back(key, value);
}

std::string VectorCase::describe() const {
    std::string text = where + "\n";
    for (const auto& field : fields) {
        // Values over 200 characters are cut for readability: a 250-character value shows its
        // first 200 characters followed by "...(250 chars)".
        std::string value = field.second.size() > 200
                                ? field.second.substr(0, 200) + "...(" +
                                      std::to_string(field.second.size()) + " chars)"
                                : field.second;
        text += "  " + field.first + " = " + escape_value(value) + "\n";
    }
    return text;
}

std::string escape_value(const std::string& raw) {
    std::string written;
    for (char ch : raw) {
        if (ch == '\n') {
            written += "\\n";
        } else if (ch == '\\') {
            written += "\\\\";
        } else {
            written += ch;
        }
    }
    return written;
}

// Any backslash followed by a character yields that character, except "\n", which yields a
// newline, so "\\\\" gives one backslash. A backslash in the last position has no partner and is
// kept as it is.
std::string unescape_value(const std::string& written) {
    std::string raw;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\\' && i + 1 < written.size()) {
            char next = written[++i];
            raw += next == 'n' ? '\n' : next;
        } else {
            raw += written[i];
        }
    }
    return raw;
}

std::vector<VectorCase> read_vector_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open vector file " + path);
    std::vector<VectorCase> cases;
    VectorCase current;
    std::string line;
    int line_number = 0;
    auto finish_case = [&]() {
        // Keeps a case only if it gathered fields, so runs of blank lines or a file of comments
        // yield no empty cases.
        if (!current.fields.empty()) cases.push_back(current);
        current = VectorCase();
    };
    while (std::getline(in, line)) {
        ++line_number;
        // Strips a carriage return so files with CRLF endings parse like LF ones; a line holding
        // only "\r" becomes blank and ends the case.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            finish_case();
            continue;
        }
        // Comment lines are skipped without ending the current case.
        if (line[0] == '#') continue;
        size_t eq = line.find(" =");
        // The key is everything before the first " ="; a line without it, or one starting with it
        // (an empty key), fails with the file and line.
        if (eq == std::string::npos || eq == 0)
            throw std::runtime_error(path + ":" + std::to_string(line_number) + ": not a Key = value line");
        // A case's location is the line of its first field.
        if (current.fields.empty()) current.where = path + ":" + std::to_string(line_number);
        size_t value_start = eq + 2;
        // One space after "=" is dropped, so "A = -1f" gives key "A" and value "-1f", while "Key
        // =" gives an empty value.
        if (value_start < line.size() && line[value_start] == ' ') ++value_start;
        current.add(line.substr(0, eq), unescape_value(line.substr(value_start)));
    }
    // Flushes the last case when the file has no trailing blank line.
    finish_case();
    return cases;
}

}  // namespace engine_vectors
