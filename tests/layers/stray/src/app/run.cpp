/*
 * Defines run, which returns 0 without doing any other work.
 */
#include "app/run.h"
#include "driver/settings.h"

int run() {
  return 0;
}
