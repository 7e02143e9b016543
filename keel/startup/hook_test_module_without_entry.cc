// A hook module the hook module tests load: it loads, but exports no entry of the hook.
extern "C" int keel_hook_other() { return 7; }
