#pragma once
// What every object handed to screen readers shares: IUnknown with a
// reference count, an IDispatch that readers do not use (they call the
// IAccessible methods directly), IEnumVARIANT over the children, and texts
// as readers take them.
#include <windows.h>

#include <oleacc.h>

#include <string>

namespace qbui {

class AccessibleObjectBase : public IAccessible, public IEnumVARIANT {
public:
    AccessibleObjectBase() = default;
    AccessibleObjectBase(const AccessibleObjectBase&) = delete;
    AccessibleObjectBase& operator=(const AccessibleObjectBase&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible))
            *out = static_cast<IAccessible*>(this);
        else if (iid == __uuidof(IEnumVARIANT))
            *out = static_cast<IEnumVARIANT*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // Nothing to tell for these.
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override { return Text(std::wstring(), help); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override
    {
        if (topic) *topic = 0;
        return Text(std::wstring(), file);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override
    {
        return Text(std::wstring(), shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        if (!selection) return E_POINTER;
        VariantInit(selection);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        cursor_ = 0;
        return S_OK;
    }

protected:
    virtual ~AccessibleObjectBase() = default;

    // A text as readers take it: S_FALSE and null for none.
    static HRESULT Text(const std::wstring& text, BSTR* out)
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (text.empty()) return S_FALSE;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // A new object handed out as a VARIANT (VT_DISPATCH), its reference with it.
    static void AsVariant(IDispatch* object, VARIANT* out)
    {
        VariantInit(out);
        out->vt = VT_DISPATCH;
        out->pdispVal = object;
    }

    ULONG cursor_ = 0;  // the enumeration's place among the children

private:
    LONG refs_ = 1;
};

} // namespace qbui
