/*
 * Declares pair and includes app/run.h, which includes this header in turn.
 */
#pragma once

#include "app/run.h"
#include "base/half.h"

int pair(int x);
