# Sourced: the run-time options of the sanitizer build, for its tests and for
# any of its programs run by hand or by scripts/install-check.sh. Any report
# (memory error, undefined behaviour, leak) ends the program with a failure.
# Leaks inside Qt's own libraries are suppressed (scripts/lsan.supp); ours
# never are.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp:print_suppressions=0
