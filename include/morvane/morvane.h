/* Morvane: conversions of Japanese text files.
 *
 * One entry point converts a source file into a destination file with one of the
 * library's modes; a second returns the result code of the last call. Paths are
 * NUL-terminated byte strings; a null or empty path means standard input (source)
 * or standard output (destination). When both paths name the same file, the file
 * is converted in place: locked for the call (another call on it fails with
 * MORVANE_RESULT_SOURCE_BUSY), its old bytes copied to a ".bak" sibling that keeps
 * its permissions and last-write time, and the converted text put in its place only
 * when the conversion succeeded; on a failure the file is as it was.
 *
 * Zul_TxCvt returns 1 when the conversion ran to the end, and 0 or -1 (fixed per
 * mode) when it failed; Zul_GetError then tells why. Every call keeps its state to
 * itself, so calls on different threads run at the same time, each writing exactly
 * what it writes alone; Zul_GetError returns the result of the calling thread's last
 * call, as errno does.
 */
#ifndef MORVANE_MORVANE_H
#define MORVANE_MORVANE_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(MORVANE_BUILDING)
#    define MORVANE_API __declspec(dllexport)
#  else
#    define MORVANE_API __declspec(dllimport)
#  endif
#  define MORVANE_CALL
#else
#  if defined(MORVANE_BUILDING)
#    define MORVANE_API __attribute__((visibility("default")))
#  else
#    define MORVANE_API
#  endif
#  define MORVANE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes returned by Zul_GetError. */
#define MORVANE_RESULT_OK 0                  /* the conversion ran to the end */
#define MORVANE_RESULT_OUTPUT_FULL (-1)      /* a width/kana worker ran out of output room */
#define MORVANE_RESULT_CODE_OUTPUT_FULL (-2) /* a code-set worker ran out of output room */
#define MORVANE_RESULT_BAD_ARGUMENT (-3)     /* a code-set worker got no input */
#define MORVANE_RESULT_UNKNOWN_MODE (-11)    /* the mode is not in the mode table */
#define MORVANE_RESULT_SOURCE_OPEN (-21)     /* the source could not be opened or read */
#define MORVANE_RESULT_SOURCE_BUSY (-22)     /* another call is converting the source in place */
#define MORVANE_RESULT_DESTINATION_OPEN (-31) /* the destination could not be opened or written */
#define MORVANE_RESULT_NO_MEMORY (-41)       /* not enough memory for the conversion */
#define MORVANE_RESULT_INVALID_SOURCE (-51)  /* source bytes not valid in the source code set */
#define MORVANE_RESULT_UNMAPPABLE (-52)      /* a character has no code in the target code set */

/* Converts source into destination with the given mode. */
MORVANE_API int32_t MORVANE_CALL Zul_TxCvt(const char* source, const char* destination,
                                           int32_t mode);

/* The result code recorded by the calling thread's most recent call of Zul_TxCvt (0 before
 * any call on this thread). */
MORVANE_API int32_t MORVANE_CALL Zul_GetError(void);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_MORVANE_H */
