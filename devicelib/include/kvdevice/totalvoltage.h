#ifndef KVDEVICE_TOTALVOLTAGE_H
#define KVDEVICE_TOTALVOLTAGE_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_TOTALVOLTAGE_H */
