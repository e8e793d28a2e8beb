// Stand-ins for quelvarnostik-replay (--runner) that fail the way a
// service's own trouble makes a replay fail, never for the recording's sake:
// built as fault_runner_missing, which ends with 127 as a runner that cannot
// be started does, and fault_runner_stuck, which spins until it is killed.
int main() {
#if defined(QV_FAULT_MISSING)
  return 127;
#else
  volatile unsigned long spins = 0;
  for (;;) spins = spins + 1u;
#endif
}
