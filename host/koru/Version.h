#pragma once

#include "koru/Export.h"

extern "C" {
// Host version text, "major.minor.patch".
KORU_EXPORT const char* koruGetVersion();
KORU_EXPORT const char* koruGetLibraryName();
}
