#pragma once
// Small helpers for GObject code in C++.

#include <glib-object.h>

#include <utility>

namespace platform {

// G_CALLBACK() cannot take a lambda (the macro splits on its commas), so
// convert a capture-less lambda to a plain function pointer first.
template <class F>
GCallback gcb(F f) {
    return reinterpret_cast<GCallback>(+f);
}

// Owns one reference to a GObject. Copying takes another reference.
template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller already owns.
    static GObjectRef adopt(T* p) { GObjectRef r; r.m_ptr = p; return r; }
    // Takes a new reference.
    static GObjectRef share(T* p) { if (p) g_object_ref(p); return adopt(p); }
    GObjectRef(const GObjectRef& o) : m_ptr(o.m_ptr) { if (m_ptr) g_object_ref(m_ptr); }
    GObjectRef(GObjectRef&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
    GObjectRef& operator=(GObjectRef o) noexcept { std::swap(m_ptr, o.m_ptr); return *this; }
    ~GObjectRef() { if (m_ptr) g_object_unref(m_ptr); }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

// Frees a g_malloc'ed C string at scope end.
struct GCharPtr {
    gchar* p = nullptr;
    explicit GCharPtr(gchar* s) : p(s) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(p); }
    const char* c_str() const { return p ? p : ""; }
};

}  // namespace platform
