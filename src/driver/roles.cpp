/*
 * Defines the stop flags and the interrupt handler that sets them.
 */
#include "driver/roles.h"

volatile std::sig_atomic_t StopRequested = 0;
volatile std::sig_atomic_t StopSignal = 0;

void SigintHandler(int signal) {
  if (!StopRequested) StopSignal = signal;
  StopRequested = 1;
  std::signal(signal, SIG_DFL);
}
