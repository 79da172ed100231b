// Carrier of the core precompiled header.
