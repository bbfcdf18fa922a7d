// The tag tree: tokens cut in place, cells and their texts, the layout of nested tables (checked
// case by case and against a direct rendering of the layout rules on random pages), and depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <deque>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "html/tag_tree.h"

namespace morvane {
namespace {

std::vector<Byte> PageBuffer(const std::string& page) {
  std::vector<Byte> buffer(page.begin(), page.end());
  buffer.push_back(0);
  return buffer;
}

std::string Str(const Byte* text) {
  return reinterpret_cast<const char*>(text);
}

// "<name" for a tag, the text in brackets for a text: "<td [a] </td".
std::string TokenList(const std::string& page) {
  std::vector<Byte> buffer = PageBuffer(page);
  std::vector<HtmlToken> tokens;
  TokenizeHtml(buffer.data(), tokens);
  std::string list;
  for (const HtmlToken& token : tokens) {
    if (!list.empty()) list += ' ';
    if (token.kind == TokenTag) {
      list += '<';
      list += Str(token.name);
    } else {
      list += '[';
      list += Str(token.text);
      list += ']';
    }
  }
  return list;
}

struct TokenCase {
  const char* page;
  const char* tokens;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << c.page;
}

class Tokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, CutInPlace) {
  EXPECT_EQ(GetParam().tokens, TokenList(GetParam().page));
}

INSTANTIATE_TEST_SUITE_P(
    TagTree, Tokens,
    ::testing::Values(TokenCase{"<td>a</td>", "<td [a] </td"},
                      TokenCase{"<TD class=x>a b", "<TD [a b]"},
                      TokenCase{"x <br/>  ", "[x ] <br/ [  ]"},
                      TokenCase{"<td\tvalign=top>a<tr\nx>", "<td [a] <tr"},
                      // The tag ends at the first ">", even inside a quoted value.
                      TokenCase{"<a href=\"x>y\">z", "<a [y\">z]"},
                      // Bytes before the name are skipped; a tag without a name yields nothing.
                      TokenCase{"< td>a<>b<123>c<!x>", "<td [a] [b] [c] <x"},
                      TokenCase{"</ td>", "</"}, TokenCase{"a<td", "[a] <td"},
                      TokenCase{"a<td x", "[a] <td"}, TokenCase{"a<", "[a]"},
                      // Comments vanish, closed or not; "<!-" is enough to open one.
                      TokenCase{"a<!-- <td> -->b<!-->c<!- x -->d<!-- e", "[a] [b] [c] [d]"},
                      TokenCase{"\x82\xa0<td>\x81\x40", "[\x82\xa0] <td [\x81\x40]"}));

TEST(TagTree, EmptyBufferGivesNoTokens) {
  std::vector<HtmlToken> tokens;
  Byte empty[] = {0};
  EXPECT_EQ(0, TokenizeHtml(empty, tokens));
  EXPECT_EQ(0, TokenizeHtml(nullptr, tokens));
  EXPECT_TRUE(tokens.empty());
}

TEST(TagTree, TrimCellText) {
  struct Case {
    const char* text;
    int result;
    const char* trimmed;
  } cases[] = {
      {"  a b  ", 1, "a b"},
      {"   ", 0, ""},
      {"", 0, ""},
      {"a \r\n \n", 1, "a"},
      {"\r\na", 1, "\r\na"},
      {"\x81\x40x\x81\x40", 1, "\x81\x40x\x81\x40"},  // full-width spaces stay
  };
  for (const Case& c : cases) {
    std::vector<Byte> buffer = PageBuffer(c.text);
    EXPECT_EQ(c.result, TrimCellText(buffer.data())) << c.text;
    EXPECT_EQ(c.trimmed, Str(buffer.data())) << c.text;
  }
}

// The room made ahead for cells and tables is the room they take: the count of "td" and "table"
// tags ahead misses none that the tokenizer finds, however their names are written.
TEST(TagTree, CountAheadMissesNoTableOrCellTag) {
  static const char* const kPieces[] = {
      "<td>",    "< td>",    "<  TD x>",    "</td>",  "</ td>",   "<td/>",
      "<table>", "< table>", "<\x81table>", "< <td>", "<<table>", "<!-- <td> -->",
      "<!x td>", "<tr>",     "<",           ">",      "a",        " ",
      "<!-",     "-->",      "<tablex>",    "<t"};
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    std::string page;
    for (int piece = 0; piece < 40; ++piece) page += kPieces[random() % std::size(kPieces)];
    std::vector<Byte> buffer = PageBuffer(page);
    const TagsAhead ahead = HtmlTokenizer(buffer.data()).CountAhead();
    std::vector<HtmlToken> tokens;
    TokenizeHtml(buffer.data(), tokens);
    size_t cells = 0, tables = 0;
    for (const HtmlToken& token : tokens) {
      if (token.kind != TokenTag) continue;
      std::string name = Str(token.name);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](char c) { return static_cast<char>(std::tolower(c)); });
      cells += name == "td" ? 1 : 0;
      tables += name == "table" ? 1 : 0;
    }
    EXPECT_GE(ahead.cells, cells) << page;
    EXPECT_GE(ahead.tables, tables) << page;
  }
}

