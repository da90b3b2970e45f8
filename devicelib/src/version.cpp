/*
 * Gives callers a string literal with static lifetime, which they must not free.
 */
#include <kvdevice.h>

const char* GetDllVersionInfo(void) { return "2.5.0"; }
