// The core reaches the platform only through platform/platform.h.
#include "platform/host/port_map.h"
