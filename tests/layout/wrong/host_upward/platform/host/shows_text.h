// The host layer lies below the core.
#include "ui/console.h"
