/*
 * Returns string literals with static lifetime; callers must not free them.
 */
#include "koru/Version.h"

extern "C" {

const char* koruGetVersion() { return "1.0.0"; }

const char* koruGetLibraryName() { return "Koru Scene Graph Library"; }
}
