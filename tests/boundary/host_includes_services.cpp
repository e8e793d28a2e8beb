// Must not compile: a host calling the program's machine services.
#include "machine/services.h"

int main() { return 0; }
