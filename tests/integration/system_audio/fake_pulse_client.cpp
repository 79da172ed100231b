// Built as a "libpulse.so.0" that has none of the functions the plug-in looks
// up: what a broken or foreign client library on the library path offers.
extern "C" const char *pa_get_library_version()
{
    return "0.0.0";
}
