#pragma once
#include "koru/Vec.h"
