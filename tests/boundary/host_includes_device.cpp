// Must not compile: a host reaching past the machine's port to a device.
#include "machine/keyboard.h"

int Probe() { return 0; }
