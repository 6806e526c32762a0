// image/ may not reach up into control/.
#include "control/options.h"
