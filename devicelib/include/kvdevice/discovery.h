#ifndef KVDEVICE_DISCOVERY_H
#define KVDEVICE_DISCOVERY_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_DISCOVERY_H */
