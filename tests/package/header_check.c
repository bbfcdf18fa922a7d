/* The public header in a C program: the two entry points and the result codes. */
#include <stdio.h>

#include "morvane/morvane.h"

int main(void) {
  int32_t before = Zul_GetError();
  int32_t result = Zul_TxCvt(NULL, "", 0);
  int32_t code = Zul_GetError();
  if (before != MORVANE_RESULT_OK || result != 0 || code != MORVANE_RESULT_UNKNOWN_MODE) {
    fprintf(stderr, "before %d, result %d, code %d\n", (int)before, (int)result, (int)code);
    return 1;
  }
  return 0;
}
