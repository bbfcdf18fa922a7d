// The tag tree: an HTML page cut into tag and text tokens in place, the "table", "tr" and "td"
// structure collected into tables and cells, and the layout that moves the cells of nested tables
// into the grid of the table around them, so that every table, nested ones included, reads as
// one grid of rows and columns.
//
// All text stays in the page buffer (NUL-terminated, no bytes below 0x20 but those the caller
// left in); a cell holds its text as an offset into it. The tables of one page live in one
// TableStore, in page order of their "table" tags: a table's nested tables follow it, each with
// its own nested tables after it. The cells of each table lie together: those of top-level tables
// in one area, those of nested tables in another. A nested table names the cell of its parent
// that holds it; the cell itself only says that it holds tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace morvane {

enum TokenKind : int32_t {
  TokenTag = 1,
  TokenText = 2,
};

struct HtmlToken {
  TokenKind kind;
  Byte* name;  // tag tokens: the name as written ("/" of a closing tag included), NUL-ended
  Byte* text;  // text tokens: the run up to the next "<", NUL-ended
};

// The text of a cell: an offset into the page, or one of these two marks.
constexpr uint32_t kNoText = 0xFFFFFFFFu;       // a cell that holds no text
constexpr uint32_t kHoldsTables = 0xFFFFFFFEu;  // a cell that holds tables: its text is not shown
// The longest page whose every offset is below both marks.
constexpr size_t kLongestTablePage = kHoldsTables - 1;

struct TableCell {
  int32_t col = 0;
  int32_t row = 0;          // -1 for a "td" met before the table's first "tr"
  uint32_t text = kNoText;  // the trimmed text's offset in the page, or a mark
};

constexpr uint32_t kTopLevel = 0xFFFFFFFFu;

struct HtmlTable {
  uint32_t first = 0;   // its first cell in TableStore::topCells (top level) or ::nestedCells
  uint32_t count = 0;   // its cells, in reading order (a cell without text or table is dropped)
  int32_t maxCol = -1;  // largest column of its own cells, dropped ones too; -1 without cells
  int32_t maxRow = -1;  // largest row of its own cells, -1 without cells
  int32_t minRow = 0;   // -1 when one of its own cells lies in row -1, else 0
  uint32_t parentCell = kTopLevel;  // the index among its parent's cells of the one holding it
  uint32_t end = 0;                 // one past the last table that it holds, nested ones included
  int32_t work = 0;                 // what the layout carries from one pass to the next
};

// Owns every table of one page and their cells.
struct TableStore {
  std::vector<TableCell> topCells;     // the cells of top-level tables (and, while a page is
                                       // being built, of every open table)
  std::vector<TableCell> nestedCells;  // the cells of nested tables
  std::vector<HtmlTable> tables;       // every table kept, in page order

  // Calls fn(index) for each top-level table, in page order.
  template <class Fn>
  void ForEachTopLevel(Fn&& fn) const {
    for (uint32_t at = 0; at < tables.size(); at = tables[at].end) fn(at);
  }

  std::span<TableCell> CellsOf(const HtmlTable& table) {
    std::vector<TableCell>& area = table.parentCell == kTopLevel ? topCells : nestedCells;
    return {area.data() + table.first, table.count};
  }
  std::span<const TableCell> CellsOf(const HtmlTable& table) const {
    const std::vector<TableCell>& area = table.parentCell == kTopLevel ? topCells : nestedCells;
    return {area.data() + table.first, table.count};
  }
};

// The text of `cell` in `page`, or null for a cell that shows none.
inline const Byte* CellText(const Byte* page, const TableCell& cell) {
  return cell.text < kHoldsTables ? page + cell.text : nullptr;
}

// The order of printed cells: row, then column, then page order (the text's offset).
inline bool PrintsBefore(const TableCell& a, const TableCell& b) {
  if (a.row != b.row) return a.row < b.row;
  if (a.col != b.col) return a.col < b.col;
  return a.text < b.text;
}

// The "td" and "table" tags ahead of a point of the page, counted by a quick look at the bytes
// (comments are not skipped): room to make for cells and tables.
struct TagsAhead {
  size_t cells = 0;
  size_t tables = 0;
};

// Hands out the tokens of a NUL-terminated page one at a time, cutting it in place as
// TokenizeHtml does, so a page is built into tables without a list of all its tokens.
class HtmlTokenizer {
 public:
  explicit HtmlTokenizer(Byte* buffer);
  // The next token; false at the end of the page.
  bool Next(HtmlToken& token);
  // The "td" and "table" tags from here to the end of the page.
  TagsAhead CountAhead() const;
  // Where the tokenizer stands; after a text token, the NUL that ends its text.
  Byte* At() const { return p_; }

 private:
  Byte* p_;
  Byte* end_;  // the NUL that ends the buffer: no byte before it is NUL but those cut behind p_
  bool atTag_ = false;
};

// Asks for the whole pages of a large area not yet written to be huge pages where the system
// has them, so that filling it takes fewer page faults. Changes nothing else.
void AdviseLargeArea(void* area, size_t size);

// Cuts the NUL-terminated buffer into tokens, writing NUL bytes into it to end names and texts;
// comments ("<!-" up to "-->") yield nothing. Returns 0 for an absent or empty buffer, else 1.
int TokenizeHtml(Byte* buffer, std::vector<HtmlToken>& tokens);

// Drops leading spaces (moving the text left) and trailing spaces, CR and LF. Returns 0 when
// nothing but spaces was there (the text is then empty), else 1.
int TrimCellText(Byte* text);

// Every "table" tag outside a table starts a top-level table of `store`, built from the tokens
// that follow. A cell's text is the first text token after its "td" and before the next "td",
// "/td", "tr", "/tr", "table" or "/table"; a cell without one has none. A table met in a table
// where no cell is open is read up to its "/table" and dropped with all it holds. An unclosed
// nested table ends every table around it too. The texts of `tokens` lie in `page`.
void BuildPageTables(const Byte* page, std::span<const HtmlToken> tokens, TableStore& store);
// The same straight from a page: every text token is trimmed (TrimCellText) as it is met.
void BuildPageTables(const Byte* page, HtmlTokenizer& tokenizer, TableStore& store);

// The leaf cells of a laid-out table: two runs, each sorted by row, then column, then page order
// (the text's offset), to be merged in that order.
struct TableLeaves {
  std::span<TableCell> nested;  // the leaves of its nested tables
  std::span<TableCell> own;     // its own leaves
};

// Lays the nested tables of top-level table `table` of the store into its columns and rows, and
// gathers the cells that hold no table and show a text. The cells of its tree are used up. A
// table that holds no other table is its own layout: its cells stay as they stand (those without
// text among them). `groups` is the layout's working room: with LayoutRoom(store) of capacity,
// the layout takes no memory.
TableLeaves LayoutTable(TableStore& store, uint32_t table, std::vector<int32_t>& groups);
size_t LayoutRoom(const TableStore& store);

}  // namespace morvane
