// The tag tree. The tokenizer works byte by byte: every byte it looks for ("<", ">", "!", "-",
// "/", space, tab, LF) lies below 0x40 and cannot be the second byte of a two-byte character.
// Tag names are compared ignoring ASCII letter case only.
//
// The builder chains the open tables through their records instead of recursing, and the layout
// walks the list of tables in page order (a table's nested tables after it) forwards, and in the
// order they closed through a chain of the same kind, so a page of tables nested millions deep
// is built and laid out like any other, in no more memory than its tables and cells.
#include "html/tag_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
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
  TagsAhead CountAhead() const { return {}; }
  void KeepText() {}
  void ReleaseBehind() {}
};

// The tokens of a page, each text trimmed as it is met. The page behind them goes back to the
// system a few megabytes at a time, all but the texts of cells: a page of tables nested in one
// another then holds little more than its tables at the end.
struct TrimmedTokens {
  HtmlTokenizer& tokenizer;
  Byte* kept = tokenizer.At();  // the end of the last text kept, or of the bytes released

  bool Next(HtmlToken& token) {
    if (!tokenizer.Next(token)) return false;
    if (token.kind == TokenText)
      TrimText(token.text, static_cast<size_t>(tokenizer.At() - token.text));
    return true;
  }
  TagsAhead CountAhead() const { return tokenizer.CountAhead(); }
  // The text token just handed out is the text of a cell: it stays, with its NUL.
  void KeepText() { kept = tokenizer.At() + 1; }
  // Called between tokens: no byte behind the tokenizer is read again, but the texts kept.
  void ReleaseBehind() {
    constexpr ptrdiff_t kReleased = ptrdiff_t{4} << 20;
    Byte* const at = tokenizer.At();
    if (at - kept < kReleased) return;
    ReleaseArea(kept, static_cast<size_t>(at - kept));
    kept = at;
  }
};

// Room for `count` more items in `area`, advised for huge pages, before any is written.
template <class T>
void ReserveArea(std::vector<T>& area, size_t count) {
  if (count <= area.capacity() - area.size()) return;
  area.reserve(area.size() + count);
  AdviseLargeArea(area.data() + area.size(), (area.capacity() - area.size()) * sizeof(T));
}

// Builds the tables of a page from its tokens. The open tables are a chain through their `end`;
// the column and row of the innermost one are kept here, those of each table around it in the
// holder of the table it holds, until that one closes.
template <class Source>
class TableBuilder {
 public:
  TableBuilder(const Byte* page, Source& source, TableStore& store)
      : page_(page), source_(source), store_(store) {}

  void Build() {
    const TagsAhead ahead = source_.CountAhead();
    store_.cells.Reserve(ahead.cells);
    ReserveArea(store_.tables, ahead.tables);
    HtmlToken token;
    while (source_.Next(token)) {
      if (token.kind != TokenTag || NameOf(token) != TagName::Table) continue;
      Open(false);
      if (!BuildTable()) return;
    }
  }

 private:
  // Opens a table: a nested one in the current cell of the innermost open table.
  void Open(bool nested) {
    source_.ReleaseBehind();
    const CellArea& cells = store_.cells;
    const auto index = static_cast<uint32_t>(store_.tables.size());
    HtmlTable& table = store_.tables.emplace_back();
    table.count = static_cast<uint32_t>(cells.Bottom());
    table.end = open_;
    if (nested) {
      table.holderCol = col_;
      table.holderRow = row_;
      table.sharesCell = cellHoldsTables_ ? 1 : 0;
    } else {
      table.holderCol = static_cast<int32_t>(cells.Bottom());
      table.holderRow = static_cast<int32_t>(cells.TopCount());
    }
    open_ = index;
    col_ = -1;
    row_ = -1;
    cellHoldsTables_ = false;
  }

  // Counts the row just read in the extents of its table: its last cell is the rightmost, and
  // rows only grow.
  void EndRow(HtmlTable& table) const {
    if (col_ < 0) return;
    table.maxCol = std::max(table.maxCol, col_);
    table.maxRow = row_;
    if (row_ < 0) table.rowBeforeFirst = 1;
  }

  void Close() {
    HtmlTable& table = store_.tables[open_];
    EndRow(table);
    CellArea& cells = store_.cells;
    const size_t base = table.count;
    table.count = static_cast<uint32_t>(cells.Bottom() - base);
    open_ = std::exchange(table.end, static_cast<uint32_t>(store_.tables.size()));
    if (open_ == kNoTable) return;
    cells.MoveToTop(base);
    col_ = table.holderCol;
    row_ = table.holderRow;
    cellHoldsTables_ = true;
  }

  void CloseAll() {
    while (open_ != kNoTable) Close();
  }

