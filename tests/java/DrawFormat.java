package zo.brq.tolvk.security;

import java.util.HashSet;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * The text of one lottery draw: six distinct numbers from 01 to 42, two digits
 * each, joined by single blanks (17 characters). Shared by the Java suites
 * that draw; the C++ suites share tests/support/draw_format.h.
 */
final class DrawFormat {
    private static final Pattern DRAW = Pattern.compile("[0-9]{2}( [0-9]{2}){5}");

    private DrawFormat() {}

    /** What is wrong with {@code draw}, or null when it is well formed. */
    static String problem(String draw) {
        if (draw == null || !DRAW.matcher(draw).matches()) {
            return "not six two-digit fields joined by single blanks: " + draw;
        }
        Set<Integer> numbers = new HashSet<>();
        for (String field : draw.split(" ")) {
            int number = Integer.parseInt(field);
            if (number < 1 || number > 42) {
                return "a number outside 01..42: " + draw;
            }
            if (!numbers.add(number)) {
                return "a number drawn twice: " + draw;
            }
        }
        return null;
    }
}
