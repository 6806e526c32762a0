// One entry may not use the other platform's files.
#include "platform/linux/sysfs_pci.h"
