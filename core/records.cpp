/*
 * Holds one function-local static per record layout, so the returned references stay valid until
 * the program exits.
 */
#include "records.h"

namespace pf {

// Each format is parsed once, on first use.

const Format& row_format() {
    static const Format f("(10D13.5)");
    return f;
}

const Format& matrix_row_format() {
    // I4 and 1X fill five columns, as 5X does on later records, so the values line up: 23 values
    // fall as 10, 10 and 3.
    static const Format f("(I4,1X,10D13.5,/,(5X,10D13.5))");
    return f;
}

const Format& fpar_format() {
    static const Format f("(5x,'$',e13.6/,(5x,'$,',e13.6))");
    return f;
}

const Format& residu_format() {
    static const Format f("(5E13.5)");
    return f;
}

const Format& window_format() {
    static const Format f("(2(I4,2E13.5))");
    return f;
}

const Format& curve_header_format() {
    static const Format f("(I5,I5,10(1X,F10.5))");
    return f;
}

const Format& point_header_format() {
    static const Format f("(I5,I5)");
    return f;
}

const Format& point_table_format() {
    static const Format f("((I4,3E13.5))");
    return f;
}

}  // namespace pf