// A tokenized, trimmed page with its tables built; `Cells` lists the cells of a table.
struct BuiltPage {
  std::vector<Byte> buffer;
  std::vector<HtmlToken> tokens;
  TableStore store;

  explicit BuiltPage(const std::string& page) : buffer(PageBuffer(page)) {
    TokenizeHtml(buffer.data(), tokens);
    for (const HtmlToken& token : tokens)
      if (token.kind == TokenText) TrimCellText(token.text);
    BuildPageTables(buffer.data(), tokens, store);
  }
  // Built straight from the page, as the whole-page modes build it.
  struct Streamed {};
  BuiltPage(const std::string& page, Streamed) : buffer(PageBuffer(page)) {
    HtmlTokenizer tokenizer(buffer.data());
    BuildPageTables(buffer.data(), tokenizer, store);
  }

  std::vector<uint32_t> TopLevel() const {
    std::vector<uint32_t> tables;
    store.ForEachTopLevel([&](uint32_t table) { tables.push_back(table); });
    return tables;
  }

  // The tables that table `at` holds directly, in page order.
  std::vector<uint32_t> Nested(uint32_t at) const {
    std::vector<uint32_t> inner;
    for (uint32_t t = at + 1; t < store.tables[at].end; t = store.tables[t].end) inner.push_back(t);
    return inner;
  }

  std::string Text(const TableCell& cell) const {
    const Byte* text = CellText(buffer.data(), cell);
    return text ? Str(text) : "-";
  }

  // A cell of table `at` as read: a kept one, or one that holds the tables listed.
  struct ReadCell {
    TableCell cell;
    std::vector<uint32_t> nested;
  };

  // The cells of table `at` in reading order, those that hold tables put back in from the holders
  // of its tables.
  std::vector<ReadCell> ReadCells(uint32_t at) {
    uint32_t root = 0;
    while (store.tables[root].end <= at) root = store.tables[root].end;
    std::vector<TableCell> own;
    ForEachTableCells(store, root, [&](uint32_t table, std::span<TableCell> cells) {
      if (table == at) own.assign(cells.begin(), cells.end());
    });
    std::vector<ReadCell> read;
    auto before = [](const TableCell& a, const TableCell& b) {
      return std::pair(a.row, a.col) < std::pair(b.row, b.col);
    };
    size_t next = 0;
    for (uint32_t inner : Nested(at)) {
      const HtmlTable& table = store.tables[inner];
      const TableCell holder{table.holderCol, table.holderRow, kHoldsTables};
      for (; next < own.size() && before(own[next], holder); ++next)
        read.push_back({own[next], {}});
      if (table.sharesCell == 0) read.push_back({holder, {}});
      EXPECT_EQ(holder.col, read.back().cell.col);
      EXPECT_EQ(holder.row, read.back().cell.row);
      read.back().nested.push_back(inner);
    }
    for (; next < own.size(); ++next) read.push_back({own[next], {}});
    return read;
  }

  // "col,row:text" for each cell, "-" for a cell without text, "{n}" for n nested tables.
  std::string Cells(uint32_t at) {
    std::string list;
    for (const ReadCell& read : ReadCells(at)) {
      if (!list.empty()) list += ' ';
      list += std::to_string(read.cell.col) + "," + std::to_string(read.cell.row) + ":" +
              Text(read.cell);
      if (!read.nested.empty()) list += "{" + std::to_string(read.nested.size()) + "}";
    }
    return list;
  }

