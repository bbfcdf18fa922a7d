// The tag tree. The tokenizer works byte by byte: every byte it looks for ("<", ">", "!", "-",
// "/", space, tab, LF) lies below 0x40 and cannot be the second byte of a two-byte character.
// Tag names are compared ignoring ASCII letter case only.
//
// The builder keeps its own stack of open tables instead of recursing, and the layout walks the
// list of tables in page order (a table's nested tables after it) forwards and backwards, so a
// page of tables nested millions deep is laid out like any other.
#include "html/tag_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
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
  TagsAhead CountAhead() const { return tokenizer.CountAhead(); }
};

// Room for `count` more items in `area`, advised for huge pages, before any is written.
template <class T>
void ReserveArea(std::vector<T>& area, size_t count) {
  if (count <= area.capacity() - area.size()) return;
  area.reserve(area.size() + count);
  AdviseLargeArea(area.data() + area.size(), (area.capacity() - area.size()) * sizeof(T));
}

// Builds the tables of a page from its tokens. The cells of every open table are on the top-level
// area, each table's after those of the table around it: the cells of a nested table are the last
// ones there, and go to the nested area when it closes.
template <class Source>
class TableBuilder {
 public:
  TableBuilder(const Byte* page, Source& source, TableStore& store)
      : page_(page), source_(source), store_(store) {}

  void Build() {
    const TagsAhead ahead = source_.CountAhead();
    ReserveArea(store_.topCells, ahead.cells);
    ReserveArea(store_.tables, ahead.tables);
    ReserveArea(open_, ahead.tables);
    HtmlToken token;
    while (source_.Next(token)) {
      if (token.kind != TokenTag || NameOf(token) != TagName::Table) continue;
      Open(kTopLevel);
      if (!BuildTable()) return;
    }
  }

 private:
  struct Frame {
    uint32_t table;
    uint32_t base;     // its first cell in the top-level area
    int32_t col = -1;  // not -1 once a "td" of the current row has been read
    int32_t row = -1;
  };

  void Open(uint32_t parentCell) {
    HtmlTable& table = store_.tables.emplace_back();
    table.parentCell = parentCell;
    open_.push_back({static_cast<uint32_t>(store_.tables.size() - 1),
                     static_cast<uint32_t>(store_.topCells.size())});
  }

  // Counts the row just read in the extents of its table: its last cell is the rightmost, and
  // rows only grow.
  void EndRow(const Frame& frame) {
    if (frame.col < 0) return;
    HtmlTable& table = store_.tables[frame.table];
    table.maxCol = std::max(table.maxCol, frame.col);
    table.maxRow = frame.row;
    if (frame.row < 0) table.minRow = -1;
  }

