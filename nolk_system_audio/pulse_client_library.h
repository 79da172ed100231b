/*
 * Describes the part of libpulse used here as a table of function pointers, so that the library
 * can be loaded at run time while the compiler still checks the calls against the real headers. A
 * single macro list produces the members here and, in the loader, the names passed to dlsym, which
 * keeps the two from drifting apart. Callers take the table from pulseClientLibrary(), test that
 * pointer for null, and then call through it, as in pulse->pa_stream_peek(...). The table is
 * shared and const and stays valid until the process ends, so a plain pointer to it may be kept.
 */
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace nolk {

// Every libpulse function the probe and the capture call: the table's members
// and the names looked up come from this one list.
#define NOLK_PULSE_CLIENT_FUNCTIONS(X)                                                                                 \
    X(pa_context_connect)                                                                                              \
    X(pa_context_disconnect)                                                                                           \
    X(pa_context_errno)                                                                                                \
    X(pa_context_get_server_info)                                                                                      \
    X(pa_context_get_sink_info_by_name)                                                                                \
    X(pa_context_get_state)                                                                                            \
    X(pa_context_new)                                                                                                  \
    X(pa_context_set_state_callback)                                                                                   \
    X(pa_context_set_subscribe_callback)                                                                               \
    X(pa_context_subscribe)                                                                                            \
    X(pa_context_unref)                                                                                                \
    X(pa_mainloop_dispatch)                                                                                            \
    X(pa_mainloop_free)                                                                                                \
    X(pa_mainloop_get_api)                                                                                             \
    X(pa_mainloop_new)                                                                                                 \
    X(pa_mainloop_poll)                                                                                                \
    X(pa_mainloop_prepare)                                                                                             \
    X(pa_operation_cancel)                                                                                             \
    X(pa_operation_unref)                                                                                              \
    X(pa_sample_spec_valid)                                                                                            \
    X(pa_stream_connect_record)                                                                                        \
    X(pa_stream_disconnect)                                                                                            \
    X(pa_stream_drop)                                                                                                  \
    X(pa_stream_get_sample_spec)                                                                                       \
    X(pa_stream_get_state)                                                                                             \
    X(pa_stream_new)                                                                                                   \
    X(pa_stream_peek)                                                                                                  \
    X(pa_stream_readable_size)                                                                                         \
    X(pa_stream_set_read_callback)                                                                                     \
    X(pa_stream_set_state_callback)                                                                                    \
    X(pa_stream_unref)                                                                                                 \
    X(pa_strerror)                                                                                                     \
    X(pa_threaded_mainloop_free)                                                                                       \
    X(pa_threaded_mainloop_get_api)                                                                                    \
    X(pa_threaded_mainloop_lock)                                                                                       \
    X(pa_threaded_mainloop_new)                                                                                        \
    X(pa_threaded_mainloop_set_name)                                                                                   \
    X(pa_threaded_mainloop_start)                                                                                      \
    X(pa_threaded_mainloop_stop)                                                                                       \
    X(pa_threaded_mainloop_unlock)                                                                                     \
    X(pa_usec_to_bytes)

// The sound server's client library, opened at the first probe or capture
// instead of being linked: it maps its codec chain (about a megabyte) into
// every process that loads the plug-in, and most never capture.
struct PulseClientLibrary {
// Declares a pointer with the function's own name and the exact type that the libpulse header
// gives it. For pa_strerror this becomes decltype(&::pa_strerror) pa_strerror = nullptr, a pointer
// to a function that takes an int and returns const char *. The operand of decltype is not
// evaluated, so it refers to no symbol at link time and the plug-in needs no link against
// libpulse. The leading :: is needed to name the global function and not the member of the same
// name that is being declared.
#define NOLK_PULSE_CLIENT_MEMBER(name) decltype(&::name) name = nullptr;
    // One member comes from one entry of the list, so a function added there gets both its pointer
    // and its lookup, and a call through the table to one that is not listed does not compile. The
    // loader chains the lookups with && in list order and stops at the first that fails. It
    // deletes an incomplete table, so in a table that pulseClientLibrary() returns all the
    // pointers are set and callers need not test them one by one. PA_CONTEXT_IS_GOOD, which the
    // probe uses, is inline code from the headers and needs no entry.
    NOLK_PULSE_CLIENT_FUNCTIONS(NOLK_PULSE_CLIENT_MEMBER)
#undef NOLK_PULSE_CLIENT_MEMBER
};

// Opens "libpulse.so.0" once per process at the first call, from any thread,
// and never closes it. Null when the library or one of its functions is
// missing: the log then says why, once.
const PulseClientLibrary *pulseClientLibrary();

} // namespace nolk
