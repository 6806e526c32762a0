// The core reaches the platform only through interface/platform.h.
#include "platform/host/port_map.h"