  void Close() {
    const Frame& frame = open_.back();
    EndRow(frame);
    HtmlTable& table = store_.tables[frame.table];
    std::vector<TableCell>& cells = store_.topCells;
    table.count = static_cast<uint32_t>(cells.size() - frame.base);
    table.end = static_cast<uint32_t>(store_.tables.size());
    if (open_.size() == 1) {
      table.first = frame.base;
    } else {
      // Room for the cells of every nested table is made when the first one closes: they are
      // among the open tables' cells and the cells ahead.
      if (store_.nestedCells.capacity() == 0)
        ReserveArea(store_.nestedCells,
                    cells.size() - open_.front().base + source_.CountAhead().cells);
      table.first = static_cast<uint32_t>(store_.nestedCells.size());
      store_.nestedCells.insert(store_.nestedCells.end(), cells.begin() + frame.base, cells.end());
      cells.resize(frame.base);
    }
    open_.pop_back();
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
    std::vector<TableCell>& cells = store_.topCells;
    HtmlToken token;
    while (source_.Next(token)) {
      if (token.kind != TokenTag) {
        if (awaitingText) cells.back().text = static_cast<uint32_t>(token.text - page_);
        awaitingText = false;
        continue;
      }
      Frame& frame = open_.back();
      switch (NameOf(token)) {
        case TagName::TableEnd:
          awaitingText = false;
          Close();
          if (open_.empty()) return true;
          break;
        case TagName::Table:
          awaitingText = false;
          if (frame.col < 0) {
            if (!Skip()) {
              while (!open_.empty()) Close();
              return false;
            }
            break;
          }
          cells.back().text = kHoldsTables;
          Open(static_cast<uint32_t>(cells.size() - 1 - frame.base));
          break;
        case TagName::Tr:
          awaitingText = false;
          EndRow(frame);
          ++frame.row;
          frame.col = -1;
          break;
        case TagName::Td: {
          ++frame.col;
          // The table's last cell, when it shows nothing and holds nothing, only counted in the
          // extents: the new one takes its place.
          if (cells.size() > frame.base && cells.back().text == kNoText)
            cells.back() = {frame.col, frame.row, kNoText};
          else
            cells.push_back({frame.col, frame.row, kNoText});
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
    while (!open_.empty()) Close();
    return false;
  }

  const Byte* page_;
  Source& source_;
  TableStore& store_;
  std::vector<Frame> open_;
};

// What sets the columns apart from the rows in the layout. A nested table starts at the
// coordinate of its cell; the tables of one cell share its columns but are stacked in its rows.
// Each table counts at least one column and one row, so a table without cells (or one with only
// row -1 cells) takes its cell's place and moves nothing.
struct ColumnAxis {
  static int32_t& Of(TableCell& cell) { return cell.col; }
  static int32_t First(const HtmlTable&) { return 0; }
  static int32_t Span(const HtmlTable& table) { return std::max(table.maxCol, 0) + 1; }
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
// groups so move by what the groups before them grew; that is the first pass, from the innermost
// tables out, which leaves in `work` what each table grew by in all. Then every nested table moves
// whole to where its cell now stands (the second pass, from the top-level table in): the tables
// of one cell start at its coordinate, or stacked one after the other.
template <class Axis>
void Spread(TableStore& store, uint32_t root, std::vector<int32_t>& groups) {
  std::vector<HtmlTable>& tables = store.tables;
  for (uint32_t at = tables[root].end; at-- > root;) {
    HtmlTable& table = tables[at];
    table.work = 0;
    if (table.end == at + 1) continue;  // holds no table: nothing in it moves
    std::span<TableCell> cells = store.CellsOf(table);
    const int32_t low = Axis::kStacked ? table.minRow : 0;
    const int32_t high = Axis::kStacked ? table.maxRow : table.maxCol;
    groups.assign(static_cast<size_t>(high - low) + 1, 0);
    auto groupOf = [&](uint32_t inner) {
      return static_cast<size_t>(Axis::Of(cells[tables[inner].parentCell]) - low);
    };
    // The widest (tallest) cell of each group, then what each group grows by.
    uint32_t lastCell = kTopLevel;
    int32_t cellSpan = 0;
    ForEachNested(tables, at, [&](uint32_t inner) {
      const int32_t span = Axis::Span(tables[inner]);
      cellSpan = Axis::kStacked && tables[inner].parentCell == lastCell ? cellSpan + span : span;
      lastCell = tables[inner].parentCell;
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
    table.work = grown;
  }
  tables[root].work = 0;
  for (uint32_t at = root; at < tables[root].end; ++at) {
    std::span<TableCell> cells = store.CellsOf(tables[at]);
    if (const int32_t shift = tables[at].work; shift != 0)
      for (TableCell& cell : cells) Axis::Of(cell) += shift;
    uint32_t lastCell = kTopLevel, previous = 0;
    int32_t offset = 0;
    ForEachNested(tables, at, [&](uint32_t inner) {
      HtmlTable& table = tables[inner];
      if (Axis::kStacked && table.parentCell == lastCell)
        offset += Axis::Span(tables[previous]);
      else
        offset = Axis::Of(cells[table.parentCell]);
      lastCell = table.parentCell;
      previous = inner;
      table.work = offset - Axis::First(table);
    });
  }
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
    room = std::max(room, static_cast<size_t>(table.maxRow - table.minRow) + 1);
  }
  return room;
}

TableLeaves LayoutTable(TableStore& store, uint32_t table, std::vector<int32_t>& groups) {
  HtmlTable& root = store.tables[table];
  // Without nested tables nothing moves, and the cells as built are in row order already.
  if (root.end == table + 1) return {{}, store.CellsOf(root)};
  Spread<ColumnAxis>(store, table, groups);
  Spread<RowAxis>(store, table, groups);
  // The cells of the nested tables of this tree lie together in the nested area.
  size_t first = store.nestedCells.size(), end = 0;
  for (uint32_t at = table + 1; at < root.end; ++at) {
    first = std::min<size_t>(first, store.tables[at].first);
    end = std::max<size_t>(end, size_t{store.tables[at].first} + store.tables[at].count);
  }
  std::span<TableCell> nested;
  if (end > first) nested = std::span<TableCell>(store.nestedCells).subspan(first, end - first);
  return {SortedLeaves(nested), SortedLeaves(store.CellsOf(root))};
}

}  // namespace morvane
