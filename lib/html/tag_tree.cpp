// The tag tree. The tokenizer works byte by byte: every byte it looks for ("<", ">", "!", "-",
// "/", space, tab, LF) lies below 0x40 and cannot be the second byte of a two-byte character.
// Tag names are compared ignoring ASCII letter case only.
//
// Every walk over the tree keeps its own stack of open tables instead of recursing, so a page of
// tables nested millions deep is laid out like any other. The layout carries one state per walk:
// the running total of the moves that widened (heightened) the tables on the stack.
#include "html/tag_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/byte_runs.h"
#include "html/markup_names.h"

namespace morvane {
namespace {

// The byte after `word` (small letters) when `text` starts with it, ignoring ASCII case; null
// when it does not.
const Byte* AfterWord(const Byte* text, const char* word) {
  for (; *word != '\0'; ++text, ++word)
    if (ToSmall(*text) != static_cast<Byte>(*word)) return nullptr;
  return text;
}

bool EndsName(Byte c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The tag names that the builder tells apart.
enum class TagName { Other, Table, TableEnd, Tr, TrEnd, Td, TdEnd };

// What the tag name at `name` is, ignoring ASCII case, the name ending at the first byte that
// `ends` marks. Reads no byte past the first that differs from every name looked for.
template <class Ends>
[[gnu::always_inline]] inline TagName NameOf(const Byte* name, Ends ends) {
  const bool closing = name[0] == '/';
  const Byte* const p = name + (closing ? 1 : 0);
  if (ToSmall(p[0]) != 't') return TagName::Other;
  const Byte second = ToSmall(p[1]);
  if (second == 'd' || second == 'r') {
    if (!ends(p[2])) return TagName::Other;
    if (second == 'd') return closing ? TagName::TdEnd : TagName::Td;
    return closing ? TagName::TrEnd : TagName::Tr;
  }
  const Byte* const end = second == 'a' ? AfterWord(p + 2, "ble") : nullptr;
  if (end == nullptr || !ends(*end)) return TagName::Other;
  return closing ? TagName::TableEnd : TagName::Table;
}

// What the name of a tag token (NUL-ended) is.
TagName NameOf(const HtmlToken& token) {
  return NameOf(token.name, [](Byte c) { return c == 0; });
}

// The first byte after the "-->" that ends a comment starting at `from`, or the buffer's NUL.
Byte* SkipComment(Byte* from) {
  char* end = std::strstr(reinterpret_cast<char*>(from), "-->");
  if (end == nullptr) return from + std::strlen(reinterpret_cast<char*>(from));
  return reinterpret_cast<Byte*>(end) + 3;
}

// Scans the tag whose "<" was at `p - 1`, in a buffer whose NUL is at `end`; sets `token` and
// `found` when a name starts before its end. Returns the first byte after the tag.
Byte* ScanTag(Byte* p, Byte* end, HtmlToken& token, bool& found) {
  found = false;
  while (*p != 0 && *p != '>' && *p != '/' && !IsNameStart(*p)) ++p;
  if (*p == 0) return p;
  if (*p != '>') {
    token = {TokenTag, p, nullptr};
    found = true;
    while (*p != 0 && *p != '>' && !EndsName(*p)) ++p;
    if (EndsName(*p)) *p++ = 0;
    p += FindAny<'>'>(p, end) - p;
    if (*p == 0) return p;
  }
  *p = 0;  // the ">" that ends the tag
  return p + 1;
}

// The cell of `table` at (col, row). The builder appends cells in reading order and a "td" is
// the only thing that adds one, so only the last cell can be there.
TableCell* CellAt(HtmlTable& table, int32_t col, int32_t row) {
  if (table.cells.empty()) return nullptr;
  TableCell& last = table.cells.back();
  return last.col == col && last.row == row ? &last : nullptr;
}

// Calls fn(table) for every table of the tree.
template <class Table, class Fn>
void ForEachTable(Table& root, Fn&& fn) {
  std::vector<Table*> pending{&root};
  while (!pending.empty()) {
    Table* table = pending.back();
    pending.pop_back();
    fn(*table);
    for (const TableCell& cell : table->cells)
      for (HtmlTable* inner : cell.nested) pending.push_back(inner);
  }
}

// TrimCellText for a text of `length` bytes (its NUL after them).
int TrimText(Byte* text, size_t length) {
  size_t lead = 0;
  while (lead < length && text[lead] == ' ') ++lead;
  length -= lead;
  if (length == 0) {
    text[0] = 0;
    return 0;
  }
  if (lead != 0) std::memmove(text, text + lead, length);
  while (length > 0 &&
         (text[length - 1] == ' ' || text[length - 1] == '\r' || text[length - 1] == '\n'))
    --length;
  text[length] = 0;
  return 1;
}

// The tokens of a list, for the builder.
struct TokenList {
  std::span<const HtmlToken> tokens;
  size_t next = 0;
  bool Next(HtmlToken& token) {
    if (next == tokens.size()) return false;
    token = tokens[next++];
    return true;
  }
  size_t CellsAhead() const { return 0; }
};

// The tokens of a page, each text trimmed as it is met.
struct TrimmedTokens {
  HtmlTokenizer& tokenizer;
  bool Next(HtmlToken& token) {
    if (!tokenizer.Next(token)) return false;
    if (token.kind == TokenText)
      TrimText(token.text, static_cast<size_t>(tokenizer.At() - token.text));
    return true;
  }
  size_t CellsAhead() const { return tokenizer.CellsAhead(); }
};

// Room for one more cell, growing by half of what is there: a page of millions of cells then
// wastes at most a third of their room, and never holds twice their room while it grows.
void MakeRoomForCell(std::vector<TableCell>& cells) {
  if (cells.size() == cells.capacity()) cells.reserve(cells.size() + cells.size() / 2 + 16);
}

// Room for `cells` cells in `table`, before any is written.
void ReserveCells(HtmlTable& table, size_t cells) {
  table.cells.reserve(cells);
  AdviseLargeArea(table.cells.data(), table.cells.capacity() * sizeof(TableCell));
}

// Builds `table`, whose "table" tag was the last token read, from the tokens that follow.
// A cell's text is the first text token after its "td" and before the next "td", "/td", "tr",
// "/tr", "table" or "/table". Returns true when the "/table" that closes it was read, false when
// the tokens ran out (an unclosed nested table ends every table around it too).
template <class Source>
bool BuildTableFrom(Source& source, HtmlTable& table, TableStore& store) {
  struct Frame {
    HtmlTable* table;
    int32_t col = -1;
    int32_t row = -1;
    HtmlTable* lastNested = nullptr;  // the last table of the last cell
  };
  std::vector<Frame> open{{&table}};
  ReserveCells(table, source.CellsAhead());
  HtmlTable* awaitingText = nullptr;  // the table whose last cell still looks for its text
  HtmlToken token;
  while (source.Next(token)) {
    if (token.kind != TokenTag) {
      if (awaitingText != nullptr) awaitingText->cells.back().text = token.text;
      awaitingText = nullptr;
      continue;
    }
    Frame& frame = open.back();
    switch (NameOf(token)) {
      case TagName::TableEnd:
        awaitingText = nullptr;
        open.pop_back();
        if (open.empty()) return true;
        break;
      case TagName::Table: {
        awaitingText = nullptr;
        // A table with no cell to hang on is built all the same, so that its tokens are used up
        // to its own "/table", but nothing lists it: it is dropped with all it holds.
        HtmlTable& inner = store.NewTable(frame.table);
        ReserveCells(inner, source.CellsAhead());
        if (TableCell* cell = CellAt(*frame.table, frame.col, frame.row)) {
          cell->nested.Append(&inner, frame.lastNested);
          frame.lastNested = &inner;
        }
        open.push_back({&inner});
        break;
      }
      case TagName::Tr:
        awaitingText = nullptr;
        ++frame.row;
        frame.col = -1;
        break;
      case TagName::Td:
        ++frame.col;
        MakeRoomForCell(frame.table->cells);
        frame.table->cells.push_back({frame.col, frame.row, nullptr, {}});
        frame.lastNested = nullptr;
        awaitingText = frame.table;
        break;
      case TagName::TdEnd:
      case TagName::TrEnd:
        awaitingText = nullptr;
        break;
      case TagName::Other:
        break;
    }
  }
  return false;
}

template <class Source>
void BuildPageTablesFrom(Source& source, TableStore& store) {
  HtmlToken token;
  while (source.Next(token)) {
    if (token.kind != TokenTag || NameOf(token) != TagName::Table) continue;
    HtmlTable& table = store.NewTable(nullptr);
    store.tables.push_back(&table);
    if (!BuildTableFrom(source, table, store)) return;
  }
}

// What sets the columns apart from the rows in the layout. A nested table starts at the
// coordinate of its cell; the tables of one cell share its columns but are stacked in its rows.
// Each table counts at least one column and one row, so a table without cells (or one with only
// row -1 cells) takes its cell's place and moves nothing.
struct ColumnAxis {
  static int32_t& Of(TableCell& cell) { return cell.col; }
  static int32_t First(const HtmlTable&) { return 0; }
  static int32_t Span(const HtmlTable& table) { return std::max(table.maxCol, 0) + 1; }
  static void Shift(std::span<TableCell> cells, int32_t threshold, int32_t delta) {
    ShiftColumns(cells, threshold, delta);
  }
  static constexpr bool kStacked = false;
};

// A nested table's row -1 (a "td" before its first "tr") is its first row: it moves with the
// table into the rows of the cell instead of staying behind in the top-level row -1.
struct RowAxis {
  static int32_t& Of(TableCell& cell) { return cell.row; }
  static int32_t First(const HtmlTable& table) { return table.minRow; }
  static int32_t Span(const HtmlTable& table) {
    return std::max(table.maxRow, table.minRow) - table.minRow + 1;
  }
  static void Shift(std::span<TableCell> cells, int32_t threshold, int32_t delta) {
    ShiftRows(cells, threshold, delta);
  }
  static constexpr bool kStacked = true;
};

// The room the nested tables of one cell take along the axis.
template <class Axis>
int32_t CellSpan(const TableCell& cell) {
  int32_t span = 0;
  for (const HtmlTable* table : cell.nested)
    span = Axis::kStacked ? span + Axis::Span(*table) : std::max(span, Axis::Span(*table));
  return span;
}

// Lays the tree out along one axis. The cells of each table are walked group by group (a group
// shares one coordinate). The first nested table of a group moves every later group of its own
// table, and of every table around it, on by the group's widest (tallest) cell less one. The
// tables around it are the ones on the walk's stack, and the cells moved are exactly those the
// walk has not reached yet at each level; so instead of moving them at once, the walk keeps the
// running total of all moves, and each group, when reached, takes what the total grew by since
// its table was entered.
template <class Axis>
void Spread(HtmlTable& root) {
  struct Frame {
    HtmlTable* table;
    int64_t entered;            // the running total when the table was entered
    size_t cell = 0;            // the cell being laid out
    bool inCell = false;        // its nested tables are being laid out
    HtmlTable* next = nullptr;  // its next nested table
    size_t groupEnd = 0;        // one past the last cell of the current group
    int32_t offset = 0;         // where the cell's next nested table starts
    bool grown = false;         // the current group has moved the later ones
  };
  int64_t moved = 0;
  std::vector<Frame> open{{&root, 0}};
  while (!open.empty()) {
    Frame& frame = open.back();
    std::vector<TableCell>& cells = frame.table->cells;
    if (frame.cell == cells.size()) {
      open.pop_back();
      continue;
    }
    if (!frame.inCell) {
      if (frame.cell == frame.groupEnd) {
        const int32_t at = Axis::Of(cells[frame.cell]);
        size_t end = frame.cell;
        while (end < cells.size() && Axis::Of(cells[end]) == at) ++end;
        const auto delta = static_cast<int32_t>(moved - frame.entered);
        for (size_t i = frame.cell; i < end; ++i) Axis::Of(cells[i]) += delta;
        frame.groupEnd = end;
        frame.grown = false;
      }
      frame.offset = Axis::Of(cells[frame.cell]);
      frame.next = cells[frame.cell].nested.front();
      frame.inCell = true;
    }
    if (frame.next == nullptr) {
      ++frame.cell;
      frame.inCell = false;
      continue;
    }
    HtmlTable& inner = *frame.next;
    frame.next = inner.nextInCell;
    Axis::Shift(inner.cells, std::numeric_limits<int32_t>::min(),
                frame.offset - Axis::First(inner));
    if (Axis::kStacked) frame.offset += Axis::Span(inner);
    if (!frame.grown) {
      int32_t span = 0;
      for (size_t i = frame.cell; i < frame.groupEnd; ++i)
        span = std::max(span, CellSpan<Axis>(cells[i]));
      moved += span - 1;
      frame.grown = true;
    }
    open.push_back({&inner, moved});  // `frame` is not used past this point
  }
}

}  // namespace

void AdviseLargeArea(void* area, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(area);
  const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (begin + size) & ~(kHuge - 1);
  // Advice only: a kernel without huge pages leaves the area as it is.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)area;
  (void)size;
#endif
}

size_t NestedTables::size() const {
  size_t count = 0;
  for (HtmlTable* table = first_; table != nullptr; table = table->nextInCell) ++count;
  return count;
}

HtmlTable* NestedTables::operator[](size_t index) const {
  HtmlTable* table = first_;
  while (index-- > 0) table = table->nextInCell;
  return table;
}

void NestedTables::Append(HtmlTable* table, HtmlTable* last) {
  (last != nullptr ? last->nextInCell : first_) = table;
}

HtmlTokenizer::HtmlTokenizer(Byte* buffer)
    : p_(buffer), end_(buffer + std::strlen(reinterpret_cast<char*>(buffer))) {}

// A "<" has been met at p_ when atTag_ is set; it is already overwritten with the NUL that ends
// the text before it, so that a text token is whole when it is handed out.
bool HtmlTokenizer::Next(HtmlToken& token) {
  for (;;) {
    if (atTag_) {
      atTag_ = false;
      Byte* mark = p_;
      if (mark[1] == '!' && mark[2] == '-') {
        p_ = SkipComment(mark + 1);
        continue;
      }
      bool found = false;
      p_ = ScanTag(mark + 1, end_, token, found);
      if (found) return true;
      continue;
    }
    if (*p_ == 0) return false;
    if (*p_ == '<') {
      *p_ = 0;
      atTag_ = true;
      continue;
    }
    token = {TokenText, nullptr, p_};
    p_ += FindAny<'<'>(p_, end_) - p_;
    if (p_ != end_) {
      *p_ = 0;
      atTag_ = true;
    }
    return true;
  }
}

size_t HtmlTokenizer::CellsAhead() const {
  // The tag names as ScanTag would cut them.
  auto ends = [](Byte c) { return c == '>' || EndsName(c); };
  size_t cells = 0;
  // Counts the tag whose name is at `name`; false at a table's start or end.
  auto count = [&](const Byte* name) {
    const TagName kind = NameOf(name, ends);
    cells += kind == TagName::Td ? 1 : 0;
    return kind != TagName::Table && kind != TagName::TableEnd;
  };
  const Byte* p = p_ + (atTag_ ? 1 : 0);
  // Every "<" of sixteen bytes at a time, then of the last few.
  for (; end_ - p >= 16; p += 16)
    for (uint32_t marks = BytesEqualMask16(p, '<', '<'); marks != 0; marks &= marks - 1)
      if (!count(p + std::countr_zero(marks) + 1)) return cells;
  for (; p < end_; ++p)
    if (*p == '<' && !count(p + 1)) return cells;
  return cells;
}

int TokenizeHtml(Byte* buffer, std::vector<HtmlToken>& tokens) {
  if (buffer == nullptr || *buffer == 0) return 0;
  // Each "<" ends at most one text and starts at most one tag.
  size_t marks = 0;
  for (const char* at = reinterpret_cast<const char*>(buffer); (at = std::strchr(at, '<')); ++at)
    ++marks;
  tokens.reserve(tokens.size() + 2 * marks + 1);
  HtmlTokenizer tokenizer(buffer);
  HtmlToken token;
  while (tokenizer.Next(token)) tokens.push_back(token);
  return 1;
}

int TrimCellText(Byte* text) {
  return TrimText(text, std::strlen(reinterpret_cast<char*>(text)));
}

size_t BuildTable(std::span<const HtmlToken> tokens, size_t first, HtmlTable& table,
                  TableStore& store) {
  TokenList source{tokens, first};
  return BuildTableFrom(source, table, store) ? source.next - 1 : tokens.size();
}

void BuildPageTables(std::span<const HtmlToken> tokens, TableStore& store) {
  TokenList source{tokens};
  BuildPageTablesFrom(source, store);
}

void BuildPageTables(HtmlTokenizer& tokenizer, TableStore& store) {
  TrimmedTokens source{tokenizer};
  BuildPageTablesFrom(source, store);
}

void ComputeExtent(HtmlTable& table) {
  ForEachTable(table, [](HtmlTable& t) {
    t.maxCol = -1;
    t.maxRow = -1;
    t.minRow = 0;
    for (const TableCell& cell : t.cells) {
      t.maxCol = std::max(t.maxCol, cell.col);
      t.maxRow = std::max(t.maxRow, cell.row);
      t.minRow = std::min(t.minRow, cell.row);
    }
  });
}

void SortCells(std::vector<TableCell>& cells, CellOrder order) {
  const bool byColumn = order == OrderByColumn;
  auto major = [byColumn](const TableCell& cell) { return byColumn ? cell.col : cell.row; };
  auto minor = [byColumn](const TableCell& cell) { return byColumn ? cell.row : cell.col; };
  auto key = [&](const TableCell& cell, bool transposed) {
    const auto high = static_cast<uint32_t>(transposed ? minor(cell) : major(cell));
    const auto low = static_cast<uint32_t>(transposed ? major(cell) : minor(cell));
    return (static_cast<uint64_t>(high ^ 0x80000000u) << 32) | (low ^ 0x80000000u);
  };
  auto sortedBy = [&](bool transposed) {
    return std::is_sorted(cells.begin(), cells.end(), [&](const TableCell& a, const TableCell& b) {
      return key(a, transposed) < key(b, transposed);
    });
  };
  if (sortedBy(false)) return;

  // A table as built (or as laid out in the other order) is sorted the other way round: then a
  // stable distribution by the first key is the whole sort.
  const auto [low, high] = std::minmax_element(
      cells.begin(), cells.end(),
      [&](const TableCell& a, const TableCell& b) { return major(a) < major(b); });
  const int64_t range = static_cast<int64_t>(major(*high)) - major(*low) + 1;
  if (range <= static_cast<int64_t>(cells.size()) && sortedBy(true)) {
    const int32_t base = major(*low);
    std::vector<TableCell> sorted;
    std::vector<size_t> start(static_cast<size_t>(range) + 1, 0);
    for (const TableCell& cell : cells) ++start[static_cast<size_t>(major(cell) - base) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    sorted.resize(cells.size());
    for (TableCell& cell : cells)
      sorted[start[static_cast<size_t>(major(cell) - base)]++] = std::move(cell);
    cells.swap(sorted);
  } else {
    // A merge sort in place, with room for half the cells at most: equal keys keep their order.
    std::stable_sort(cells.begin(), cells.end(), [&](const TableCell& a, const TableCell& b) {
      return key(a, false) < key(b, false);
    });
  }
}

void SortTableTree(HtmlTable& table, CellOrder order) {
  ForEachTable(table, [order](HtmlTable& t) { SortCells(t.cells, order); });
}

void ShiftColumns(std::span<TableCell> cells, int32_t threshold, int32_t delta) {
  for (TableCell& cell : cells)
    if (cell.col > threshold) cell.col += delta;
}

void ShiftRows(std::span<TableCell> cells, int32_t threshold, int32_t delta) {
  for (TableCell& cell : cells)
    if (cell.row > threshold) cell.row += delta;
}

void SpreadColumns(HtmlTable& table) {
  Spread<ColumnAxis>(table);
}

void SpreadRows(HtmlTable& table) {
  Spread<RowAxis>(table);
}

void FlattenTable(HtmlTable& flat, const HtmlTable& table) {
  size_t leaves = 0;
  ForEachTable(table, [&](const HtmlTable& t) {
    for (const TableCell& cell : t.cells) leaves += cell.nested.empty() ? 1 : 0;
  });
  flat.cells.reserve(flat.cells.size() + leaves);
  struct Frame {
    const HtmlTable* table;
    size_t cell = 0;
    bool inCell = false;
    const HtmlTable* next = nullptr;
  };
  std::vector<Frame> open{{&table}};
  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.cell == frame.table->cells.size()) {
      open.pop_back();
      continue;
    }
    const TableCell& cell = frame.table->cells[frame.cell];
    if (cell.nested.empty()) {
      flat.cells.push_back({cell.col, cell.row, cell.text, {}});
      ++frame.cell;
      continue;
    }
    if (!frame.inCell) {
      frame.inCell = true;
      frame.next = cell.nested.front();
    }
    if (frame.next == nullptr) {
      ++frame.cell;
      frame.inCell = false;
    } else {
      const HtmlTable* inner = frame.next;
      frame.next = inner->nextInCell;
      open.push_back({inner});
    }
  }
}

void LayoutTable(HtmlTable& table, HtmlTable& flat) {
  // Without nested tables nothing moves, and the cells as built are in row order already.
  const bool holdsTables = std::any_of(table.cells.begin(), table.cells.end(),
                                       [](const TableCell& cell) { return !cell.nested.empty(); });
  if (!holdsTables && flat.cells.empty()) {
    flat.cells.swap(table.cells);
    return;
  }
  ComputeExtent(table);
  SortTableTree(table, OrderByColumn);
  SpreadColumns(table);
  SortTableTree(table, OrderByRow);
  SpreadRows(table);
  FlattenTable(flat, table);
  // The leaf cells are all in `flat` now; the tree's own are not needed any more.
  ForEachTable(table, [](HtmlTable& t) { std::vector<TableCell>().swap(t.cells); });
}

}  // namespace morvane
