#pragma once

#include "base/half.h"
#include "group/pair.h"

int run();
