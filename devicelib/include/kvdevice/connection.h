#ifndef KVDEVICE_CONNECTION_H
#define KVDEVICE_CONNECTION_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

/* The library's version text, "2.5.0"; needs no connection. */
KV_EXPORT const char* GetDllVersionInfo(void);

#endif /* KVDEVICE_CONNECTION_H */
