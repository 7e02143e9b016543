// A module the self-test settings tests load: a shared library of its own, built beside them.
extern "C" int keel_test_module_answer() { return 42; }