  // Reads up to the "/table" of a table met where no cell was open; false when the tokens ran out.
  bool Skip() {
    size_t depth = 1;
    HtmlToken token;
    while (source_.Next(token)) {
      if (token.kind != TokenTag) continue;
      const TagName name = NameOf(token);
      if (name == TagName::Table) ++depth;
      if (name == TagName::TableEnd && --depth == 0) return true;
    }
    return false;
  }

  // Builds the top-level table just opened, and every table inside it. False when the tokens ran
  // out (every open table is closed then).
  bool BuildTable() {
    bool awaitingText = false;  // the last cell of the innermost table still looks for its text
    CellArea& cells = store_.cells;
    HtmlToken token;
    while (source_.Next(token)) {
      if (token.kind != TokenTag) {
        if (awaitingText) {
          cells.Back().text = static_cast<uint32_t>(token.text - page_);
          source_.KeepText();
        }
        awaitingText = false;
        continue;
      }
      switch (NameOf(token)) {
        case TagName::TableEnd:
          awaitingText = false;
          Close();
          if (open_ == kNoTable) return true;
          break;
        case TagName::Table:
          awaitingText = false;
          if (col_ < 0) {
            if (!Skip()) {
              CloseAll();
              return false;
            }
            break;
          }
          // A cell that holds tables shows nothing: the first table it holds takes it off the
          // bottom, where it is the last cell.
          if (!cellHoldsTables_) cells.PopBack();
          Open(true);
          break;
        case TagName::Tr:
          awaitingText = false;
          EndRow(store_.tables[open_]);
          ++row_;
          col_ = -1;
          cellHoldsTables_ = false;
          break;
        case TagName::Td: {
          ++col_;
          cellHoldsTables_ = false;
          // The table's last cell, when it shows nothing and holds nothing, only counted in the
          // extents: the new one takes its place.
          if (cells.Bottom() > store_.tables[open_].count && cells.Back().text == kNoText)
            cells.Back() = {col_, row_, kNoText};
          else
            cells.Push({col_, row_, kNoText});
          awaitingText = true;
          break;
        }
        case TagName::TdEnd:
        case TagName::TrEnd:
          awaitingText = false;
          break;
        case TagName::Other:
          break;
      }
    }
    CloseAll();
    return false;
  }

  const Byte* page_;
  Source& source_;
  TableStore& store_;
  uint32_t open_ = kNoTable;      // the innermost open table
  int32_t col_ = -1;              // its current column, -1 before the row's first "td"
  int32_t row_ = -1;              // its current row
  bool cellHoldsTables_ = false;  // a table it held closed in its current cell
};

// What sets the columns apart from the rows in the layout. A nested table starts at the
// coordinate of its cell; the tables of one cell share its columns but are stacked in its rows.
// Each table counts at least one column and one row, so a table without cells (or one with only
// row -1 cells) takes its cell's place and moves nothing.
struct ColumnAxis {
  static int32_t& Of(TableCell& cell) { return cell.col; }
  static int32_t& Holder(HtmlTable& table) { return table.holderCol; }
  static int32_t Low(const HtmlTable&) { return 0; }
  static int32_t High(const HtmlTable& table) { return table.maxCol; }
  static int32_t First(const HtmlTable&) { return 0; }
  static int32_t Span(const HtmlTable& table) { return std::max(table.maxCol, 0) + 1; }
  static constexpr bool kStacked = false;
};

// A nested table's row -1 (a "td" before its first "tr") is its first row: it moves with the
// table into the rows of the cell instead of staying behind in the top-level row -1.
struct RowAxis {
  static int32_t& Of(TableCell& cell) { return cell.row; }
  static int32_t& Holder(HtmlTable& table) { return table.holderRow; }
  static int32_t Low(const HtmlTable& table) { return table.MinRow(); }
  static int32_t High(const HtmlTable& table) { return table.maxRow; }
  static int32_t First(const HtmlTable& table) { return table.MinRow(); }
  static int32_t Span(const HtmlTable& table) {
    return std::max(table.maxRow, table.MinRow()) - table.MinRow() + 1;
  }
  static constexpr bool kStacked = true;
};

// Calls fn(index) for each table that `tables[at]` holds directly, in page order.
template <class Fn>
void ForEachNested(const std::vector<HtmlTable>& tables, uint32_t at, Fn&& fn) {
  for (uint32_t inner = at + 1; inner < tables[at].end; inner = tables[inner].end) fn(inner);
}

