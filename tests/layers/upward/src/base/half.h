/*
 * Declares half and includes nothing, so it starts no include cycle.
 */
#pragma once

int half(int x);
