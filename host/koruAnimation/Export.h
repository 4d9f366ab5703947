#pragma once

// Symbol visibility for the koruAnimation shared library (default visibility on Linux).
#define KORUANIMATION_EXPORT __attribute__((visibility("default")))
