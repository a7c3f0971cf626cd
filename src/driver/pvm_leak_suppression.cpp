// Built into every executable of the sanitizer build. With direct routing the PVM
// library keeps a small record of each task-to-task link that it never frees, not even
// at pvm_exit; the leak checker leaves what libpvm3 itself allocated alone, without a
// word on standard error, which the tests compare.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpvm3.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
