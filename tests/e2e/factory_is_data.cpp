// The factory's name exported for an object, not a function.
extern "C" {
__attribute__((visibility("default"))) int New_Orvex_PlugIn = 0;
}
