// Must not compile: a host calling the program's machine services.
#include "machine/services.h"

int Probe() { return 0; }
