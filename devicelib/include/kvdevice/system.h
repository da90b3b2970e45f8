#ifndef KVDEVICE_SYSTEM_H
#define KVDEVICE_SYSTEM_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_SYSTEM_H */
