// The table family: the row worker of the table pages with small and whole capacities, and the
// tag tree over a whole page held in a heap area of exactly its size (tokens, cell texts, the
// layout of nested tables and the printing of the laid-out cells).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/io.h"
#include "fuzz_support.h"
#include "html/table_text.h"
#include "html/tag_tree.h"

namespace morvane::fuzz {
namespace {

void TableRowPieces(std::string_view text, Draw& draw) {
  const Byte separator = draw.OneIn(2) ? ',' : '\t';
  NoState none;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = TableRowSizeLimit(static_cast<int32_t>(piece.size()));
    Step(piece, draw.Capacity(worst), worst, none,
         [&](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
           return TableRowLine(in, n, o, p, separator);
         });
  });
}

void TagTreePage(std::string_view text, Draw& draw) {
  const int32_t mode = draw.OneIn(2) ? 331 : 333;
  // The page and its terminating NUL, and not a byte more.
  std::unique_ptr<Byte[]> page(new Byte[text.size() + 1]);
  std::memcpy(page.get(), text.data(), text.size());
  const size_t kept = KeepPageBytes(page.get(), text.size());
  FUZZ_CHECK(kept <= text.size());
  page[kept] = 0;
  const Byte* const begin = page.get();
  const Byte* const end = begin + kept;
  auto inPage = [&](const Byte* p) { return p == nullptr || (p >= begin && p <= end); };

  TableStore store;
  std::vector<HtmlToken> tokens;
  TokenizeHtml(page.get(), tokens);
  for (const HtmlToken& token : tokens) {
    FUZZ_CHECK(inPage(token.name) && inPage(token.text));
    if (token.kind == TokenText && token.text) TrimCellText(token.text);
  }
  BuildPageTables(page.get(), tokens, store);
  MemoryIo io;
  int error = 0;
  std::unique_ptr<FileHandle> file = io.OpenWrite("out", error);
  OutStream out;
  out.Attach(file.get(), true);
  std::vector<int32_t> groups;
  groups.reserve(LayoutRoom(store));
  const size_t room = groups.capacity();
  store.ForEachTopLevel([&](uint32_t table) {
    const TableLeaves leaves = LayoutTable(store, table, groups);
    FUZZ_CHECK(groups.capacity() == room);  // the layout takes no memory of its own
    for (std::span<TableCell> run : {leaves.nested, leaves.own}) {
      FUZZ_CHECK(std::is_sorted(run.begin(), run.end(), PrintsBefore));
      for (const TableCell& cell : run) {
        FUZZ_CHECK(inPage(CellText(page.get(), cell)));
        FUZZ_CHECK(cell.col >= 0 && cell.row >= -1);
        FUZZ_CHECK(cell.text != kHoldsTables);
      }
    }
    FUZZ_CHECK(PrintTableCells(out, page.get(), leaves, mode) == 1);
  });
  out.Flush();
  out.Detach();
}

constexpr WorkerTarget kTargets[] = {TableRowPieces, TagTreePage};

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return morvane::fuzz::RunWorkerTarget(morvane::fuzz::kTargets, data, size);
}