  // The laid-out leaves of every top-level table in print order, tables split by " | ".
  std::string Layout() {
    std::string list;
    std::vector<int32_t> groups;
    for (uint32_t table : TopLevel()) {
      TableLeaves leaves = LayoutTable(store, table, groups);
      std::vector<TableCell> cells(leaves.nested.begin(), leaves.nested.end());
      cells.insert(cells.end(), leaves.own.begin(), leaves.own.end());
      std::stable_sort(cells.begin(), cells.end(), PrintsBefore);
      if (!list.empty()) list += " | ";
      std::string row;
      for (const TableCell& cell : cells) {
        if (CellText(buffer.data(), cell) == nullptr) continue;
        if (!row.empty()) row += ' ';
        row += std::to_string(cell.col) + "," + std::to_string(cell.row) + ":" + Text(cell);
      }
      list += row;
    }
    return list;
  }
};

TEST(TagTree, BuildsCellsInReadingOrder) {
  BuiltPage page("<p>x</p><table><tr><td>a</td><td>b</td></tr><tr><td>c<td>d</table>");
  ASSERT_EQ(1u, page.TopLevel().size());
  EXPECT_EQ("0,0:a 1,0:b 0,1:c 1,1:d", page.Cells(0));
  EXPECT_EQ(1, page.store.tables[0].maxCol);
  EXPECT_EQ(1, page.store.tables[0].maxRow);
  EXPECT_EQ(0, page.store.tables[0].MinRow());
}

// A cell that shows nothing and holds nothing is not kept once the next one opens, but still
// counts in its table's extents.
TEST(TagTree, CellTexts) {
  BuiltPage page(
      "<table><td> <b>x</b><td><b></b><td>   <td>one<br>two<td>  a  b  "
      "<td><i>c</i><td><table></table>z<th>h<td></td>y</table>");
  EXPECT_EQ("0,-1: 2,-1: 3,-1:one 4,-1:a  b 5,-1:c 6,-1:-{1} 7,-1:-", page.Cells(0));
  BuiltPage empty("<table><tr><td>a<td><td></table><table><td><tr><td><tr></table>");
  EXPECT_EQ("0,0:a 2,0:-", empty.Cells(0));
  const HtmlTable& second = empty.store.tables[1];
  EXPECT_EQ("0,0:-", empty.Cells(1));
  EXPECT_EQ(0, second.maxCol);
  EXPECT_EQ(0, second.maxRow);
  EXPECT_EQ(-1, second.MinRow());
}

TEST(TagTree, TablesMetInsideATableBelongToIt) {
  BuiltPage page(
      "<table><tr><td>a<table><tr><td>b</table><table><td>c</table></table>"
      "<table><tr><td>d</table>");
  ASSERT_EQ((std::vector<uint32_t>{0, 3}), page.TopLevel());
  EXPECT_EQ("0,0:-{2}", page.Cells(0));
  ASSERT_EQ((std::vector<uint32_t>{1, 2}), page.Nested(0));
  EXPECT_EQ("0,0:b", page.Cells(1));
  EXPECT_EQ("0,-1:c", page.Cells(2));
  EXPECT_EQ(1u, page.store.tables[2].sharesCell);
  EXPECT_EQ("0,0:d", page.Cells(3));
}

TEST(TagTree, TableWithoutACellIsDroppedWithItsContents) {
  BuiltPage page(
      "<table><table><tr><td>x<table><td>y</table></table><tr>"
      "<table><td>z</table><td>a</table>");
  ASSERT_EQ(1u, page.store.tables.size());
  EXPECT_EQ("0,0:a", page.Cells(0));
}

TEST(TagTree, UnclosedNestedTableEndsEveryTable) {
  BuiltPage page("<table><tr><td>a<td><table><tr><td>b</table><table><td>c");
  ASSERT_EQ(1u, page.TopLevel().size());
  EXPECT_EQ("0,0:a 1,0:-{2}", page.Cells(0));
  EXPECT_EQ("0,-1:c", page.Cells(2));
  BuiltPage dropped("<table><tr><td>a<tr><table><td>b");
  EXPECT_EQ("0,0:a", dropped.Cells(0));
}

// The leaf cells of every table of the page after layout, sorted by row, then column.
std::string Layout(const std::string& html) {
  BuiltPage page(html);
  return page.Layout();
}

struct LayoutCase {
  const char* name;
  const char* page;
  const char* cells;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, LeafCells) {
  EXPECT_EQ(GetParam().cells, Layout(GetParam().page));
}

