// Program code never includes test code.
#include "tests/support/sim_test.h"
