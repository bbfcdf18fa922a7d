// What the tool says about a conversion: the mode named on the command line, why a file failed,
// and what a UTF-8 conversion met (bytes that became U+FFFD, a character with no code).
#pragma once

#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/mode_table.h"

namespace morvane::cli {

// A mode number (all digits, optional minus) or a mode's name in any letter case; null when
// there is no such mode.
const ModeRow* ParseMode(std::string_view text);

// "source 'a.txt'", "destination 'b.txt'", or the standard stream for an empty path.
std::string DescribePath(const std::string& path, bool source);

// Why the conversion of `source` into `destination` failed, from the call's details, as one
// line without the "morvane: " in front ("cannot open source 'a.txt': No such file or
// directory").
std::string FailureText(const ModeRow& row, const CallDetails& details, const std::string& source,
                        const std::string& destination);

// What a successful UTF-8 conversion replaced ("old.txt:12:5 (byte 4711): 2 bytes not valid
// Shift_JIS became U+FFFD (3 in all)"); empty when it replaced nothing.
std::string CodingText(const ModeRow& row, const CallDetails& details, const std::string& source);

}  // namespace morvane::cli
