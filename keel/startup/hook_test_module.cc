// A hook module the hook module tests load: it exports the entry the library looks for.
extern "C" int keel_hook_entry() { return 41; }
