// The same provider compiled as C++: the factories must keep their C names.
#include "stub_module.c"
