// Removing C comments and turning line comments into block comments, with the shared rules for
// string literals and backslashes.
#include <string>

#include "support/mode_cases.h"

namespace morvane::test {
namespace {

INSTANTIATE_TEST_SUITE_P(
    RemoveCComments, ModeCases,
    ::testing::Values(
        ModeCase{"BlockComment", 231, "a/* x */b\n", "ab\n"},
        // The LF bytes of a block comment stay, its CR bytes go.
        ModeCase{"BlockCommentOverCrLfLines", 231, "a/*1\r\n2\r\n3*/b\r\n", "a\n\nb\r\n"},
        ModeCase{"LineCommentLeavesBareLf", 231, "x; // c\r\ny\r\n", "x; \ny\r\n"},
        ModeCase{"AsteriskRunsClose", 231, "/***/a/* ** */b/*/x*/c", "abc"},
        ModeCase{"CommentsInsideLiteralKept", 231, "s = \"/* a */ // b\"; // c\n",
                 "s = \"/* a */ // b\"; \n"},
        ModeCase{"EscapedQuoteDoesNotEndLiteral", 231, "\"a\\\"//b\" // c\n", "\"a\\\"//b\" \n"},
        ModeCase{"EscapedBackslashBeforeClosingQuote", 231, "\"a\\\\\" /* c */x\n",
                 "\"a\\\\\" x\n"},
        ModeCase{"BackslashQuoteOutsideLiteral", 231, "\\\" /* c */x\n", "\\\" x\n"},
        // Single quotes mean nothing: the double quote starts a literal that runs to the next.
        ModeCase{"CharLiteralQuoteStartsLiteral", 231, "'\"' /* c */ \"/* d */x\n",
                 "'\"' /* c */ \"x\n"},
        // 0x95 0x5C is one two-byte character; its 0x5C escapes the quote after it.
        ModeCase{"TrailByteBackslashEscapesQuote", 231, "\"\x95\x5C\" /* c */ \"/* d */x\n",
                 "\"\x95\x5C\" /* c */ \"x\n"},
        ModeCase{"DivisionKept", 231, "a/b / c\n", "a/b / c\n"},
        ModeCase{"BackslashBeforeComment", 231, "\\// c\nx", "\\\nx"},
        ModeCase{"SlashAtEnd", 231, "a/", "a/"}, ModeCase{"BackslashAtEnd", 231, "a\\", "a\\"},
        ModeCase{"LineCommentAtEnd", 231, "a//b", "a"},
        ModeCase{"UnterminatedBlockKeepsLfOnly", 231, "a/* b\r\nc*", "a\n"},
        ModeCase{"UnterminatedLiteralWrittenWhole", 231, "\"a/*b\n//c", "\"a/*b\n//c"},
        ModeCase{"EmptySource", 231, "", ""}, ModeCase{"LegacyAlias15", 15, "a/**/b", "ab"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    ConvertLineCommentsToBlock, ModeCases,
    ::testing::Values(ModeCase{"LineCommentBecomesBlock", 232, "x; // note\r\ny\n",
                               "x; /* note*/\r\ny\n"},
                      ModeCase{"EndsAtBareCr", 232, "a // b\rc\n", "a /* b*/\rc\n"},
                      ModeCase{"ThreeSlashes", 232, "/// c\n", "/*/ c*/\n"},
                      ModeCase{"CloserInsideComment", 232, "// a */ b\n", "/* a */ b*/\n"},
                      ModeCase{"InsideBlockCommentToo", 232, "/* a // b */\n", "/* a /* b */*/\n"},
                      ModeCase{"LiteralKept", 232, "\"a\\\"//b\" // c\n", "\"a\\\"//b\" /* c*/\n"},
                      ModeCase{"TrailByteBackslashEscapesQuote", 232,
                               "\"\x95\x5C\" // c \"x // d\n", "\"\x95\x5C\" // c \"x /* d*/\n"},
                      ModeCase{"CommentTextCopiedAsIs", 232, "//\\\"a\n", "/*\\\"a*/\n"},
                      // The source ending inside a comment still closes it.
                      ModeCase{"ClosedAtEndOfSource", 232, "x // c", "x /* c*/"},
                      ModeCase{"EmptyCommentAtEnd", 232, "x//", "x/**/"},
                      ModeCase{"SlashesAtEnd", 232, "a/b/", "a/b/"},
                      ModeCase{"EmptySource", 232, "", ""},
                      ModeCase{"LegacyAlias16", 16, "a//b\n", "a/*b*/\n"}),
    CaseName);

}  // namespace
}  // namespace morvane::test
