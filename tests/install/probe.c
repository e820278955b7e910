/* Says which build it was compiled against and, for the current build, which
 * library it loaded. ImprimeTxFormatado takes five arguments in the earlier
 * build and four in the current one: loaded against the wrong library, this
 * call would read junk. Nothing is open, so nothing is sent and it gives 0. */
#include <stdio.h>

#include "quillmar.h"

int main(void) {
#if QUILLMAR_EARLIER_BUILD
  const int r = ImprimeTxFormatado("x", 0, 0, 0, 5);
  printf("compiled against %s; ImprimeTxFormatado %d\n", QUILLMAR_VERSION_STRING, r);
#else
  const int r = ImprimeTxFormatado("x", 0, 0, 5);
  printf("compiled against %s; loaded %s; ImprimeTxFormatado %d\n", QUILLMAR_VERSION_STRING,
         Le_VersaoDLL(), r);
#endif
  return 0;
}
