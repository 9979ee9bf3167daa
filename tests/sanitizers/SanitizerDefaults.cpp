// Default options of the checked builds, compiled into their programs so that a test or fuzz target run
// by hand reports exactly as the CI run does. Options in the environment are applied after these.

#define TX5_SUPPRESSIONS(file) "suppressions=" TX5_SANITIZER_FOLDER "/" file

extern "C"
{
__attribute__ ((visibility ("default"), used)) const char* __asan_default_options()
{
    return "detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:"
           "strict_init_order=1";
}

__attribute__ ((visibility ("default"), used)) const char* __lsan_default_options()
{
    return TX5_SUPPRESSIONS ("lsan.supp") ":print_suppressions=0";
}

__attribute__ ((visibility ("default"), used)) const char* __ubsan_default_options()
{
    return TX5_SUPPRESSIONS ("ubsan.supp") ":halt_on_error=1:print_stacktrace=1";
}

__attribute__ ((visibility ("default"), used)) const char* __tsan_default_options()
{
    return TX5_SUPPRESSIONS ("tsan.supp") ":halt_on_error=1:second_deadlock_stack=1";
}
}
