// The one table of modes: each row names the converter a mode runs and the argument it gets.
//
// Converters are named as verb phrases on the file: a verb, then what it changes
// (`StripComments`, `DecodeBase64`, `ConvertTabsToSpaces`). `Convert` is the verb where no
// plainer one fits, and a family whose rows pick among several conversions by the argument is
// named by what they have in common (`ConvertCodeSet`, `ConvertNewlines`). No name ends in
// `File` or `Convert`: every converter works on a file. Line workers name the line
// (`KanaWidthLine`), and carried states end in `State` or `Pending`.

#include "core/mode_table.h"

#include <algorithm>
#include <array>

namespace morvane {
namespace {

// mode, converter, argument, fails with, name, description
constexpr ModeRow kModes[] = {
    {111, ConvertNewlines, 111, 0, "crlf-to-lf", "CR LF pairs become LF"},
    {112, ConvertNewlines, 112, 0, "crlf-to-cr", "CR LF pairs become CR"},
    {113, ConvertNewlines, 113, 0, "lf-to-crlf", "every LF becomes CR LF"},
    {114, ConvertNewlines, 114, 0, "lf-to-cr", "every LF becomes CR"},
    {115, ConvertNewlines, 115, 0, "cr-to-crlf", "every CR becomes CR LF"},
    {116, ConvertNewlines, 116, 0, "cr-to-lf", "every CR becomes LF"},
    {121, ConvertCodeSet, 121, 0, "sjis-to-euc", "Shift_JIS to EUC-JP"},
    {122, ConvertCodeSet, 122, 0, "sjis-to-jis", "Shift_JIS to JIS, escape form"},
    {123, ConvertCodeSet, 123, 0, "sjis-to-jis-shift", "Shift_JIS to JIS, shift-byte form"},
    {124, ConvertCodeSet, 124, 0, "euc-to-sjis", "EUC-JP to Shift_JIS"},
    {125, ConvertCodeSet, 125, 0, "euc-to-jis", "EUC-JP to JIS, escape form"},
    {126, ConvertCodeSet, 126, 0, "euc-to-jis-shift", "EUC-JP to JIS, shift-byte form"},
    {127, ConvertCodeSet, 127, 0, "jis-to-sjis", "JIS, either form, to Shift_JIS"},
    {128, ConvertCodeSet, 128, 0, "jis-to-euc", "JIS, either form, to EUC-JP"},
    {141, ConvertKanaWidth, 141, -1, "to-lower", "ASCII capital letters to small letters"},
    {142, ConvertKanaWidth, 142, -1, "to-upper", "ASCII small letters to capitals"},
    {143, ConvertKanaWidth, 143, -1, "ruled-to-box",
     "ruled-line elements to box-drawing characters"},
    {144, ConvertKanaWidth, 144, -1, "box-to-ruled",
     "box-drawing characters to ruled-line elements"},
    {151, ConvertKanaWidth, 151, -1, "to-full-width",
     "printable ASCII and half-width katakana to full width"},
    {152, ConvertKanaWidth, 152, -1, "to-half-width",
     "full-width ASCII forms, katakana and hiragana to half width"},
    {153, ConvertKanaWidth, 153, -1, "kana-to-full-width",
     "half-width katakana to full-width katakana"},
    {154, ConvertKanaWidth, 154, -1, "kana-to-half-width",
     "full-width katakana and hiragana to half-width katakana"},
    {155, ConvertKanaWidth, 155, -1, "hiragana-to-katakana", "hiragana to katakana"},
    {156, ConvertKanaWidth, 156, -1, "katakana-to-hiragana", "katakana to hiragana"},
    {161, ConvertSjisToEuc, 0, 0, "sjis-crlf-to-euc-lf", "Shift_JIS with CR LF to EUC-JP with LF"},
    {163, ConvertEucToSjis, 0, 0, "euc-lf-to-sjis-crlf", "EUC-JP with LF to Shift_JIS with CR LF"},
    {171, ConvertSpacesToTabs, 2, 0, "spaces-to-tabs-2", "runs of spaces to tabs, tab width 2"},
    {172, ConvertSpacesToTabs, 4, 0, "spaces-to-tabs-4", "runs of spaces to tabs, tab width 4"},
    {173, ConvertSpacesToTabs, 8, 0, "spaces-to-tabs-8", "runs of spaces to tabs, tab width 8"},
    {174, ConvertTabsToSpaces, 2, 0, "tabs-to-spaces-2", "tabs to spaces, tab width 2"},
    {175, ConvertTabsToSpaces, 4, 0, "tabs-to-spaces-4", "tabs to spaces, tab width 4"},
    {176, ConvertTabsToSpaces, 8, 0, "tabs-to-spaces-8", "tabs to spaces, tab width 8"},
    {211, RemoveBlankLines, 0, 0, "remove-blank-lines", "drops blank lines"},
    {212, ConvertHexToBytes, 0, 0, "hex-to-bytes", "hexadecimal text to bytes"},
    {213, DumpHex, 0, 0, "hex-dump", "bytes to a hex dump, 16 bytes a row"},
    {221, CutSemicolonComments, 0, 0, "cut-semicolon-comments",
     "cuts lines at \";\" and drops lines left blank"},
    {231, RemoveCComments, 0, 0, "remove-c-comments", "removes C block and line comments"},
    {232, ConvertLineCommentsToBlock, 0, 0, "line-to-block-comments",
     "turns line comments into block comments"},
    {311, ConvertTagCaseOrEscape, 311, -1, "tags-to-upper", "tag names to capitals"},
    {312, ConvertTagCaseOrEscape, 312, -1, "tags-to-lower", "tag names to small letters"},
    {313, ConvertTagCaseOrEscape, 313, -1, "escape-markup", "escapes markup characters"},
    {314, ConvertTagCaseOrEscape, 314, -1, "escape-markup-quotes",
     "escapes markup characters and quotes"},
    {315, ConvertTagCaseOrEscape, 315, -1, "escape-markup-spaces",
     "escapes markup characters, quotes and spaces"},
    {321, ConvertHtmlToText, 321, -1, "html-to-text", "HTML page to plain text"},
    {322, ConvertHtmlToText, 322, -1, "html-to-text-br",
     "HTML page to plain text, \"br\" tags become line ends"},
    {325, ConvertTextToPrePage, 0, -1, "text-to-pre-page",
     "text to an HTML page with a <pre> block"},
    {326, ConvertTextToTablePage, 0, -1, "text-to-table-page",
     "text to an HTML page with one centred table cell"},
    {331, ConvertHtmlTableToText, 331, -1, "table-to-csv", "HTML tables to comma-separated text"},
    {332, ConvertTextToHtmlTable, 332, -1, "csv-to-table",
     "comma-separated text to an HTML table page"},
    {333, ConvertHtmlTableToText, 333, -1, "table-to-tsv", "HTML tables to tab-separated text"},
    {334, ConvertTextToHtmlTable, 334, -1, "tsv-to-table",
     "tab-separated text to an HTML table page"},
    {341, StripComments, 0, -1, "strip-comments", "removes HTML comments"},
    {342, StripRubyAndStyle, 0, -1, "strip-ruby-and-style",
     "removes comments, bracket sections, span elements, ruby tags and style attributes"},
    {351, ListLinksAndImages, 351, -1, "links-page", "link targets as a page"},
    {352, ListLinksAndImages, 352, -1, "images-page", "image sources as a page"},
    {353, ListLinksAndImages, 353, -1, "links", "link targets as plain lines"},
    {354, ListLinksAndImages, 354, -1, "images", "image sources as plain lines"},
    {355, ListLinksAndImages, 355, -1, "links-and-images",
     "link targets and image sources as plain lines, in page order"},
    {356, ListLinksAndImages, 356, -1, "picture-images",
     "image sources ending in .gif, .jpg, .jpeg or .png, as plain lines"},
    {411, Uudecode, 0, 0, "uudecode", "uudecode"},
    {412, DecodeQpLines, 0, 0, "qp-decode", "quoted-printable decoding, line by line"},
    {413, DecodeMimeHeaders, 0, 0, "mime-header-decode",
     "decodes ISO-2022-JP encoded words to Shift_JIS"},
    {414, DecodeBase64, 0, 0, "base64-decode", "Base64 to bytes"},
    {415, ConvertCodeSet, 122, 0, "jis-lines", "Shift_JIS to JIS line by line, as sjis-to-jis"},
    {416, EncodeBase64, 0, 0, "base64-encode", "bytes to Base64"},
    {421, Uuencode, 0, 0, "uuencode", "uuencode with a \"begin 600\" header"},
    {422, DecodeQpBlocks, 0, 0, "qp-decode-blocks",
     "quoted-printable decoding, in blocks of 45 bytes"},
    {423, ConvertCodeSet, 122, 0, "jis-lines-423", "the same as jis-lines"},
    {424, EncodeBase64, 0, 0, "base64-encode-424", "the same as base64-encode"},
    {431, Uudecode, 0, 0, "uudecode-431", "the same as uudecode"},
    {432, DecodeQpLines, 0, 0, "qp-decode-432", "the same as qp-decode"},
    {433, DecodeMimeHeaders, 0, 0, "mime-header-decode-433", "the same as mime-header-decode"},
    {434, DecodeBase64, 0, 0, "base64-decode-434", "the same as base64-decode"},
    {511, DecodeToUtf8, 511, 0, "sjis-to-utf8", "Shift_JIS to UTF-8, U+FFFD for invalid bytes"},
    {512, DecodeToUtf8, 512, 0, "euc-to-utf8", "EUC-JP to UTF-8, U+FFFD for invalid bytes"},
    {513, DecodeToUtf8, 513, 0, "jis-to-utf8", "ISO-2022-JP to UTF-8, U+FFFD for invalid bytes"},
    {514, DecodeDetectedToUtf8, 0, 0, "auto-to-utf8",
     "the detected code set to UTF-8; UTF-8 passes, a BOM is dropped; fails on UTF-16 and binary"},
    {515, ChangeUtf8Bom, 515, 0, "utf8-add-bom", "UTF-8 with a byte order mark in front"},
    {516, ChangeUtf8Bom, 516, 0, "utf8-drop-bom", "UTF-8 without a leading byte order mark"},
    {521, EncodeFromUtf8, 521, 0, "utf8-to-sjis",
     "UTF-8 to Shift_JIS; fails on a character without a code"},
    {522, EncodeFromUtf8, 522, 0, "utf8-to-sjis-refs",
     "UTF-8 to Shift_JIS, &#NNNN; for a character without a code"},
    {523, EncodeFromUtf8, 523, 0, "utf8-to-euc",
     "UTF-8 to EUC-JP; fails on a character without a code"},
    {524, EncodeFromUtf8, 524, 0, "utf8-to-euc-refs",
     "UTF-8 to EUC-JP, &#NNNN; for a character without a code"},
    {525, EncodeFromUtf8, 525, 0, "utf8-to-jis",
     "UTF-8 to ISO-2022-JP; fails on a character without a code"},
    {526, EncodeFromUtf8, 526, 0, "utf8-to-jis-refs",
     "UTF-8 to ISO-2022-JP, &#NNNN; for a character without a code"},
};

// Position carries the meaning here: FindMode takes alias n from entry n - 1 and doesn't read the
// alias field, so the entries count up from 1 without a gap and a new one goes at the end. Targets
// may come in any order and may repeat: 17 and 21 both reach 413. Only one step is resolved, so a
// target has to be a mode of kModes, not another alias.
constexpr AliasRow kAliases[] = {
    {1, 113},  {2, 111},  {3, 124},  {4, 126},  {5, 121},  {6, 123},  {7, 127},  {8, 128},
    {9, 172},  {10, 173}, {11, 175}, {12, 176}, {13, 211}, {14, 221}, {15, 231}, {16, 232},
    {17, 413}, {18, 415}, {19, 416}, {20, 414}, {21, 413}, {22, 341}, {23, 321}, {24, 212},
    {25, 213}, {26, 161}, {27, 163}, {28, 143}, {29, 144},
};

// Compares each row with the one before it. An equal pair fails as well as a descending one, so a
// second row 415 or a row 163 placed ahead of 161 gives false. The binary search in FindMode
// depends on this order.
constexpr bool RowsAscend() {
  for (size_t i = 1; i < std::size(kModes); ++i)
    if (kModes[i - 1].mode >= kModes[i].mode) return false;
  return true;
}
// A plain scan that works at compile time and takes the number literally, whereas FindMode is not
// constexpr and would read 1 to 29 as aliases.
constexpr bool RowExists(int32_t mode) {
  for (const ModeRow& row : kModes)
    if (row.mode == mode) return true;
  return false;
}
constexpr bool AliasesSound() {
  for (size_t i = 0; i < std::size(kAliases); ++i) {
    // Entry 0 has to be alias 1 and entry 28 alias 29. With an entry left out or two swapped,
    // FindMode would hand out the wrong converter, and nothing at run time would show it.
    if (kAliases[i].alias != static_cast<int32_t>(i) + 1) return false;
    // A target without a row would make FindMode return null for a number inside the alias range.
    // As no row has a mode from 1 to 29, this also rules out an alias of an alias.
    if (!RowExists(kAliases[i].mode)) return false;
  }
  return true;
}
// RunConversion returns 1 for success, so a failure value must differ from 1; this narrows it to
// the two values the rows use, 0 and -1.
constexpr bool FailValuesSound() {
  for (const ModeRow& row : kModes)
    if (row.failValue != 0 && row.failValue != -1) return false;
  return true;
}

// The three checks run while compiling: a misplaced row or alias stops the build, and the lookups
// below can rely on the tables without testing them.
static_assert(RowsAscend(), "rows ascend by mode, each mode once");
static_assert(AliasesSound(), "aliases count up from 1 and reach existing rows");
static_assert(FailValuesSound(), "a converter fails with 0 or -1");

}  // namespace

// The span views the static array itself, so nothing is copied and it stays valid for the whole
// run. Aliases are not among its rows.
std::span<const ModeRow> ModeTable() {
  return kModes;
}
// Each entry gives only a number and its target; the converter and the name are in the row that
// FindMode returns for either of them.
std::span<const AliasRow> AliasTable() {
  return kAliases;
}

// Turns an alias into its mode, then finds the row by binary search. The row returned carries the
// resolved mode, not the alias: 9 gives row 172, whose argument is 2. Null means that the number
// is neither an alias nor a mode. The pointer leads into the static table, so the caller must not
// free it.
const ModeRow* FindMode(int32_t mode) {
  // Both bounds guard the index: 0 would read ahead of the array and 30 past its end. Numbers
  // outside the range go on to the search unchanged. An alias wins over a mode of the same number,
  // so the alias list has to stay below the lowest mode, 111.
  if (mode >= 1 && mode <= static_cast<int32_t>(std::size(kAliases)))
    mode = kAliases[mode - 1].mode;
  // Gives the first row whose mode is not below the number: 415 lands on its own row, 130 falls in
  // the gap after 128 and lands on 141, and 600 passes the last row, 526, and gives the end.
  auto it = std::lower_bound(std::begin(kModes), std::end(kModes), mode,
                             [](const ModeRow& row, int32_t m) { return row.mode < m; });
  // The end is tested first because it can't be dereferenced. The equality test then turns a mere
  // neighbour, such as 141 for 130, into null.
  return it != std::end(kModes) && it->mode == mode ? &*it : nullptr;
}

// Compares whole names, case included: "crlf-to-lf" is found, "CRLF-to-LF" and "crlf" are not. The
// rows are ordered by mode and not by name, hence the scan from the front. The first match wins
// and no static_assert covers names, so a new row needs a name of its own to be reachable here.
const ModeRow* FindModeByName(std::string_view name) {
  for (const ModeRow& row : kModes)
    if (name == row.name) return &row;
  return nullptr;
}

}  // namespace morvane
