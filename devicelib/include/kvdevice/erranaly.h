#ifndef KVDEVICE_ERRANALY_H
#define KVDEVICE_ERRANALY_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_ERRANALY_H */
