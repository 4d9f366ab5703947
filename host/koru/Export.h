#pragma once

// Symbol visibility for the koru shared library (default visibility on Linux).
#define KORU_EXPORT __attribute__((visibility("default")))
