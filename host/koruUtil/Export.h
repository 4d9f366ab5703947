/*
 * Defines the macro that keeps marked symbols visible outside their shared library.
 */
#pragma once

#define KORUUTIL_EXPORT __attribute__((visibility("default")))
