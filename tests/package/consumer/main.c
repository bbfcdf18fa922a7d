/*
 * Exits 0 only if mode -5 fails with the unknown-mode code.
 */
#include <morvane/morvane.h>

int main(void) { return Zul_TxCvt(0, 0, -5) == 0 && Zul_GetError() == MORVANE_RESULT_UNKNOWN_MODE ? 0 : 1; }