INSTANTIATE_TEST_SUITE_P(
    TagTree, Layouts,
    ::testing::Values(
        LayoutCase{"TwoByTwo", "<table><tr><td>a<td>b<tr><td>c<td>d</table>",
                   "0,0:a 1,0:b 0,1:c 1,1:d"},
        LayoutCase{"ThreeColumnsInTheFirstCell",
                   "<table><tr><td><table><tr><td>x<td>y<td>z</table><td>b<tr><td>c<td>d</table>",
                   "0,0:x 1,0:y 2,0:z 3,0:b 0,1:c 3,1:d"},
        LayoutCase{"StackedTablesMakeTheRowGroupTaller",
                   "<table><tr><td><table><tr><td>p</table><table><tr><td>q<tr><td>r<tr><td>s"
                   "</table><td>b<tr><td>c</table>",
                   "0,0:p 1,0:b 0,1:q 0,2:r 0,3:s 0,4:c"},
        LayoutCase{
            "WideningAddsUpOverLevels",
            "<table><tr><td><table><tr><td><table><tr><td>m0<td>m1<td>m2</table><td>n</table>"
            "<td>x<tr><td><table><tr><td>p0<td>p1<td>p2</table><td>y</table>",
            "0,0:m0 1,0:m1 2,0:m2 3,0:n 5,0:x 0,1:p0 1,1:p1 2,1:p2 5,1:y"},
        LayoutCase{"HeighteningClimbsTheParentChain",
                   "<table><tr><td><table><tr><td><table><tr><td>a<tr><td>b</table><tr><td>c"
                   "</table><tr><td>d</table>",
                   "0,0:a 0,1:b 0,2:c 0,3:d"},
        // The second table is stacked below the first one's own rows, not below what it grew to:
        // the two overlap, and keep the order they were built in.
        LayoutCase{"StackedBelowATableThatGrew",
                   "<table><tr><td><table><tr><td><table><tr><td>a<tr><td>b</table><tr><td>c"
                   "</table><table><tr><td>z</table></table>",
                   "0,0:a 0,1:b 0,2:c 0,2:z"},
        LayoutCase{"RowBeforeTheFirstTr", "<table><td>x<tr><td>a<td>b</table>",
                   "0,-1:x 0,0:a 1,0:b"},
        LayoutCase{"EmptyNestedTableMovesNothing",
                   "<table><tr><td>a<td><table></table><td>b<tr><td>c<td>d<td>e</table>",
                   "0,0:a 2,0:b 0,1:c 1,1:d 2,1:e"},
        LayoutCase{"EmptyNestedTablesStackAsOneRowEach",
                   "<table><tr><td><table></table><table></table><td>b<tr><td>c</table>",
                   "1,0:b 0,2:c"},
        LayoutCase{"NestedRowBeforeTheFirstTrStaysWithItsTable",
                   "<table><tr><td>a<tr><td><table><td>x<td>y</table><td>b<tr><td>c</table>",
                   "0,0:a 0,1:x 1,1:y 2,1:b 0,2:c"},
        LayoutCase{"NestedRowBeforeTheFirstTrIsItsFirstRow",
                   "<table><tr><td><table><td>h<tr><td>x</table><td>b<tr><td>c</table>",
                   "0,0:h 1,0:b 0,1:x 0,2:c"},
        LayoutCase{"TwoTables", "<table><td>a</table>x<table><tr><tr><td>b</table>",
                   "0,-1:a | 0,1:b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Five tables deep; each level holds the next in its first cell, a text beside it and a text
// in the row below. Every level widens and heightens all the levels around it.
TEST(TagTree, FiveLevelsDeep) {
  std::string page;
  for (int level = 1; level <= 4; ++level) page += "<table><tr><td>";
  page += "<table><tr><td>i0<td>i1<tr><td>j0<td>j1</table>";
  for (int level = 4; level >= 1; --level) {
    std::string n = std::to_string(level);
    page += "<td>b" + n + "<tr><td>c" + n + "</table>";
  }
  EXPECT_EQ("0,0:i0 1,0:i1 2,0:b4 3,0:b3 4,0:b2 5,0:b1 0,1:j0 1,1:j1 0,2:c4 0,3:c3 0,4:c2 0,5:c1",
            Layout(page));
}

// Tables nested far deeper than any call stack could follow are built, laid out and freed.
TEST(TagTree, DeepNestingNeedsNoStack) {
  std::string page;
  for (int level = 0; level < 200000; ++level) page += "<table><tr><td>x";
  page += "<td>y";
  EXPECT_EQ("0,0:x 1,0:y", Layout(page));
}

// Each level keeps a cell of its own beside the one that holds the next level, so the cells left
// at the bottom of the area as the levels close are handed back several megabytes at a time.
TEST(TagTree, DeepNestingWithACellAtEachLevel) {
  constexpr int kLevels = 400000;
  std::string page, expected;
  for (int level = 0; level < kLevels; ++level) {
    page += "<table><tr><td>" + std::to_string(level) + "<td>";
    if (level != 0) expected += ' ';
    expected += std::to_string(level) + ",0:" + std::to_string(level);
  }
  EXPECT_EQ(expected, Layout(page));
}

// Built straight from the page, the bytes behind the tokens go back to the system megabytes at
// a time, all but the texts of cells: those before, between and after such stretches still read.
TEST(TagTree, StreamedPageKeepsTheTextsOfItsCells) {
  std::string page = "<p>before</p><table><tr><td>first<td>";
  page += "<!-- " + std::string(5 << 20, 'x') + " -->";
  for (int level = 0; level < 500000; ++level) page += "<table><td>";
  page += "inner<td>next";
  page += "<table><tr><td>a<td>" + std::string(5 << 20, ' ') + "b<td><table><td>c</table>";
  BuiltPage streamed(page, BuiltPage::Streamed{}), listed(page);
  const std::string layout = listed.Layout();
  EXPECT_EQ(layout, streamed.Layout());
  EXPECT_NE(std::string::npos, layout.find(":first"));
  EXPECT_NE(std::string::npos, layout.find(":inner"));
  EXPECT_NE(std::string::npos, layout.find(":c"));
}

// The tree of a built table as nested lists, for the layout rules applied directly.
struct RefTable;
struct RefCell {
  int32_t col, row;
  uint32_t text;
  std::vector<RefTable*> nested;
};
struct RefTable {
  int32_t maxCol, maxRow, minRow;
  std::vector<RefCell> cells;
  RefTable* parent;
};

RefTable* CopyTree(BuiltPage& page, uint32_t at, RefTable* parent, std::deque<RefTable>& all) {
  const HtmlTable& source = page.store.tables[at];
  RefTable& table = all.emplace_back();
  table = {source.maxCol, source.maxRow, source.MinRow(), {}, parent};
  for (const BuiltPage::ReadCell& read : page.ReadCells(at)) {
    RefCell& cell =
        table.cells.emplace_back(RefCell{read.cell.col, read.cell.row, read.cell.text, {}});
    for (uint32_t inner : read.nested) cell.nested.push_back(CopyTree(page, inner, &table, all));
  }
  return &table;
}

void ForEachRef(RefTable& table, const std::function<void(RefTable&)>& fn) {
  fn(table);
  for (RefCell& cell : table.cells)
    for (RefTable* inner : cell.nested) ForEachRef(*inner, fn);
}

void Shift(std::vector<RefCell>& cells, bool rows, int32_t threshold, int32_t delta) {
  for (RefCell& cell : cells) {
    int32_t& key = rows ? cell.row : cell.col;
    if (key > threshold) key += delta;
  }
}

// The layout rules applied directly: every widening moves the later cells of the table and of
// each table up the parent chain at once.
void DirectSpread(RefTable& table, bool rows) {
  std::vector<RefCell>& cells = table.cells;
  auto key = [rows](RefCell& cell) -> int32_t& { return rows ? cell.row : cell.col; };
  auto span = [rows](const RefTable* t) {
    return rows ? std::max(t->maxRow, t->minRow) - t->minRow + 1 : std::max(t->maxCol, 0) + 1;
  };
  std::vector<int32_t> group;
  for (RefCell& cell : cells) group.push_back(key(cell));
  int32_t grow = -1;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i == 0 || group[i] != group[i - 1]) grow = -1;
    RefCell& cell = cells[i];
    int32_t offset = key(cell);
    for (RefTable* inner : cell.nested) {
      if (rows)
        Shift(inner->cells, true, INT_MIN, offset - inner->minRow);
      else
        Shift(inner->cells, false, -1, offset);
      if (rows) offset += span(inner);
      if (grow < 0) {
        grow = 0;
        for (size_t j = i; j < cells.size() && group[j] == group[i]; ++j) {
          int32_t need = 0;
          for (const RefTable* t : cells[j].nested)
            need = rows ? need + span(t) : std::max(need, span(t));
          grow = std::max(grow, need - 1);
        }
        for (RefTable* around = &table; around != nullptr; around = around->parent)
          Shift(around->cells, rows, key(cell), grow);
      }
      DirectSpread(*inner, rows);
    }
  }
}

// The direct layout of a built top-level table: sort by column, spread the columns, sort by
// row, spread the rows, then every leaf in tree order, sorted by row and column.
std::string DirectLayout(BuiltPage& page, uint32_t at) {
  std::deque<RefTable> all;
  RefTable& root = *CopyTree(page, at, nullptr, all);
  for (bool rows : {false, true}) {
    ForEachRef(root, [rows](RefTable& t) {
      std::stable_sort(t.cells.begin(), t.cells.end(), [rows](const RefCell& a, const RefCell& b) {
        return rows ? std::pair(a.row, a.col) < std::pair(b.row, b.col)
                    : std::pair(a.col, a.row) < std::pair(b.col, b.row);
      });
    });
    DirectSpread(root, rows);
  }
  std::vector<RefCell> leaves;
  std::function<void(const RefTable&)> flatten = [&](const RefTable& t) {
    for (const RefCell& cell : t.cells) {
      if (cell.nested.empty()) leaves.push_back(cell);
      for (const RefTable* inner : cell.nested) flatten(*inner);
    }
  };
  flatten(root);
  std::stable_sort(leaves.begin(), leaves.end(), [](const RefCell& a, const RefCell& b) {
    return std::pair(a.row, a.col) < std::pair(b.row, b.col);
  });
  std::string list;
  for (const RefCell& cell : leaves) {
    if (cell.text >= kHoldsTables) continue;
    if (!list.empty()) list += ' ';
    list += std::to_string(cell.col) + "," + std::to_string(cell.row) + ":" +
            page.Text({cell.col, cell.row, cell.text});
  }
  return list;
}

// A random table: rows of cells holding texts, nothing, or nested tables; sometimes cells before
// the first "tr", stray closing tags, empty tables and tables with no cell to hang on.
void RandomTable(std::mt19937& random, int depth, int& serial, std::string& page) {
  auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
  page += "<table>";
  if (chance(15)) page += "<table><td>lost</table>";
  int rows = static_cast<int>(random() % 4);
  for (int row = chance(20) ? -1 : 0; row < rows; ++row) {
    if (row >= 0) page += chance(10) ? "<tr></tr><tr>" : "<tr>";
    int columns = static_cast<int>(random() % 4);
    for (int col = 0; col < columns; ++col) {
      page += "<td>";
      if (chance(70)) {
        page += 't';
        page += std::to_string(serial++);
      }
      int nested = depth < 4 && chance(35) ? static_cast<int>(random() % 3) : 0;
      for (int n = 0; n < nested; ++n) {
        if (chance(10))
          page += "<table></table>";
        else
          RandomTable(random, depth + 1, serial, page);
      }
      if (chance(20)) page += "</td>";
    }
  }
  page += "</table>";
}

// Big nested tables built from a list of tokens, with no room made ahead: the cell area grows
// while blocks of closed tables lie at its top.
TEST(TagTree, LayoutMatchesTheDirectRulesAsTheCellsGrow) {
  std::string html = "<table><tr><td>a";
  for (int table = 0; table < 6; ++table) {
    html += "<td><table>";
    for (int row = 0; row < 60; ++row) {
      html += "<tr>";
      for (int col = 0; col < 10; ++col)
        html += "<td>" + std::to_string(table * 1000 + row * 10 + col);
    }
    html += "</table><tr><td>b" + std::to_string(table);
  }
  html += "</table>";
  BuiltPage fast(html), direct(html);
  EXPECT_EQ(DirectLayout(direct, 0), fast.Layout());
}

TEST(TagTree, LayoutMatchesTheDirectRules) {
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    std::string html;
    int serial = 0;
    RandomTable(random, 0, serial, html);
    BuiltPage fast(html), direct(html);
    ASSERT_EQ(1u, fast.TopLevel().size());
    ASSERT_EQ(DirectLayout(direct, 0), fast.Layout()) << html;
  }
}

}  // namespace
}  // namespace morvane
