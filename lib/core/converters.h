// Every file-level converter of the library, with the one signature the mode table calls:
// source path, destination path (null or empty: the standard stream) and the row's argument
// (the mode, a sub-mode or a width; 0 where the row has none). Each returns 1 on success and
// its row's failure value (0 or -1) otherwise. Each family defines its own in its own file;
// the naming rule is at the top of mode_table.cpp.
#pragma once

#include <cstdint>

namespace morvane {

using Converter = int (*)(const char* source, const char* destination, int32_t argument);

// Character conversions (lib/chars).
int ConvertNewlines(const char* source, const char* destination, int32_t mode);
int ConvertCodeSet(const char* source, const char* destination, int32_t mode);
int ConvertKanaWidth(const char* source, const char* destination, int32_t mode);
int ConvertSjisToEuc(const char* source, const char* destination, int32_t unused);
int ConvertEucToSjis(const char* source, const char* destination, int32_t unused);
int ConvertSpacesToTabs(const char* source, const char* destination, int32_t tabWidth);
int ConvertTabsToSpaces(const char* source, const char* destination, int32_t tabWidth);

// Line and source utilities (lib/lines).
int RemoveBlankLines(const char* source, const char* destination, int32_t unused);
int CutSemicolonComments(const char* source, const char* destination, int32_t unused);
int RemoveCComments(const char* source, const char* destination, int32_t unused);
int ConvertLineCommentsToBlock(const char* source, const char* destination, int32_t unused);
int ConvertHexToBytes(const char* source, const char* destination, int32_t unused);
int DumpHex(const char* source, const char* destination, int32_t unused);

// HTML conversions (lib/html).
int ConvertTextToPrePage(const char* source, const char* destination, int32_t unused);
int ConvertTextToTablePage(const char* source, const char* destination, int32_t unused);
int ConvertHtmlToText(const char* source, const char* destination, int32_t mode);
int ConvertTagCaseOrEscape(const char* source, const char* destination, int32_t mode);
int ConvertHtmlTableToText(const char* source, const char* destination, int32_t mode);
int ConvertTextToHtmlTable(const char* source, const char* destination, int32_t mode);
int StripComments(const char* source, const char* destination, int32_t unused);
int StripRubyAndStyle(const char* source, const char* destination, int32_t unused);
int ListLinksAndImages(const char* source, const char* destination, int32_t mode);

// Transfer encodings (lib/transfer).
int Uuencode(const char* source, const char* destination, int32_t unused);
int Uudecode(const char* source, const char* destination, int32_t unused);
int DecodeQpLines(const char* source, const char* destination, int32_t unused);
int DecodeQpBlocks(const char* source, const char* destination, int32_t unused);
int EncodeBase64(const char* source, const char* destination, int32_t unused);
int DecodeBase64(const char* source, const char* destination, int32_t unused);
int DecodeMimeHeaders(const char* source, const char* destination, int32_t unused);

// UTF-8 (lib/unicode).
int DecodeToUtf8(const char* source, const char* destination, int32_t mode);
int ChangeUtf8Bom(const char* source, const char* destination, int32_t mode);
int EncodeFromUtf8(const char* source, const char* destination, int32_t mode);
int DecodeDetectedToUtf8(const char* source, const char* destination, int32_t unused);

}  // namespace morvane
