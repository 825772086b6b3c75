/*
 * Ties the lifetime of Win32 and COM resources to C++ objects, so that leaving a scope frees them.
 * One move-only template serves the handle kinds; a traits type supplies the empty value, the
 * validity test and the closing call. Window device contexts, selected objects and COM
 * initialisation need a paired undo call and have classes of their own, while ComPtr counts
 * references and can be copied. Objects in one scope are destroyed in reverse order, so declare a
 * resource before whatever uses it.
 */
#pragma once
// Owners for Win32 handles: each closes what it holds exactly once.
#include <windows.h>
#include <objbase.h>
#include <utility>

namespace qb {

// A handle closed by Close(h) unless it equals one of the invalid values.
template <typename T, typename Traits>
class UniqueResource {
public:
    UniqueResource() = default;
    explicit UniqueResource(T value) : value_(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        // release() empties the source before reset() closes what this object held, so one owner
        // remains for the handle.
        if (this != &other) reset(other.release());
        return *this;
    }

    T get() const { return value_; }
    explicit operator bool() const { return Traits::IsValid(value_); }
    T release() { return std::exchange(value_, Traits::Invalid()); }
    void reset(T value = Traits::Invalid())
    {
        // The old value is closed first, so callers must not pass the handle already held: a
        // closed one would stay here.
        if (Traits::IsValid(value_)) Traits::Close(value_);
        value_ = value;
    }
    // For out-parameters of creating calls; closes what was held.
    T* put()
    {
        // Emptying first also means that a creating call which fails without writing leaves an
        // empty owner.
        reset();
        return &value_;
    }

private:
    T value_ = Traits::Invalid();
};

struct HandleTraits {  // process, thread, event, mutex, mapping: null is invalid
    static HANDLE Invalid() { return nullptr; }
    // Failure is null for calls such as CreateEvent but INVALID_HANDLE_VALUE for CreateFile, so
    // both count as empty.
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile: INVALID_HANDLE_VALUE is invalid
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct RegKeyTraits {
    static HKEY Invalid() { return nullptr; }
    static bool IsValid(HKEY h) { return h != nullptr; }
    static void Close(HKEY h) { RegCloseKey(h); }
};
struct ModuleTraits {
    static HMODULE Invalid() { return nullptr; }
    static bool IsValid(HMODULE h) { return h != nullptr; }
    static void Close(HMODULE h) { FreeLibrary(h); }
};
struct GdiObjectTraits {
    static HGDIOBJ Invalid() { return nullptr; }
    static bool IsValid(HGDIOBJ h) { return h != nullptr; }
    // DeleteObject fails while a bitmap is selected into a DC, so a ScopedSelect on it must end
    // first.
    static void Close(HGDIOBJ h) { DeleteObject(h); }
};
struct MemoryDcTraits {
    static HDC Invalid() { return nullptr; }
    static bool IsValid(HDC h) { return h != nullptr; }
    // For DCs from CreateCompatibleDC; one from GetDC needs ReleaseDC, which WindowDc does.
    static void Close(HDC h) { DeleteDC(h); }
};
struct FindHandleTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindClose(h); }
};
struct MappedViewTraits {
    static void* Invalid() { return nullptr; }
    static bool IsValid(void* p) { return p != nullptr; }
    static void Close(void* p) { UnmapViewOfFile(p); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueFile = UniqueResource<HANDLE, FileHandleTraits>;
using UniqueRegKey = UniqueResource<HKEY, RegKeyTraits>;
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;
using UniqueGdiObject = UniqueResource<HGDIOBJ, GdiObjectTraits>;
using UniqueMemoryDc = UniqueResource<HDC, MemoryDcTraits>;
using UniqueFindHandle = UniqueResource<HANDLE, FindHandleTraits>;
using UniqueMappedView = UniqueResource<void*, MappedViewTraits>;

// A window DC from GetDC, released to its window.
class WindowDc {
public:
    // A null window gives the DC of the whole screen. The release must happen on the thread that
    // got it.
    explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~WindowDc()
    {
        if (dc_) ReleaseDC(hwnd_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// Selects an object into a DC for the lifetime of this object.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~ScopedSelect()
    {
        // SelectObject reports failure as null, or as HGDI_ERROR for regions; then there is
        // nothing to put back.
        if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// COM for this thread; uninitialises only when initialising succeeded.
class ScopedCom {
public:
    explicit ScopedCom(DWORD model = COINIT_APARTMENTTHREADED) : hr_(CoInitializeEx(nullptr, model)) {}
    ~ScopedCom()
    {
        // S_FALSE, meaning COM was already initialised on this thread, is a success too and needs
        // its own CoUninitialize. RPC_E_CHANGED_MODE is a failure and must not be balanced.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ScopedCom(const ScopedCom&) = delete;
    ScopedCom& operator=(const ScopedCom&) = delete;
    bool ok() const { return SUCCEEDED(hr_); }
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// A COM interface pointer that releases what it holds.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(T* p) : p_(p) {}  // takes ownership of one reference
    ComPtr(const ComPtr& other) : p_(other.p_)
    {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(ComPtr other) noexcept
    {
        // `other` is already a copy or a moved value; after the swap it carries the old pointer
        // and releases it when destroyed, which also makes self-assignment harmless.
        std::swap(p_, other.p_);
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** put()
    {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // The reference passes to the caller, who must release it.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset()
    {
        // The member is cleared before Release, so code that Release runs finds it empty already.
        if (p_) std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};

} // namespace qb
