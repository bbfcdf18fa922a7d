// The mode table: the one place where a mode is named. Dispatch, the legacy aliases, the
// command-line tool's --list and name lookup, and the parametrised tests all derive from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/converters.h"

namespace morvane {

struct ModeRow {
  int32_t mode;
  Converter convert;  // null while the converter is not available: the mode fails as unknown
  int32_t argument;   // passed to the converter
  int32_t failValue;  // returned when the streams cannot be opened (0 or -1)
  const char* name;   // the command-line name
  const char* description;
};

struct AliasRow {
  int32_t alias;  // 1 to 29
  int32_t mode;   // the row it stands for
};

std::span<const ModeRow> ModeTable();
std::span<const AliasRow> AliasTable();

// The row of a mode or of a legacy alias; null for a mode in neither table.
const ModeRow* FindMode(int32_t mode);
// The row with this command-line name; null when there is none.
const ModeRow* FindModeByName(std::string_view name);

}  // namespace morvane
