// A platform never reaches up into a command.
#include "commands/vbflash/long_options.h"