// Lays the tree of top-level table `root` out along one axis. The cells of a table fall in
// groups (a group shares one coordinate); a group that holds tables moves every later group of
// its table on by its widest (tallest) cell less one, and by all that the tables inside it grew
// by, and so does the group around the table in every table up the parent chain. A table's own
// groups, and the holders of its tables, so move by what the groups before them grew; that is the
// first pass, from the innermost tables out, which leaves in `work` what each table grew by in
// all. Then every nested table learns what it moves by whole (the second pass, from the top-level
// table in): the tables of one cell start at its coordinate, or stacked one after the other. The
// third pass moves their cells, and is the first pass of the next axis (`before` moves the cells
// of each table first).
template <class Axis, class Before>
void Spread(TableStore& store, uint32_t root, std::vector<int32_t>& groups, Before&& before) {
  std::vector<HtmlTable>& tables = store.tables;
  ForEachTableCells(store, root, [&](uint32_t at, std::span<TableCell> cells) {
    before(at, cells);
    HtmlTable& table = tables[at];
    if (table.end == at + 1) {  // holds no table: nothing in it moves
      table.work = 0;
      return;
    }
    const int32_t low = Axis::Low(table);
    groups.assign(static_cast<size_t>(Axis::High(table) - low) + 1, 0);
    auto groupOf = [&](uint32_t inner) {
      return static_cast<size_t>(Axis::Holder(tables[inner]) - low);
    };
    // The widest (tallest) cell of each group, then what each group grows by.
    int32_t cellSpan = 0;
    ForEachNested(tables, at, [&](uint32_t inner) {
      const int32_t span = Axis::Span(tables[inner]);
      cellSpan = Axis::kStacked && tables[inner].sharesCell != 0 ? cellSpan + span : span;
      int32_t& group = groups[groupOf(inner)];
      group = std::max(group, cellSpan);
    });
    for (int32_t& group : groups) group = std::max(group - 1, 0);
    ForEachNested(tables, at,
                  [&](uint32_t inner) { groups[groupOf(inner)] += tables[inner].work; });
    int32_t grown = 0;
    for (int32_t& group : groups) grown += std::exchange(group, grown);
    for (TableCell& cell : cells)
      Axis::Of(cell) += groups[static_cast<size_t>(Axis::Of(cell) - low)];
    ForEachNested(tables, at,
                  [&](uint32_t inner) { Axis::Holder(tables[inner]) += groups[groupOf(inner)]; });
    table.work = grown;
  });
  for (uint32_t at = root; at < tables[root].end; ++at) {
    // What the table moves by: its holder, once the table around it has been here.
    const int32_t shift = at == root ? 0 : Axis::Holder(tables[at]);
    uint32_t previous = 0;
    int32_t offset = 0;
    ForEachNested(tables, at, [&](uint32_t inner) {
      HtmlTable& table = tables[inner];
      if (Axis::kStacked && table.sharesCell != 0)
        offset += Axis::Span(tables[previous]);
      else
        offset = Axis::Holder(table) + shift;
      previous = inner;
      Axis::Holder(table) = offset - Axis::First(table);
    });
  }
}

// The third pass of Spread<Axis>: moves the cells of each nested table by what its holder says.
template <class Axis>
auto MoveCells(TableStore& store, uint32_t root) {
  return [&store, root](uint32_t at, std::span<TableCell> cells) {
    if (at == root) return;
    const int32_t shift = Axis::Holder(store.tables[at]);
    if (shift != 0)
      for (TableCell& cell : cells) Axis::Of(cell) += shift;
  };
}

// Keeps the cells of `cells` that show a text, in their order, sorted; returns them.
std::span<TableCell> SortedLeaves(std::span<TableCell> cells) {
  auto kept = std::remove_if(cells.begin(), cells.end(),
                             [](const TableCell& cell) { return cell.text >= kHoldsTables; });
  std::span<TableCell> leaves(cells.data(), static_cast<size_t>(kept - cells.begin()));
  if (!std::is_sorted(leaves.begin(), leaves.end(), PrintsBefore))
    std::sort(leaves.begin(), leaves.end(), PrintsBefore);
  return leaves;
}

}  // namespace

#if defined(__linux__)
namespace {

// Gives the system advice on the whole pages of `unit` bytes that lie in an area.
void AdviseWholePages(void* area, size_t size, uintptr_t unit, int advice) {
  const auto begin = reinterpret_cast<uintptr_t>(area);
  const uintptr_t first = (begin + unit - 1) & ~(unit - 1);
  const uintptr_t last = (begin + size) & ~(unit - 1);
  // Advice only: a kernel that cannot follow it leaves the area as it is.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, advice);
}

}  // namespace
#endif

