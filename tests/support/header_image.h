// One header record as its bytes lie, field by field, for the tests of the code that stores the
// fields (the builder's calls) and of the code that reads them back (the listing tool).
#pragma once

#include <string>

namespace testing_support {

inline std::string sampleHeaderImage() {
    std::string r;
    r += '*';                                   // 0 status
    r += "1234   ";                             // 1 number (7)
    r += "03-14-93";                            // 8 date (8)
    r += "13:05";                               // 16 time (5)
    r += "ALL" + std::string(22, ' ');          // 21 to (25)
    r += "A FROM FIELD OF 25 CHARS!";           // 46 from (25)
    r += "Subject" + std::string(18, ' ');      // 71 subject (25)
    r += std::string(12, ' ');                  // 96 password (12)
    r += "77      ";                            // 108 reference (8)
    r += "3     ";                              // 116 blocks (6)
    r += '\xE1';                                // 122 active
    r += std::string("\xF9\xFF", 2);            // 123 conference -7
    r += std::string("\x02\x01", 2);            // 125 logical 258
    r += ' ';                                   // 127 network tag
    return r;
}

}  // namespace testing_support
