#ifndef KVDEVICE_RECORDS_H
#define KVDEVICE_RECORDS_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_RECORDS_H */
