#include "run/main.h"

Int hitcoveMain() { return 0; }
