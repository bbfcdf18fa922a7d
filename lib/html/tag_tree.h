// The tag tree: an HTML page cut into tag and text tokens in place, the "table", "tr" and "td"
// structure collected into tables and cells, and the layout that moves the cells of nested tables
// into the grid of the table around them, so that every table, nested ones included, reads as
// one grid of rows and columns.
//
// All text stays in the page buffer (NUL-terminated, no bytes below 0x20 but those the caller
// left in); a cell holds its text as an offset into it. The tables of one page live in one
// TableStore, in page order of their "table" tags: a table's nested tables follow it, each with
// its own nested tables after it. The cells of each table lie together in one area: those of
// top-level tables at its bottom, those of nested tables at its top, one block per table in the
// order the tables closed. A cell that holds tables is not kept: each nested table names the
// column and row of the cell that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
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
constexpr uint32_t kHoldsTables = 0xFFFFFFFEu;  // a cell that holds tables (none is kept)
// The longest page whose every offset is below both marks.
constexpr size_t kLongestTablePage = kHoldsTables - 1;

struct TableCell {
  int32_t col = 0;
  int32_t row = 0;          // -1 for a "td" met before the table's first "tr"
  uint32_t text = kNoText;  // the trimmed text's offset in the page, or a mark
};

// No table: the end of a chain of tables.
constexpr uint32_t kNoTable = 0xFFFFFFFFu;

// One table in 28 bytes: a page of tables nested in one another holds one per eleven bytes.
struct HtmlTable {
  // Its cells, in reading order (a cell without text or table is dropped, one that holds tables
  // is not kept); while it is open, where its first cell lies at the bottom of the cell area.
  uint32_t count : 30 = 0;
  uint32_t rowBeforeFirst : 1 = 0;  // one of its own cells lies in row -1
  uint32_t sharesCell : 1 = 0;      // held by the cell that holds the table before it in its parent
  int32_t maxCol = -1;  // largest column of its own cells, dropped ones too; -1 without cells
  int32_t maxRow = -1;  // largest row of its own cells, -1 without cells
  // A nested table: the column and row of the cell of its parent that holds it (the layout
  // turns each into what the table moves by). A top-level table: see FirstCell and TopBefore.
  int32_t holderCol = 0;
  int32_t holderRow = 0;
  uint32_t end = 0;  // one past the last table that it holds, nested ones included; while it is
                     // open, the table around it (kNoTable for a top-level one)
  int32_t work = 0;  // what the layout carries from one pass to the next

  int32_t MinRow() const { return rowBeforeFirst != 0 ? -1 : 0; }
  // A top-level table: its first cell at the bottom of the cell area, and the cells the top of the
  // area held when it opened (the blocks of its nested tables lie below those).
  uint32_t FirstCell() const { return static_cast<uint32_t>(holderCol); }
  uint32_t TopBefore() const { return static_cast<uint32_t>(holderRow); }
};
static_assert(sizeof(HtmlTable) == 28);

// The cells of one page. The bottom holds those of the top-level tables and of every open table,
// each table's after those of the table around it: the cells of an open nested table are the last
// ones there. When a nested table closes they move to a block of their own at the top, which grows
// down. The room is made ahead for the cells counted; past that it grows by half at a time.
class CellArea {
 public:
  CellArea() = default;
  CellArea(const CellArea&) = delete;
  CellArea& operator=(const CellArea&) = delete;
  ~CellArea();

  // Room for `more` cells beyond those held, advised for huge pages before any is written.
  void Reserve(size_t more) {
    if (more > top_ - bottom_) Grow(more);
  }
  size_t Capacity() const { return capacity_; }
  size_t Bottom() const { return bottom_; }             // the cells at the bottom
  size_t TopCount() const { return capacity_ - top_; }  // the cells at the top, up to Capacity()
  TableCell* Data() { return cells_; }
  const TableCell* Data() const { return cells_; }

  void Push(const TableCell& cell) {
    if (bottom_ == top_) Grow(1);
    std::construct_at(cells_ + bottom_, cell);
    ++bottom_;
  }
  TableCell& Back() { return cells_[bottom_ - 1]; }
  void PopBack() { --bottom_; }
  // Moves the bottom cells from `from` on to a new block at the top, below those there.
  void MoveToTop(size_t from);

 private:
  // Room for `more` cells beyond those held; std::bad_alloc when it cannot be made.
  void Grow(size_t more);

  TableCell* cells_ = nullptr;
  size_t capacity_ = 0;
  size_t bottom_ = 0;   // the bottom is [0, bottom_)
  size_t top_ = 0;      // the top is [top_, capacity_)
  size_t reached_ = 0;  // the bottom has been written up to here since its pages were last released
};

// Owns every table of one page and their cells.
struct TableStore {
  CellArea cells;
  std::vector<HtmlTable> tables;  // every table kept, in page order

  // Calls fn(index) for each top-level table, in page order.
  template <class Fn>
  void ForEachTopLevel(Fn&& fn) const {
    for (uint32_t at = 0; at < tables.size(); at = tables[at].end) fn(at);
  }

  // The cells of top-level table `table`.
  std::span<TableCell> OwnCells(const HtmlTable& table) {
    return {cells.Data() + table.FirstCell(), table.count};
  }
};

// Calls fn(index, cells) for each table of the tree of top-level table `root` (the cells as a
// std::span<TableCell>), every table after all that it holds: the order in which they closed, that
// of their blocks of cells. Keeps the tables around the one visited in a chain through their
// `work`, so it takes no memory however deep the tables are nested; fn sees `work` of the tables
// it holds as it left them, and may set its own.
template <class Fn>
void ForEachTableCells(TableStore& store, uint32_t root, Fn&& fn) {
  std::vector<HtmlTable>& tables = store.tables;
  TableCell* const area = store.cells.Data();
  size_t block = store.cells.Capacity() - tables[root].TopBefore();
  auto visit = [&](uint32_t at) {
    const HtmlTable& table = tables[at];
    if (at == root) {
      fn(at, std::span<TableCell>(area + table.FirstCell(), table.count));
      return;
    }
    block -= table.count;
    fn(at, std::span<TableCell>(area + block, table.count));
  };
  uint32_t around = kNoTable;  // the innermost table around `at`, not yet visited
  uint32_t at = root;
  for (;;) {
    // Down to the first table that holds none, chaining the tables passed.
    for (; tables[at].end > at + 1; ++at) {
      tables[at].work = static_cast<int32_t>(around);
      around = at;
    }
    visit(at);
    // Up while `at` was the last table of the one around it.
    for (;;) {
      if (at == root) return;
      if (tables[at].end < tables[around].end) {
        at = tables[at].end;  // the next table of the same parent
        break;
      }
      at = std::exchange(around, static_cast<uint32_t>(tables[around].work));
      visit(at);
    }
  }
}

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
// Hands the whole pages of an area no longer needed back to the system where it can take them
// (what they held is lost); they are its again when next written.
void ReleaseArea(void* area, size_t size);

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
// gathers the cells that show a text. The cells and tables of its tree are used up. A
// table that holds no other table is its own layout: its cells stay as they stand (those without
// text among them). `groups` is the layout's working room: with LayoutRoom(store) of capacity,
// the layout takes no memory.
TableLeaves LayoutTable(TableStore& store, uint32_t table, std::vector<int32_t>& groups);
size_t LayoutRoom(const TableStore& store);

}  // namespace morvane
