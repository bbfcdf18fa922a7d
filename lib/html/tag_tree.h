// The tag tree: an HTML page cut into tag and text tokens in place, the "table", "tr" and "td"
// structure collected into tables and cells, and the layout that moves the cells of nested tables
// into the grid of the table around them, so that every table, nested ones included, reads as
// one grid of rows and columns.
//
// All text stays in the page buffer (NUL-terminated, no bytes below 0x20 but those the caller
// left in); tokens and cells point into it and own none of it. Tables of one page live in one
// TableStore; a cell lists the tables that open inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

struct HtmlTable;

// The tables that open inside one cell, in page order: a list threaded through the tables
// themselves (HtmlTable::nextInCell), so a cell costs one pointer whether it holds tables or not.
class NestedTables {
 public:
  class iterator {
   public:
    explicit iterator(HtmlTable* at) : at_(at) {}
    HtmlTable* operator*() const { return at_; }
    iterator& operator++();
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    HtmlTable* at_;
  };

  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(nullptr); }
  bool empty() const { return first_ == nullptr; }
  HtmlTable* front() const { return first_; }
  size_t size() const;
  HtmlTable* operator[](size_t index) const;
  // Appends `table` after `last` (the list's last table, null for an empty list).
  void Append(HtmlTable* table, HtmlTable* last);

 private:
  HtmlTable* first_ = nullptr;
};

struct TableCell {
  int32_t col = 0;
  int32_t row = 0;        // -1 for a "td" met before the table's first "tr"
  Byte* text = nullptr;   // trimmed text, or null for a cell that holds no text
  NestedTables nested{};  // tables that open inside this cell, in page order
};

struct HtmlTable {
  int32_t maxCol = -1;  // largest column of its own cells, -1 without cells (ComputeExtent)
  int32_t maxRow = -1;  // largest row of its own cells, -1 without cells
  int32_t minRow = 0;   // -1 when one of its own cells lies in row -1, else 0
  std::vector<TableCell> cells;     // in the order last produced by the builder or a sort
  HtmlTable* parent = nullptr;      // the table whose cell holds this one; null at top level
  HtmlTable* nextInCell = nullptr;  // the next table of the same cell
};

inline NestedTables::iterator& NestedTables::iterator::operator++() {
  at_ = at_->nextInCell;
  return *this;
}

// Owns every table of one page; addresses stay put while tables are added.
struct TableStore {
  std::deque<HtmlTable> all;
  std::vector<HtmlTable*> tables;  // the top-level tables, in page order

  HtmlTable& NewTable(HtmlTable* parent) {
    HtmlTable& table = all.emplace_back();
    table.parent = parent;
    return table;
  }
};

// Hands out the tokens of a NUL-terminated page one at a time, cutting it in place as
// TokenizeHtml does, so a page is built into tables without a list of all its tokens.
class HtmlTokenizer {
 public:
  explicit HtmlTokenizer(Byte* buffer);
  // The next token; false at the end of the page.
  bool Next(HtmlToken& token);
  // The "td" tags from here up to the next "table" or "/table" tag, counted by a quick look at
  // the bytes ahead (comments are not skipped): room to make for the cells of a table.
  size_t CellsAhead() const;
  // Where the tokenizer stands; after a text token, the NUL that ends its text.
  Byte* At() const { return p_; }

 private:
  Byte* p_;
  Byte* end_;  // the NUL that ends the buffer: no byte before it is NUL but those cut behind p_
  bool atTag_ = false;
};

enum CellOrder : int32_t {
  OrderByColumn = 1,  // column, then row
  OrderByRow = 2,     // row, then column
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

// Builds `table` from the tokens after its "table" tag (tokens[first] onwards), nested tables
// included. A cell's text is the first text token after its "td" and before the next "td",
// "/td", "tr", "/tr", "table" or "/table"; a cell without one has none. Returns the index of the
// "/table" token that closes it, or tokens.size() when the tokens ran out (an unclosed nested table
// ends every table around it too).
size_t BuildTable(std::span<const HtmlToken> tokens, size_t first, HtmlTable& table,
                  TableStore& store);

// Every "table" tag outside a table starts a top-level table of `store`.
void BuildPageTables(std::span<const HtmlToken> tokens, TableStore& store);
// The same straight from a page: every text token is trimmed (TrimCellText) as it is met.
void BuildPageTables(HtmlTokenizer& tokenizer, TableStore& store);

// The extents of every table of the tree, each from its own cells only.
void ComputeExtent(HtmlTable& table);

// Sorts the cells of every table of the tree (stable: equal keys keep their order).
void SortTableTree(HtmlTable& table, CellOrder order);
void SortCells(std::vector<TableCell>& cells, CellOrder order);

// Adds `delta` to the column (row) of every cell whose column (row) is greater than `threshold`.
void ShiftColumns(std::span<TableCell> cells, int32_t threshold, int32_t delta);
void ShiftRows(std::span<TableCell> cells, int32_t threshold, int32_t delta);

// Lay the nested tables of the tree into the columns (rows) of the top-level table. The tree's
// cells must be sorted by column (row) first, and its extents computed.
void SpreadColumns(HtmlTable& table);
void SpreadRows(HtmlTable& table);

// Appends to `flat` every cell of the tree that holds no table, in tree order.
void FlattenTable(HtmlTable& flat, const HtmlTable& table);

// Extents, both spreads and flattening: the laid-out leaf cells of `table` into `flat`; the
// cells of the tree are used up. A table that holds no other table is its own layout: its cells
// are moved into `flat` as they stand.
void LayoutTable(HtmlTable& table, HtmlTable& flat);

}  // namespace morvane