void AdviseLargeArea(void* area, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  AdviseWholePages(area, size, uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
  (void)area;
  (void)size;
#endif
}

void ReleaseArea(void* area, size_t size) {
#if defined(__linux__)
  AdviseWholePages(area, size, static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), MADV_DONTNEED);
#else
  (void)area;
  (void)size;
#endif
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

TagsAhead HtmlTokenizer::CountAhead() const {
  // The tag names as ScanTag would cut them.
  auto ends = [](Byte c) { return c == '>' || EndsName(c); };
  TagsAhead ahead;
  auto count = [&](const Byte* name) {
    // The bytes ScanTag passes over before a name; a "<" among them is looked at on its own.
    while (*name != 0 && *name != '>' && *name != '/' && *name != '<' && !IsNameStart(*name))
      ++name;
    const TagName kind = NameOf(name, ends);
    ahead.cells += kind == TagName::Td ? 1 : 0;
    ahead.tables += kind == TagName::Table ? 1 : 0;
  };
  const Byte* p = p_ + (atTag_ ? 1 : 0);
  // Every "<" of sixteen bytes at a time, then of the last few.
  for (; end_ - p >= 16; p += 16)
    for (uint32_t marks = BytesEqualMask16(p, '<', '<'); marks != 0; marks &= marks - 1)
      count(p + std::countr_zero(marks) + 1);
  for (; p < end_; ++p)
    if (*p == '<') count(p + 1);
  return ahead;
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

void BuildPageTables(const Byte* page, std::span<const HtmlToken> tokens, TableStore& store) {
  TokenList source{tokens};
  TableBuilder<TokenList>(page, source, store).Build();
}

void BuildPageTables(const Byte* page, HtmlTokenizer& tokenizer, TableStore& store) {
  TrimmedTokens source{tokenizer};
  TableBuilder<TrimmedTokens>(page, source, store).Build();
}

size_t LayoutRoom(const TableStore& store) {
  size_t room = 0;
  for (uint32_t at = 0; at < store.tables.size(); ++at) {
    const HtmlTable& table = store.tables[at];
    if (table.end == at + 1) continue;
    room = std::max(room, static_cast<size_t>(table.maxCol) + 1);
    room = std::max(room, static_cast<size_t>(table.maxRow - table.MinRow()) + 1);
  }
  return room;
}

TableLeaves LayoutTable(TableStore& store, uint32_t table, std::vector<int32_t>& groups) {
  const HtmlTable& root = store.tables[table];
  const std::span<TableCell> own = store.OwnCells(root);
  // Without nested tables nothing moves, and the cells as built are in row order already.
  if (root.end == table + 1) return {{}, own};
  Spread<ColumnAxis>(store, table, groups, [](uint32_t, std::span<TableCell>) {});
  Spread<RowAxis>(store, table, groups, MoveCells<ColumnAxis>(store, table));
  ForEachTableCells(store, table, MoveCells<RowAxis>(store, table));
  // The blocks of the nested tables of this tree lie together below the top it opened with.
  size_t count = 0;
  for (uint32_t at = table + 1; at < root.end; ++at) count += store.tables[at].count;
  const size_t top = store.cells.Capacity() - root.TopBefore();
  const std::span<TableCell> nested(store.cells.Data() + (top - count), count);
  return {SortedLeaves(nested), SortedLeaves(own)};
}

CellArea::~CellArea() {
  if (cells_ != nullptr) std::allocator<TableCell>().deallocate(cells_, capacity_);
}

void CellArea::Grow(size_t more) {
  // A table counts its cells in 30 bits; a page holds fewer "td" tags than that.
  constexpr size_t kMost = size_t{1} << 30;
  const size_t bottom = bottom_, top = TopCount();
  if (more > kMost - bottom - top) throw std::bad_alloc();
  const size_t capacity =
      std::min(kMost, std::max({bottom + top + more, capacity_ + capacity_ / 2, size_t{256}}));
  TableCell* const cells = std::allocator<TableCell>().allocate(capacity);
  AdviseLargeArea(cells, capacity * sizeof(TableCell));
  if (bottom != 0) std::memcpy(cells, cells_, bottom * sizeof(TableCell));
  if (top != 0) std::memcpy(cells + (capacity - top), cells_ + top_, top * sizeof(TableCell));
  if (cells_ != nullptr) std::allocator<TableCell>().deallocate(cells_, capacity_);
  cells_ = cells;
  capacity_ = capacity;
  top_ = capacity - top;
}

void CellArea::MoveToTop(size_t from) {
  const size_t count = bottom_ - from;
  if (count == 0) return;
  reached_ = std::max(reached_, bottom_);
  // The block may overlap the cells it is made of when the area is nearly full.
  std::memmove(cells_ + (top_ - count), cells_ + from, count * sizeof(TableCell));
  top_ -= count;
  bottom_ = from;
  // When tables nested in one another close, the bottom they leave would stay in memory while
  // the top grows by as much: once it is large, it goes back to the system.
  constexpr size_t kReleased = (size_t{4} << 20) / sizeof(TableCell);
  const size_t free = std::min(reached_, top_) - bottom_;
  if (reached_ > top_ || free >= kReleased) {
    if (free >= kReleased) ReleaseArea(cells_ + bottom_, free * sizeof(TableCell));
    reached_ = bottom_;
  }
}

}  // namespace morvane
