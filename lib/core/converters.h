// Every file-level converter of the library, with the one signature the mode table calls:
// source path, destination path (null or empty: the standard stream) and the row's argument
// (the mode, a sub-mode or a width; 0 where the row has none). Each returns 1 on success and
// its row's failure value (0 or -1) otherwise. Each family defines its own in its own file.
#pragma once

#include <cstdint>

namespace morvane {

using Converter = int (*)(const char* source, const char* destination, int32_t argument);

// Character conversions (lib/chars).
int NewlineConvert(const char* source, const char* destination, int32_t mode);
int CodeSetConvert(const char* source, const char* destination, int32_t mode);
int KanaWidthConvert(const char* source, const char* destination, int32_t mode);
int SjisToEucConvert(const char* source, const char* destination, int32_t unused);
int EucToSjisConvert(const char* source, const char* destination, int32_t unused);
int SpacesToTabsConvert(const char* source, const char* destination, int32_t tabWidth);
int TabsToSpacesConvert(const char* source, const char* destination, int32_t tabWidth);

// Line and source utilities (lib/lines).
int RemoveBlankLines(const char* source, const char* destination, int32_t unused);
int CutSemicolonComments(const char* source, const char* destination, int32_t unused);
int RemoveCComments(const char* source, const char* destination, int32_t unused);
int LineCommentsToBlock(const char* source, const char* destination, int32_t unused);
int HexTextToBytes(const char* source, const char* destination, int32_t unused);
int HexDumpFile(const char* source, const char* destination, int32_t unused);

// HTML conversions (lib/html).
int TextToPrePage(const char* source, const char* destination, int32_t unused);
int TextToTablePage(const char* source, const char* destination, int32_t unused);
int HtmlToText(const char* source, const char* destination, int32_t mode);
int TagCaseOrEscape(const char* source, const char* destination, int32_t mode);
int HtmlTableToText(const char* source, const char* destination, int32_t mode);
int TextToHtmlTable(const char* source, const char* destination, int32_t mode);
int StripComments(const char* source, const char* destination, int32_t unused);
int StripRubyAndStyle(const char* source, const char* destination, int32_t unused);
int ListLinksAndImages(const char* source, const char* destination, int32_t mode);

// Transfer encodings (lib/transfer).
int UuQpConvert(const char* source, const char* destination, int32_t mode);
int Base64EncodeFile(const char* source, const char* destination, int32_t unused);
int Base64DecodeFile(const char* source, const char* destination, int32_t unused);
int MimeHeaderDecodeFile(const char* source, const char* destination, int32_t unused);
int JisLinesFile(const char* source, const char* destination, int32_t unused);

}  // namespace morvane
