// One command does not borrow from another.
#include "commands/vbflash-sim/sim_options.h"
