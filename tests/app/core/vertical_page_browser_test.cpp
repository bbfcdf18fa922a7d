// Opens a vertical page in headless Chromium, where it is installed, and reads back where the
// browser put each cell: the first line of the text must be the rightmost column.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/vertical_page.h"
#include "support/temp_dir.h"

namespace pmkapp {
namespace {

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
    pclose(pipe);
  }
  return out;
}

// After the page, a script writes every cell's left edge, size and text (as UTF-8 escapes) into
// the title, which --dump-dom prints.
constexpr std::string_view kProbe =
    "<script>var c=document.getElementsByTagName('TD');var o=[];"
    "for(var i=0;i<c.length;i++){var r=c[i].getBoundingClientRect();"
    "o.push(Math.round(r.left)+':'+Math.round(r.width)+':'+Math.round(r.height)+':'+"
    "encodeURIComponent(c[i].textContent));}"
    "document.title='CELLS '+o.join(' ')+' END';</script>";

struct PlacedCell {
  int left, width, height;
  std::string text;  // percent-encoded UTF-8
};

TEST(VerticalPageBrowserTest, FirstLineIsTheRightmostColumn) {
  const std::string chromium = FindOnPath("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

  morvane::test::TempDir dir;
  // "あいう", "かき", "さ" in Shift_JIS, three characters per column.
  const std::string text = "\x82\xA0\x82\xA2\x82\xA4\n\x82\xA9\x82\xAB\n\x82\xB3\n";
  const std::string pagePath = dir.File("page.html");
  morvane::test::WriteFile(pagePath, MakeVerticalPage(text, 3, nullptr) + std::string(kProbe));

  std::string command = "'" + chromium +
                        "' --headless --disable-gpu --no-first-run "
                        "--disable-background-networking --disable-component-update "
                        "--disable-sync --user-data-dir='" +
                        dir.File("profile") + "'";
  if (geteuid() == 0) command += " --no-sandbox";
  command += " --dump-dom 'file://" + pagePath + "' 2>/dev/null";
  const std::string dom = CommandOutput(command);

  std::smatch title;
  ASSERT_TRUE(std::regex_search(dom, title, std::regex("CELLS (.*) END"))) << dom;
  std::vector<PlacedCell> cells;
  std::stringstream entries(title[1].str());
  for (std::string entry; entries >> entry;) {
    PlacedCell cell{};
    char name[256] = {};
    std::sscanf(entry.c_str(), "%d:%d:%d:%255s", &cell.left, &cell.width, &cell.height, name);
    cell.text = name;
    cells.push_back(cell);
  }
  ASSERT_EQ(cells.size(), 4u) << title[1];

  const std::string first = "%E3%81%82%E3%81%84%E3%81%86";  // あいう
  const std::string second = "%E3%81%8B%E3%81%8D";          // かき
  const std::string third = "%E3%81%95";                    // さ
  EXPECT_EQ(cells[0].text, "");
  EXPECT_EQ(cells[1].text, third);
  EXPECT_EQ(cells[2].text, second);
  EXPECT_EQ(cells[3].text, first);
  for (size_t i = 0; i + 1 < cells.size(); ++i) {
    EXPECT_LT(cells[i].left, cells[i + 1].left) << "columns stand right to left";
  }
  // The characters stand one below the other.
  EXPECT_GT(cells[3].height, 2 * cells[3].width);
}

}  // namespace
}  // namespace pmkapp
