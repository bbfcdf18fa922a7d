// HTML tables to comma- or tab-separated text (modes 331 and 333) and such text to a page with
// one centred table (modes 332 and 334). The converters themselves are declared with the others
// in core/converters.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "core/stream.h"
#include "html/tag_tree.h"

namespace morvane {

// The separator of a mode: a tab for 333 and 334, a comma otherwise.
constexpr Byte TableSeparator(int32_t mode) {
  return mode == 333 || mode == 334 ? '\t' : ',';
}

// A line worker for one row of the page: each `separator` opens the next cell ("<td>"), the line
// end closes the row ("</tr>\n"), every other byte is copied. The caller writes the row start.
int TableRowLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                 Byte separator);

// The largest output of TableRowLine for `length` input bytes (only the last can be a line end).
constexpr int32_t TableRowSizeLimit(int32_t length) {
  return 4 * length + 2;
}

// Keeps what the tag tree reads of a page: stops at the first NUL, turns each tab into a space
// and drops every other byte below 0x20. Works in place; returns the length kept.
size_t KeepPageBytes(Byte* bytes, size_t size);

// Writes the leaves of a laid-out table (texts in `page`) as lines of texts split by the mode's
// separator, one line per row: each text after one separator per column step, rows without text
// as empty lines, no line end after the last row. Cells without text are passed over. Returns 1.
int PrintTableCells(OutStream& out, const Byte* page, const TableLeaves& leaves, int32_t mode);

}  // namespace morvane
